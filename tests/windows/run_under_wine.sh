#!/usr/bin/env bash
# Runs the Windows build of a tool under Wine in place of the Linux one: the
# KOLVADEX_TEST_WRAPPER with which the end-to-end tests of the Linux build
# drive kolvadex.exe and kolvadex-cred.exe (scripts/test-windows.sh).
#   run_under_wine.sh PROGRAM ARGS...
#   KOLVADEX_WINDOWS_BUILD  the Windows build folder (build/windows-x64 or
#                           build/windows-x86); its wine-prefix/ is the Wine
#                           prefix unless WINEPREFIX names another
#   KOLVADEX_WINE           Wine's loader of the build's width: wine64 (the
#                           default, /usr/lib/wine/wine64) or, for a 32-bit
#                           build, wine (/usr/lib/wine/wine)
# PROGRAM .../kolvadex, .../kolvadex-cred and .../kolvadex-check become the .exe of that build;
# any other program runs as it is. The folder of the Linux stand-in for the
# Oracle client on LD_LIBRARY_PATH becomes the folder of its Windows build
# (oci.dll) on PATH, as a site puts the Instant Client there.
#
# Standard output and error, when they go to a pipe or a file, are checked to end every
# line with CR LF as a Windows console program writes them, and passed on
# without the CRs, so that the tests compare them with the texts of the Linux
# build; a line without CR LF makes the run fail with status 97.
set -uo pipefail
build=${KOLVADEX_WINDOWS_BUILD:?KOLVADEX_WINDOWS_BUILD names the Windows build folder}
wine=${KOLVADEX_WINE:-/usr/lib/wine/wine64}
program=$1
shift
case ${program##*/} in
  kolvadex) exe=$build/bin/kolvadex.exe ;;
  kolvadex-cred) exe=$build/bin/kolvadex-cred.exe ;;
  kolvadex-check) exe=$build/bin/kolvadex-check.exe ;;
  *) exec "$program" "$@" ;;
esac
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

winepath=
IFS=: read -ra folders <<<"${LD_LIBRARY_PATH:-}"
for folder in "${folders[@]}"; do
  case $folder in
    */tests/oracle_standin) folder=$build/tests/oracle_standin ;;
    */tests/oracle_no_calls) folder=$build/tests/oracle_no_calls ;;
  esac
  [ -n "$folder" ] && winepath+="${winepath:+;}Z:${folder//\//\\}"
done
export WINEPATH=$winepath
unset LD_LIBRARY_PATH

# CR LF: every line feed has a CR before it, and no CR stands alone.
check_and_strip() {
  local file=$1 name=$2 lf cr crlf
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file")
  tr -d '\r' <"$file"
  if [ "$cr" -ne "$lf" ] || [ "$crlf" -ne "$lf" ]; then
    echo "run_under_wine.sh: $name has $lf line feeds, $cr CRs, $crlf CR LF" >&2
    return 1
  fi
}

# Streams that go to a pipe or a file are checked; a terminal, a device such
# as /dev/full or a closed stream gets the program's bytes as they are.
captured() { [ -p "$1" ] || [ -f "$1" ]; }
if ! captured /dev/stdout && ! captured /dev/stderr; then
  exec "$wine" "$exe" "$@"
fi
out=
err=
if captured /dev/stdout; then out=$(mktemp); fi
if captured /dev/stderr; then err=$(mktemp); fi
# A stream that is not captured stays as it is, closed ones included.
if [ -n "$out" ] && [ -n "$err" ]; then
  "$wine" "$exe" "$@" >"$out" 2>"$err"
elif [ -n "$out" ]; then
  "$wine" "$exe" "$@" >"$out"
else
  "$wine" "$exe" "$@" 2>"$err"
fi
status=$?
if [ -n "$err" ]; then check_and_strip "$err" "standard error" >&2 || status=97; fi
if [ -n "$out" ]; then check_and_strip "$out" "standard output" || status=97; fi
rm -f ${out:+"$out"} ${err:+"$err"}
exit "$status"
