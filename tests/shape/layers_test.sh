#!/usr/bin/env bash
# The layering check passes on the tree, and fails on a copy of it into which
# an upward include was planted (common/ including the driver), naming it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/layers.sh" "$root/src" >/dev/null

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/src" "$copy/src"
printf '#include "run/driver.h"\n' >>"$copy/src/common/ascii.h"
if out=$("$root/scripts/layers.sh" "$copy/src" 2>&1); then
  echo "an upward include went unnoticed:" >&2
  echo "$out" >&2
  exit 1
fi
grep -q 'src/common/ascii.h:.*includes "run/driver.h"' <<<"$out" || {
  echo "the planted include is not named:" >&2
  echo "$out" >&2
  exit 1
}
echo "layers: the tree passes, a planted upward include fails"
