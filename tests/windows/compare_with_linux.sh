#!/usr/bin/env bash
# Runs the same cases with the Linux build and, under Wine, with the Windows
# build, and compares what the caller sees: the console lines (line ends aside:
# run_under_wine.sh checks that the Windows ones are CR LF and takes the CRs
# away), the exit status and the rows of the database afterwards. Then the
# cases that exist on Windows only: a client DLL planted in the working
# directory is not loaded, PostgreSQL without libpq.dll fails clearly,
# kolvadex-cred set runs started together lose no change while others read
# the file, a closed or full standard output is a write error, and Ctrl-C
# ends a run without committing.
#   compare_with_linux.sh LINUX_BUILD WINDOWS_BUILD
# KOLVADEX_WINE names Wine's loader of the Windows build's width (default
# /usr/lib/wine/wine64; /usr/lib/wine/wine for a 32-bit build).
# Prints one line per case and ends with status 1 when any case differs.
set -uo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
export KOLVADEX_WINDOWS_BUILD=$windows
wrapper=$here/run_under_wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A folder with a SQLite database, a credential file and a statement file
# whose name differs in case from the one the tool asks for.
make_fixture() {
  local dir=$1 system=$2
  mkdir -p "$dir"
  sqlite3 "$dir/app.db" "CREATE TABLE T (ID INTEGER PRIMARY KEY, N INTEGER, S TEXT);
                         INSERT INTO T VALUES (1, 0, 'open'), (2, 0, 'open');"
  # The password, which SQLite does not use, is there so that both builds mask
  # it in the trace; write's warning about it is no news here.
  printf '%s\n' app.db batch geheim "$system" |
    "$linux/bin/kolvadex-cred" write "$dir/QV.INI" >/dev/null 2>&1
  printf '%s\n' nosuch/app.db batch geheim "$system" |
    "$linux/bin/kolvadex-cred" write "$dir/BADDB.INI" >/dev/null 2>&1
  printf '%s\r\n' '[INC]' 'SQL001=UPDATE T SET N = N + 1,' "SQL002=S = '\$parm01' WHERE ID = 1" \
    '[BAD]' 'SQL001=UPDATE NO_SUCH_TABLE SET X = 1' '[NONE]' 'SQL001=UPDATE T SET N = 9 WHERE ID = 7' \
    >"$dir/kolvadex.${system,,}.ini"
}

# run NAME DIR PROGRAM ARGS...: status, standard output and error into DIR/NAME.*
run() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && "$@" >"$dir/$name.out" 2>"$dir/$name.err" </dev/null)
  echo $? >"$dir/$name.status"
  if [ -f "$dir/app.db" ]; then sqlite3 "$dir/app.db" 'SELECT * FROM T ORDER BY ID' >"$dir/$name.rows"; fi
}

report() {
  if [ "$2" = ok ]; then
    printf '  %-44s gleich\n' "$1"
  else
    printf '  %-44s VERSCHIEDEN\n%s\n' "$1" "$3"
    failures=$((failures + 1))
  fi
}

check() {
  if [ "$2" = ok ]; then
    printf '  %-44s ok\n' "$1"
  else
    printf '  %-44s FEHLER\n%s\n' "$1" "$3"
    failures=$((failures + 1))
  fi
}

# Cases with the same outcome expected on both systems: name | program | arguments.
cases=(
  "zu wenige Argumente|kolvadex|INC QV.INI"
  "Erfolg ohne Ausgabe|kolvadex|INC QV.INI eins"
  "Erfolg mit Trace|kolvadex|INC QV.INI zwei /D"
  "keine Anweisung|kolvadex|MISSING QV.INI x /d"
  "Stern als Parameter (kein Globbing)|kolvadex|INC QV.INI *.ini /D"
  "abgelehnte Anweisung|kolvadex|BAD QV.INI x /D"
  "keine Zeile getroffen|kolvadex|NONE QV.INI x /D"
  "Datenbank nicht zu oeffnen|kolvadex|INC BADDB.INI x /D"
  "kolvadex-cred ohne Befehl|kolvadex-cred|"
  "kolvadex-cred check|kolvadex-cred|check QV.INI"
  "kolvadex-cred show|kolvadex-cred|show QV.INI"
)
echo "Windows-Build gegen Linux-Build:"
for entry in "${cases[@]}"; do
  IFS='|' read -r name program args <<<"$entry"
  read -ra words <<<"$args"
  make_fixture "$work/linux" SQLITE
  make_fixture "$work/windows" SQLITE
  run case "$work/linux" "$linux/bin/$program" "${words[@]}"
  run case "$work/windows" "$wrapper" "$linux/bin/$program" "${words[@]}"
  difference=
  for part in status out err rows; do
    if ! d=$(diff "$work/linux/case.$part" "$work/windows/case.$part" 2>&1); then
      difference+="    $part (< Linux, > Windows):"$'\n'"$d"$'\n'
    fi
  done
  report "$name" "$([ -z "$difference" ] && echo ok)" "$difference"
  rm -rf "$work/linux" "$work/windows"
