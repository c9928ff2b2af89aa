#!/usr/bin/env bash
# The throwaway Wine prefix of the Windows tests (a ctest fixture):
#   wine_prefix.sh start PREFIX   makes the prefix on first use and starts its
#                                 wineserver, which then serves every test
#                                 until stop (a server that runs already is
#                                 replaced)
#   wine_prefix.sh stop PREFIX    stops that wineserver
# KOLVADEX_WINE_DIR names the folder of wine64 and wineserver (/usr/lib/wine).
set -euo pipefail
wine_dir=${KOLVADEX_WINE_DIR:-/usr/lib/wine}
# Wine takes only an absolute prefix (and stop would fail without a word).
WINEPREFIX=$(realpath -m -- "$2")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
case $1 in
  start)
    # Make the prefix on first use. The wineserver started for that, or one
    # that runs already, may stop on its own a few seconds after its last
    # process ends, and a program started just then fails without a word;
    # "wineserver -p" does not change a server that runs. So stop it and start
    # one that stays until "stop". It goes to the background itself and must
    # not hold the pipes of ctest.
    "$wine_dir/wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1
    "$wine_dir/wineserver" -k 2>/dev/null || true
    "$wine_dir/wineserver" -w 2>/dev/null || true
    "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
    "$wine_dir/wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wine_dir/wineserver" -k 2>/dev/null || true
    "$wine_dir/wineserver" -w 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
