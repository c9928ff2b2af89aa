#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 and tests them under Wine, first
# for 64 bits (preset windows-x64, Wine's loader wine64), then for 32 bits
# (preset windows-x86, Wine's 32-bit loader wine, in the same kind of 64-bit
# prefix: as a 64-bit Windows runs 32-bit programs). Each build has a
# throwaway Wine prefix in build/windows-<width>/wine-prefix whose wineserver
# is started once for a part and stopped after it. For each width:
#   - the build and its unit tests under Wine;
#   - the end-to-end suite of the Linux build (build/default, built when
#     missing) driving kolvadex.exe, kolvadex-cred.exe and kolvadex-check.exe through Wine
#     (tests/windows/run_under_wine.sh), on SQLite and on the Oracle stand-in
#     built as an oci.dll of that width, without the tests listed below;
#   - the same cases run by both builds, compared (console lines with the line
#     ends aside, exit statuses, database rows), a client DLL planted in the
#     working directory, PostgreSQL without libpq.dll;
# then the ZIP packages. Prints how long each part takes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows

started=$SECONDS
timed() {
  local label=$1 start=$SECONDS
  shift
  echo "=== $label"
  "$@"
  echo "--- $label: $((SECONDS - start)) s"
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; }

# End-to-end tests of the Linux build that do not apply to the Windows build:
# - PostgreSQL: no libpq.dll here; the clear failure is checked by the comparison;
# - Unix file modes, owners, symbolic links, a run as the user nobody: Windows
#   has access lists instead (tested by the Windows platform tests), and Wine
#   runs only as the owner of its prefix;
# - the names of the Oracle client library (libclntsh.so, $ORACLE_HOME/lib):
#   on Windows oci.dll on PATH and in %ORACLE_HOME%\bin (platform tests and the
#   comparison);
# - 990 KB of arguments: a Windows command line holds at most 32767 characters;
# - FIFOs and device nodes (mkfifo, mknod) to be replaced: Windows has neither;
#   the folder case runs (WriteAndSetRefuseAFolder), the NUL device is refused
#   in the platform tests;
# - a lock held with flock(2) by the test itself: Wine's LockFileEx does not
#   see flock locks; the platform tests time out against a held FileLock;
# - concurrent sets started by /bin/sh: they run the Linux build; the
#   comparison starts Windows sets together under Wine;
# - kolvadex-cred's output to a closed pipe or /dev/full: run_under_wine.sh
#   takes the output itself to check the CR LF; the comparison runs the case
#   without it;
# - the Oracle client's character set from LC_ALL: on Windows it is the ANSI
#   code page (GetACP; platform tests), and the arguments arrive in it;
# - a run key beyond ASCII from an environment in the C locale: Wine hands
#   the program each byte without its high bit, a key of printable ASCII;
# - two statement files whose names differ only in case, for a run and for
#   kolvadex-check: a Windows folder cannot hold both (the platform tests find
#   the one whatever its case).
not_on_windows='Postgresql|postgresql_server'
not_on_windows+='|UnreadableFilesAsAnUnprivilegedUser|WrittenFileIsReadByKolvadex'
not_on_windows+='|WriteKeepsAnExistingFileUnlessForced|KeepTheirOwnerAndSetKeepsThePermissions'
not_on_windows+='|SetThroughASymbolicLink|SetRefusesWhatItCouldNotKeepAsAnUnprivilegedUser'
not_on_windows+='|NoClientLibraryPrintsWhyWithStatus0|ClientBelowOracleHomeIsFound'
not_on_windows+='|UnusableClientLibraryIsNamed'
not_on_windows+='|HugeInputsAreHandledWhole'
not_on_windows+='|WriteAndSetReplaceOnlyRegularFiles'
not_on_windows+='|SetWaitsForAnotherChangeOnlySoLong|ConcurrentSetsLoseNoChange'
not_on_windows+='|CredToolOutputToAClosedPipeIsAWriteError'
not_on_windows+='|ClientCharacterSetFollowsTheLocaleUnlessOneIsNamed'
not_on_windows+='|LocaleCharacterSetIsMappedByTheTableOrTheClient'
not_on_windows+='|RunKeyBeyondAsciiIsRefusedBeforeAnythingIsRead'
not_on_windows+='|StatementFilesDifferingOnlyInCaseAreRefused|StatementFilesDifferingOnlyInCaseAreAFinding'

# - SIGTERM and SIGINT sent to a run: Windows has console control events
#   instead; the comparison sends Ctrl-C through Wine in the middle of a long
#   UPDATE.
not_on_windows+='|TerminationSignal|SignalWhoseBreakIsIgnoredStillRollsBack'

build_and_unit_test() {
  timed "windows-$1: configure and build" build "windows-$1"
  timed "windows-$1: unit tests under Wine" ctest --preset "windows-$1"
}

# The end-to-end suite and the comparison for one width, with one wineserver
# for the build's prefix that stays from the first run to the last.
#   through_wine x64|x86 WINE_LOADER
through_wine() {
  local arch=$1 wine=$2 build=$PWD/build/windows-$1
  prefix=$build/wine-prefix
  tests/windows/wine_prefix.sh start "$prefix"
  trap 'tests/windows/wine_prefix.sh stop "$prefix"' EXIT
  timed "windows-$arch: end-to-end tests through Wine" \
    env KOLVADEX_WINDOWS_BUILD="$build" KOLVADEX_WINE="$wine" \
    KOLVADEX_TEST_WRAPPER="$PWD/tests/windows/run_under_wine.sh" \
    ctest --preset default -L e2e -E "$not_on_windows"
  timed "windows-$arch: the same cases on Linux and Windows" \
    env KOLVADEX_WINE="$wine" tests/windows/compare_with_linux.sh build/default "$build"
  tests/windows/wine_prefix.sh stop "$prefix"
  trap - EXIT
}

build_and_unit_test x64
if [ ! -x build/default/bin/kolvadex ] || [ ! -x build/default/bin/kolvadex_e2e_tests ]; then
  timed "default: configure and build (drives the Windows programs)" build default
fi
through_wine x64 /usr/lib/wine/wine64

build_and_unit_test x86
through_wine x86 /usr/lib/wine/wine

timed "Windows packages" scripts/package-windows.sh
echo "--- Windows, all parts: $((SECONDS - started)) s"
