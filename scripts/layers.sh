#!/usr/bin/env bash
# Checks that the folders of src/ depend downwards only, as HACKING.md's
# layout says. Each folder may include headers of the folders listed for it
# and of nothing else:
#
#   common        the bottom: nothing but itself
#   platform      common
#   credentials   platform, common
#   statement     platform, common
#   db            platform, common; outside a backend's own folder
#                 (db/oracle/, ...) only its session.h, the factory
#   run           statement, credentials, db, platform, common
#   cred_tool     statement, credentials, db, platform, common
#   check_tool    statement, db, platform, common
#
# A folder of src/ that is not listed fails the check, so that a new one is
# placed on purpose. Prints every include that breaks the rule (file, line,
# include) and fails when there is one.
#   scripts/layers.sh [SRC-DIR]     (default: src of this tree)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

declare -A allowed=(
  [common]="common"
  [platform]="platform common"
  [credentials]="credentials platform common"
  [statement]="statement platform common"
  [db]="db platform common"
  [run]="run statement credentials db platform common"
  [cred_tool]="cred_tool statement credentials db platform common"
  [check_tool]="check_tool statement db platform common"
)

broken=0
for folder in */; do
  folder=${folder%/}
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder: a folder the layering does not know; add it to scripts/layers.sh"
    broken=1
    continue
  fi
  while IFS=: read -r file line include; do
    target=${include%%/*}
    ok=0
    for layer in ${allowed[$folder]}; do [ "$target" = "$layer" ] && ok=1; done
    # A backend's own files are its business: others take only its factory.
    if [ "$ok" = 1 ] && [ "$target" = db ]; then
      backend=$(printf '%s' "$include" | sed -n 's|^db/\([^/]*\)/.*|\1|p')
      if [ -n "$backend" ] && [[ "$file" != db/"$backend"/* ]] &&
         [ "$include" != "db/$backend/session.h" ]; then
        ok=0
      fi
    fi
    if [ "$ok" = 0 ]; then
      echo "src/$file:$line: includes \"$include\", which $folder/ may not depend on"
      broken=1
    fi
  done < <(grep -rnoE '^#include "[^"]+"' "$folder" | sed -E 's/#include "([^"]+)"/\1/')
done

if [ "$broken" = 1 ]; then
  echo "layers: an include goes against the layering (scripts/layers.sh says which way it goes)" >&2
  exit 1
fi
echo "layers: every include goes downwards"
