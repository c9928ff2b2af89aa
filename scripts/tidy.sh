#!/usr/bin/env bash
# Runs clang-tidy with the checked-in configuration on every source file of the
# tool, through run-clang-tidy over the compile commands of the default preset's
# build. Fails when clang-tidy reports anything (.clang-tidy makes every warning
# an error).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null

# run-clang-tidy prints each clang-tidy command before its findings; only the
# findings are shown.
tidy() {
  run-clang-tidy -quiet -j "$(nproc)" "$@" | sed '/^[^ ]*clang-tidy[^ ]* -/d'
}

tidy -p build/default "^$root/src/.*\.cpp$"

# The Windows platform files, with the compile commands of the Windows build
# (scripts/test-windows.sh makes it): clang reads MinGW's headers for the
# MinGW target.
if [ -f build/windows-x64/compile_commands.json ]; then
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  tidy -p build/windows-x64 \
    -extra-arg=--target=x86_64-w64-mingw32 \
    -extra-arg=-isystem"$gcc_dir/include/c++" \
    -extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
    "^$root/src/platform/[^/]*_windows\.cpp$"
fi
echo "clang-tidy: clean"