done

echo "Nur unter Windows:"
# The Oracle stand-in planted as oci.dll in the working directory, which is
# neither on PATH nor ORACLE_HOME: it must not be loaded.
dir=$work/planted
make_fixture "$dir" ORACLE
cp "$windows/tests/oracle_standin/oci.dll" "$dir/oci.dll"
cp "$windows/tests/oracle_standin/oci.dll" "$dir/libpq.dll"
printf 'service=app.db\nuser=batch\npassword=geheim\nschema=RARAZOVE\ndatabase=app.db\njournal=journal.txt\n' \
  >"$dir/standin.conf"
(cd "$dir" && env -u ORACLE_HOME KOLVADEX_OCI_STANDIN=standin.conf \
  "$wrapper" "$linux/bin/kolvadex" INC QV.INI x >"$dir/oracle.out")
status=$?
expected="Oracle-Client-Bibliothek nicht geladen; versucht: oci.dll im Suchpfad (ORACLE_HOME ist nicht gesetzt)"
if [ "$status" -eq 0 ] && grep -qF "$expected" "$dir/oracle.out" && [ ! -e "$dir/journal.txt" ]; then
  check "oci.dll im Arbeitsverzeichnis nicht geladen" ok
else
  check "oci.dll im Arbeitsverzeichnis nicht geladen" bad "    status $status: $(cat "$dir/oracle.out")"
fi
# The same stand-in on PATH is the client, as a site's Instant Client.
(cd "$dir" && env -u ORACLE_HOME KOLVADEX_OCI_STANDIN=standin.conf \
  LD_LIBRARY_PATH="$linux/tests/oracle_standin" "$wrapper" "$linux/bin/kolvadex" INC QV.INI x \
  >"$dir/oracle-path.out")
status=$?
if [ "$status" -eq 58 ] && [ -s "$dir/journal.txt" ]; then
  check "oci.dll auf PATH geladen" ok
else
  check "oci.dll auf PATH geladen" bad "    status $status: $(cat "$dir/oracle-path.out")"
fi
# PostgreSQL without libpq.dll (the one in the working directory does not count).
make_fixture "$work/pg" POSTGRESQL
cp "$windows/tests/oracle_standin/oci.dll" "$work/pg/libpq.dll"
(cd "$work/pg" && "$wrapper" "$linux/bin/kolvadex" INC QV.INI x >"$work/pg/pg.out")
status=$?
expected="PostgreSQL-Clientbibliothek libpq.dll kann nicht geladen werden"
if [ "$status" -eq 0 ] && grep -qF "$expected" "$work/pg/pg.out" && grep -q '^dbConnect_Status: ' "$work/pg/pg.out"; then
  check "PostgreSQL ohne libpq.dll" ok
else
  check "PostgreSQL ohne libpq.dll" bad "    status $status: $(cat "$work/pg/pg.out")"
fi

# Four kolvadex-cred set runs started together, one per key, while two show
# runs read the file: each set must find the others' changes (the lock file)
# and replace the file although a reader may have it open just then. The
# end-to-end test with /bin/sh runs the Linux build only.
dir=$work/concurrent
make_fixture "$dir" SQLITE
lost=
for attempt in $(seq 20); do
  pids=
  for key in NET8 LOGIN PASS DB_SYSTEM; do
    (cd "$dir" && printf '%s\n' "$key $attempt" |
      "$wrapper" "$linux/bin/kolvadex-cred" set QV.INI "$key" >/dev/null 2>>"$dir/sets.err") &
    pids+=" $!"
  done
  for _ in 1 2; do
    (cd "$dir" && "$wrapper" "$linux/bin/kolvadex-cred" show QV.INI >/dev/null 2>&1) &
  done
  for pid in $pids; do wait "$pid" || lost+=" set($attempt)"; done
  wait
  for key in NET8 LOGIN PASS DB_SYSTEM; do
    "$linux/bin/kolvadex-cred" show --reveal "$dir/QV.INI" | grep -qF "'$key', Wert '$key $attempt'" ||
      lost+=" $key($attempt)"
  done
