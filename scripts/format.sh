#!/usr/bin/env bash
# clang-format with the checked-in .clang-format over the C++ files git tracks
# below src, tests, fuzz, bench and tools (generated ones aside).
#   scripts/format.sh           formats them in place
#   scripts/format.sh --check   changes nothing; shows every place that is not
#                               formatted and fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") mode=(-i) ;;
  --check) mode=(--dry-run -Werror) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# Generated files keep the layout of their generator.
generated='^src/credentials/blowfish_tables\.h$'  # tools/gen_blowfish_tables.py
mapfile -d '' files < <(git ls-files -z -- src tests fuzz bench tools |
  grep -zE '\.(c|cc|cpp|h|hpp)$' | grep -zvE "$generated")
[ ${#files[@]} -gt 0 ] || { echo "clang-format: no files" >&2; exit 1; }

if ! clang-format --style=file "${mode[@]}" "${files[@]}"; then
  echo "clang-format: not formatted (scripts/format.sh formats them)" >&2
  exit 1
fi
if [ "${mode[0]}" = -i ]; then
  echo "clang-format: formatted ${#files[@]} files"
else
  echo "clang-format: clean (${#files[@]} files)"
fi
