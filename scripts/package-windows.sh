#!/usr/bin/env bash
# Builds the Windows ZIP packages and prints their paths:
#   scripts/package-windows.sh          ->  build/windows-x64/kolvadex-<version>-win64.zip
#                                           build/windows-x86/kolvadex-<version>-win32.zip
#   scripts/package-windows.sh x64      only the 64-bit one (x86: only the 32-bit one)
# Each holds kolvadex.exe, kolvadex-cred.exe, kolvadex-check.exe, README.md and the manual pages as
# text with CR LF line ends, in the folder kolvadex-<version>-win64 (or
# -win32), and is checked by tests/windows/check_zip.sh before its path is
# printed. The programs are cross-built with MinGW-w64 (presets windows-x64 and
# windows-x86).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows >&2

for arch in ${1:-x64 x86}; do
  preset=windows-$arch
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target kolvadex kolvadex-cred kolvadex-check \
    kolvadex_windows_texts >&2
  log=$(cpack --preset "$preset" 2>&1)
  zip=$(sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p' <<<"$log")
  if [ -z "$zip" ] || [ ! -f "$zip" ]; then
    echo "$log" >&2
    echo "package-windows.sh: cpack made no .zip for $preset" >&2
    exit 1
  fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
  width=$([ "$arch" = x64 ] && echo win64 || echo win32)
  tests/windows/check_zip.sh "$zip" "$version" "$width" >&2
  echo "$zip"
done