done
# The lock files (FILE.lock) stay beside the files.
leftover=$(cd "$dir" && ls -A | grep -v -e '^app\.db$' -e '^QV\.INI$' -e '^BADDB\.INI$' -e '^kolvadex\.' \
  -e '^sets\.err$' -e '\.INI\.lock$')
if [ -z "$lost" ] && [ -z "$leftover" ]; then
  check "gleichzeitige kolvadex-cred set" ok
else
  check "gleichzeitige kolvadex-cred set" bad "    verloren:$lost; uebrig: $leftover; $(sort -u "$dir/sets.err")"
fi

# Output to a pipe whose reader has gone, and to a full disk: Windows has no
# SIGPIPE, the write fails and kolvadex-cred says so with status 1, as on
# Linux. Run without run_under_wine.sh, which would take the output itself.
dir=$work/pipe
mkdir -p "$dir"
(printf 'value\n' | WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all \
  "${KOLVADEX_WINE:-/usr/lib/wine/wine64}" "$windows/bin/kolvadex-cred.exe" encrypt 2>"$dir/pipe.err"
 echo $? >"$dir/pipe.status") | (exec 0<&-; true)
wait
printf 'value\n' | WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all \
  "${KOLVADEX_WINE:-/usr/lib/wine/wine64}" "$windows/bin/kolvadex-cred.exe" encrypt >/dev/full 2>"$dir/full.err"
echo $? >"$dir/full.status"
expected=$'kolvadex-cred: die Ausgabe kann nicht geschrieben werden\r'
if [ "$(cat "$dir/pipe.status")" = 1 ] && [ "$(cat "$dir/pipe.err")" = "$expected" ] &&
  [ "$(cat "$dir/full.status")" = 1 ] && [ "$(cat "$dir/full.err")" = "$expected" ]; then
  check "Ausgabe in geschlossene Pipe, volle Platte" ok
else
  check "Ausgabe in geschlossene Pipe, volle Platte" bad \
    "    Pipe: $(cat "$dir/pipe.status") $(cat "$dir/pipe.err"); voll: $(cat "$dir/full.status") $(cat "$dir/full.err")"
fi

# Ctrl-C in the middle of a long update (Wine turns SIGINT into the console's
# Ctrl-C event): as SIGINT on Linux, the statement is interrupted and rolled
# back, the run says so and ends with 4, and nothing is committed.
dir=$work/interrupt
make_fixture "$dir" SQLITE
sqlite3 "$dir/app.db" "WITH RECURSIVE c(x) AS (SELECT 3 UNION ALL SELECT x + 1 FROM c WHERE x < 1500000)
                       INSERT INTO T (ID, N) SELECT x, 0 FROM c;"
printf '%s\r\n' '[SLOW]' 'SQL001=UPDATE T SET N = N + 1, S = hex(randomblob(64))' >>"$dir/kolvadex.sqlite.ini"
# Wine itself is the process the signal reaches (the wrapper would run it as
# a child when it captures the output).
(cd "$dir" && WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all \
  exec "${KOLVADEX_WINE:-/usr/lib/wine/wine64}" "$windows/bin/kolvadex.exe" SLOW QV.INI x \
  >"$dir/out" 2>/dev/null) &
runner=$!
# The update is under way once SQLite's rollback journal exists.
for _ in $(seq 300); do
  [ -e "$dir/app.db-journal" ] && break
  sleep 0.05
done
kill -INT "$runner"
wait "$runner"
status=$?
changed=$(sqlite3 "$dir/app.db" 'SELECT count(*) FROM T WHERE N <> 0')
integrity=$(sqlite3 "$dir/app.db" 'PRAGMA integrity_check')
said=$(grep -c '^Abbruch angefordert (Signal): ' "$dir/out" || true)
if [ "$status" -eq 4 ] && [ "$said" = 1 ] && [ "$changed" = 0 ] && [ "$integrity" = ok ]; then
  check "Ctrl-C mitten im UPDATE" ok
else
  check "Ctrl-C mitten im UPDATE" bad \
    "    status $status, $changed Zeilen geaendert, integrity_check: $integrity, Ausgabe: $(cat "$dir/out")"
fi

[ "$failures" -eq 0 ]
