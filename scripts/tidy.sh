#!/usr/bin/env bash
# Runs clang-tidy with the checked-in configuration on every source file of the
# tool (the compile commands come from the default preset's build).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
find src -name '*.cpp' ! -name '*_windows.cpp' -print0 |
  xargs -0 -P "$(nproc)" -n 4 clang-tidy -p build/default --quiet

# The Windows platform files, with the compile commands of the Windows build
# (scripts/test-windows.sh makes it): clang reads MinGW's headers for the
# MinGW target.
if [ -f build/windows-x64/compile_commands.json ]; then
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  sed -n 's|.*"file": "\(.*/src/platform/[^"]*_windows\.cpp\)".*|\1|p' \
      build/windows-x64/compile_commands.json | sort -u |
    xargs -P "$(nproc)" -n 2 clang-tidy -p build/windows-x64 --quiet \
      --extra-arg=--target=x86_64-w64-mingw32 \
      --extra-arg=-isystem"$gcc_dir/include/c++" \
      --extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32"
fi
echo "clang-tidy: clean"
