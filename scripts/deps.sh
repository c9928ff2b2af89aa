#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#   scripts/deps.sh build   what building kolvadex and running the demo need
#   scripts/deps.sh test    that, plus what the whole test suite needs
#   scripts/deps.sh package what building the Debian package needs
#   scripts/deps.sh bench   what building kolvadex and running the benchmark need
#   scripts/deps.sh windows what cross-building for Windows and testing it under Wine need
# As root the missing packages are installed with apt-get; otherwise the exact
# apt-get line is printed and the script fails.
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libpq-dev sqlite3)
test_packages=(libgtest-dev libbenchmark-dev postgresql-15 clang clang-tidy clang-format
               libclang-rt-14-dev valgrind python3 dpkg-dev file libssl-dev groff-base
               man-db)
# setfacl gives a test's file a POSIX access list; strace counts the round
# trips of the benchmark's quick mode.
test_packages+=(acl strace)
# A connection pool in transaction mode before the test server.
test_packages+=(pgbouncer)
# The statement file reader against the Windows profile API under Wine.
test_packages+=(g++-mingw-w64-x86-64-posix wine64)
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the package depends on.
package_packages=(dpkg-dev file)
bench_packages=(libbenchmark-dev postgresql-15 valgrind strace)
# MinGW-w64 with POSIX threads for 64 and 32 bits, Wine for 64 and 32 bits to
# run the tests (wine32 is Debian's i386 package: the i386 architecture is
# added to dpkg first), GoogleTest's sources to compile them, groff to render
# the manual pages for the ZIP; npm (to fetch the SQLite amalgamation) unless
# one is installed already, for example with a nodejs package of its own.
windows_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 googletest
                  groff-base)
command -v npm >/dev/null || windows_packages+=(npm)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  bench) wanted=("${build_packages[@]}" "${bench_packages[@]}") ;;
  windows) wanted=("${build_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: $0 build|test|package|bench|windows" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# A package of a foreign architecture (name:i386) needs that architecture in dpkg.
add_architectures=()
for package in "${missing[@]}"; do
  [[ $package == *:* ]] || continue
  architecture=${package##*:}
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture" &&
    [[ " ${add_architectures[*]} " != *" $architecture "* ]]; then
    add_architectures+=("$architecture")
  fi
done

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Please run as root:" >&2
  for architecture in "${add_architectures[@]}"; do
    echo "  dpkg --add-architecture $architecture" >&2
  done
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
for architecture in "${add_architectures[@]}"; do
  dpkg --add-architecture "$architecture"
done
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends ${missing[*]} >/dev/null
