#!/usr/bin/env bash
# Measures what a run of kolvadex costs, next to the least a program can do for
# the same change (the floor programs in bench/) and the command-line clients a
# site would use instead (sqlite3, psql). Prints, in this order:
#   1. the tool's own stages in-process (Google Benchmark), typical and large
#      inputs, with the targets (typical run under 0.5 ms, linear growth);
#   2. whole runs on SQLite and on PostgreSQL, interleaved: medians of wall
#      time, CPU time and peak memory, the ratios to the floor, the targets,
#      and a run with a run key (KOLVADEX_RUN_KEY, a new one for every run)
#      against a run without; on PostgreSQL the round trips of each (strace);
#   3. the instructions of one SQLite run (callgrind), start-up and the run;
#   4. the shared objects a SQLite and a PostgreSQL run load.
#
#   scripts/bench.sh           the full benchmark (a few minutes)
#   scripts/bench.sh --quick   everything once with tiny repetition counts: checks
#                              that the benchmark works, not its timings (CI)
# KOLVADEX_BENCH_RUNS sets the number of whole runs of each command (200).
# Missed targets are reported, not errors: the script fails only when
# something does not work (a build, a run that does not end as it should, a
# counter that did not go up).
#
# It builds the release preset, makes a SQLite database in a temporary folder,
# starts a throwaway PostgreSQL server (tests/support/pg_server.sh) and stops it
# at the end, whatever happens. Every measured run makes a real change (a
# counter goes up by one); the script checks the counters at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=no
case "${1:-}" in
  "") ;;
  --quick) quick=yes ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac
if [ "$quick" = yes ]; then
  runs=3 warmup=1 min_time=0.001
else
  runs=${KOLVADEX_BENCH_RUNS:-200} warmup=5 min_time=0.3
fi

scripts/deps.sh bench
cmake --preset release >/dev/null
cmake --build --preset release
bin="$PWD/build/release/bin"
pg_server="$PWD/tests/support/pg_server.sh"
journal="$PWD/journal"

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvadex-bench.XXXXXX")
cleanup() {
  "$pg_server" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cd "$work"

echo "kolvadex benchmark ($([ "$quick" = yes ] && echo "quick: checks that it works" || echo full))"
echo "Machine: $(nproc) cores, $(awk '{print "load average " $1 " (1 min), " $2 " (5 min)"}' /proc/loadavg)"
echo "         $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"

# The statement every program executes: the text kolvadex assembles from the
# statement file below (one blank before and after).
sql=' UPDATE COUNTER SET N = N + 1 WHERE ID = 1 '
cat >KOLVADEX.SQLITE.INI <<'INI'
[BENCH]
SQL001=UPDATE COUNTER SET N = N + 1
SQL002=WHERE ID = $parm01
INI
cp KOLVADEX.SQLITE.INI KOLVADEX.POSTGRESQL.INI

echo
echo "=== 1. The tool's own stages in-process (CPU time is what counts on a shared machine)"
"$bin/kolvadex_stages_bench" --benchmark_color=false --benchmark_min_time="$min_time"

echo
echo "=== 2. Whole runs"
# Checks that every keyed run left its row in the journal: `counted` rows, `runs + warmup` expected.
check_journal() {
  [ "$2" -eq $((runs + warmup)) ] || {
    echo "$1 journal has $2 rows, expected $((runs + warmup)): not every keyed run wrote its row" >&2
    exit 1
  }
  echo "Every keyed run wrote its row into the journal ($2 rows)."
}

# SQLite: a database file with the counter and the journal (its shipped
# definition), and the credential file that names it.
db="$work/bench.db"
sqlite3 "$db" 'CREATE TABLE COUNTER (ID INTEGER PRIMARY KEY, N INTEGER NOT NULL);
               INSERT INTO COUNTER VALUES (1, 0), (2, 0);'
sqlite3 "$db" <"$journal/sqlite.sql"
printf '%s\n' "$db" "" "" "SQLITE" | "$bin/kolvadex-cred" write SQLITE.INI
"$bin/kolvadex_compare" --runs "$runs" --warmup "$warmup" --title "SQLite" \
  --wall-target 1.10 --memory-target 1.2 \
  --floor floor_sqlite 0 "$bin/floor_sqlite" "$db" "$sql" ';' \
  --tool kolvadex 58 "$bin/kolvadex" BENCH SQLITE.INI 1 ';' \
  --peer "sqlite3 CLI" 0 sqlite3 "$db" "$sql" ';' \
  --variant "kolvadex, run key" 58 "KOLVADEX_RUN_KEY=bench-{run}" \
  "$bin/kolvadex" BENCH SQLITE.INI 1 ';' \
  --other "/bin/true (process start)" 0 /bin/true ';'
expected=$((4 * (runs + warmup)))  # floor, kolvadex with and without a key, the sqlite3 CLI
counted=$(sqlite3 "$db" 'SELECT N FROM COUNTER WHERE ID = 1')
[ "$counted" -eq "$expected" ] || {
  echo "SQLite counter is $counted, expected $expected: not every run changed the row" >&2
  exit 1
}
echo "Every run changed the row: the counter went up by $counted."
check_journal SQLite "$(sqlite3 "$db" 'SELECT count(*) FROM KOLVADEX_JOURNAL')"

# PostgreSQL: a throwaway server; the counter lives in the application schema,
# which every client finds first on its search path. Every client connects as
# a site does: over TCP, with a scram-sha-256 password. The peer is the real
# psql binary of the server's version, not Debian's /usr/bin/psql, a wrapper
# script that spends tens of milliseconds choosing a cluster first. Beside the
# floor runs a second floor program that loads libpq as kolvadex must (at run
# time, in a process linked with SQLite): the cost of that alone, apart from
# the tool's own work.
"$pg_server" start "$work/pg" >/dev/null
pg_value() { sed -n "s/^$1=//p" "$work/pg/connection.env"; }
socket_dir=$(pg_value socket_dir) port=$(pg_value port) database=$(pg_value database)
host=$(pg_value host) psql_bin=$(pg_value bindir)/psql
user=$(pg_value user) password=$(pg_value password)
admin_user=$(pg_value admin_user) admin_password=$(pg_value admin_password)
[ -x "$psql_bin" ] || {
  echo "The server's psql binary $psql_bin is missing" >&2
  exit 1
}
PGPASSWORD=$admin_password "$psql_bin" -X -q -v ON_ERROR_STOP=1 -h "$socket_dir" -p "$port" \
  -U "$admin_user" -d "$database" >/dev/null <<SQL
CREATE TABLE rarazove.counter (id integer PRIMARY KEY, n integer NOT NULL);
INSERT INTO rarazove.counter VALUES (1, 0), (2, 0);
ALTER TABLE rarazove.counter OWNER TO $user;
ALTER ROLE $user SET search_path = rarazove;
SQL
service="host=$host port=$port dbname=$database"
conninfo="$service user=$user password=$password"
# The journal, with its shipped definition, as a site makes it.
"$psql_bin" -X -q -v ON_ERROR_STOP=1 -d "$conninfo" -c 'SET search_path TO rarazove' \
  -f "$journal/postgresql.sql" >/dev/null
printf '%s\n' "$service" "$user" "$password" "POSTGRESQL" | "$bin/kolvadex-cred" write PG.INI
"$bin/kolvadex_compare" --runs "$runs" --warmup "$warmup" \
  --title "PostgreSQL (local server, TCP, scram-sha-256)" \
  --wall-target 1.05 --memory-target 1.2 \
  --floor floor_postgresql 0 "$bin/floor_postgresql" "$conninfo" "$sql" ';' \
  --tool kolvadex 58 "$bin/kolvadex" BENCH PG.INI 1 ';' \
  --peer "$psql_bin -X -c" 0 "$psql_bin" -X -q -d "$conninfo" -c "$sql" ';' \
  --variant "kolvadex, run key" 58 "KOLVADEX_RUN_KEY=bench-{run}" \
  "$bin/kolvadex" BENCH PG.INI 1 ';' \
  --other "floor, dlopen(libpq)" 0 "$bin/floor_postgresql_loaded" "$conninfo" "$sql" ';'
expected=$((5 * (runs + warmup)))  # both floors, kolvadex with and without a key, psql
pg_query() { "$psql_bin" -X -q -t -A -d "$conninfo" -c "$1"; }
counted=$(pg_query 'SELECT n FROM counter WHERE id = 1')
[ "$counted" -eq "$expected" ] || {
  echo "PostgreSQL counter is $counted, expected $expected: not every run changed the row" >&2
  exit 1
}
echo "Every run changed the row: the counter went up by $counted."
check_journal PostgreSQL "$(pg_query 'SELECT count(*) FROM kolvadex_journal')"

# A round trip starts with each write of the client that carries a query: a
# simple query ('Q', the floor) or the parse of an extended one ('P', which
# a pipeline's first command starts with).
echo
echo "Round trips after the connect (strace: the client's writes that start a query):"
round_trips() {
  strace -f -e trace=sendto -s 1 -o "$work/strace.$1" "${@:2}" >/dev/null 2>&1 || true
  grep -cE 'sendto\([0-9]+, "[PQ]"' "$work/strace.$1" || true
}
printf '  %-28s %s\n' "floor_postgresql" \
  "$(round_trips floor "$bin/floor_postgresql" "$conninfo" "$sql")" \
  "kolvadex" "$(round_trips tool "$bin/kolvadex" BENCH PG.INI 1)" \
  "kolvadex, run key" \
  "$(round_trips keyed env KOLVADEX_RUN_KEY=bench-strace "$bin/kolvadex" BENCH PG.INI 1)"
[ "$(pg_query "SELECT rows_processed FROM kolvadex_journal WHERE run_key = 'bench-strace'")" = 1 ] || {
  echo "The keyed run under strace wrote no journal row" >&2
  exit 1
}

echo
echo "=== 3. Instructions of one SQLite run (callgrind)"
# Split at main: start-up (loading, relocation, initialisers) and the run
# itself. The tool's own stages are timed one by one in part 1.
profile() {
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out.%p" --dump-before=main "$@" >/dev/null 2>&1 ||
    true
}
# Prints the instructions before main and after it.
parts() {
  local file rest
  for file in "$1".*; do
    rest=${file#"$1".}
    # "PID.1" for the part before main, "PID" for the rest (program end).
    printf '%s %s\n' "$([ "$rest" != "${rest#*.}" ] && echo 0 || echo 1)" \
      "$(sed -n 's/^summary: //p' "$file")"
  done | sort -n | cut -d' ' -f2 | paste -sd' '
}
profile "$work/cg.tool" "$bin/kolvadex" BENCH SQLITE.INI 1
profile "$work/cg.floor" "$bin/floor_sqlite" "$db" "$sql"
read -r tool_before tool_after <<<"$(parts "$work/cg.tool")"
read -r floor_before floor_after <<<"$(parts "$work/cg.floor")"
if [ -z "${tool_after:-}" ] || [ -z "${floor_after:-}" ]; then
  echo "callgrind gave no profile split at main" >&2
  exit 1
fi
awk -v tb="$tool_before" -v ta="$tool_after" -v fb="$floor_before" -v fa="$floor_after" '
  function group(n,   s) {
    s = sprintf("%d", n)
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s)
    return s
  }
  function row(text, n) { printf "| %-60s | %12s |\n", text, group(n) }
  BEGIN {
    printf "| %-60s | %12s |\n", "part", "instructions"
    printf "|%s|%s|\n", "--------------------------------------------------------------", "-------------:"
    row("kolvadex: start-up (before main)", tb)
    row("kolvadex: the run (main to exit)", ta)
    row("kolvadex total", tb + ta)
    row("floor_sqlite: start-up (before main)", fb)
    row("floor_sqlite: open, begin, execute, commit, close, exit", fa)
    row("floor_sqlite total", fb + fa)
    if (fb + fa > 0) printf "\nkolvadex / floor_sqlite: %.2f x the instructions\n", (tb + ta) / (fb + fa)
  }'

# On a shared machine the wall times of PostgreSQL runs drift by more than the
# differences between them; the client's instructions do not. Most of them
# are the scram-sha-256 key derivation, the same for every client.
echo
echo "Instructions of one PostgreSQL run (callgrind), whole process:"
pg_instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.pg.$1" "${@:2}" >/dev/null 2>&1 || true
  sed -n 's/^summary: //p' "$work/cg.pg.$1"
}
floor_pg=$(pg_instructions floor "$bin/floor_postgresql" "$conninfo" "$sql")
loaded_pg=$(pg_instructions loaded "$bin/floor_postgresql_loaded" "$conninfo" "$sql")
tool_pg=$(pg_instructions tool "$bin/kolvadex" BENCH PG.INI 1)
awk -v floor="$floor_pg" -v loaded="$loaded_pg" -v tool="$tool_pg" '
  function group(n,   s) {
    s = sprintf("%d", n)
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s)
    return s
  }
  function row(text, n) { printf "| %-40s | %12s | %7.3f |\n", text, group(n), n / floor }
  BEGIN {
    if (floor + 0 <= 0) { print "callgrind gave no count"; exit 1 }
    printf "| %-40s | %12s | %7s |\n", "command", "instructions", "x floor"
    printf "|%s|%s|%s|\n", "------------------------------------------", "-------------:", "--------:"
    row("floor_postgresql", floor)
    row("floor, dlopen(libpq)", loaded)
    row("kolvadex", tool)
  }'

echo
echo "=== 4. Shared objects loaded by a run (LD_DEBUG=files)"
loaded() {
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld.$1" "${@:2}" >/dev/null 2>&1 || true
  sed -n 's/.*file=\([^ ]*\) \[0\];  generating link map.*/\1/p' "$work/ld.$1".* | sort -u
  rm -f "$work/ld.$1".*
}
for backend in SQLITE PG; do
  objects=$(loaded "$backend" "$bin/kolvadex" BENCH "$backend.INI" 1)
  printf '%-10s run: %2d shared objects: %s\n' "$backend" "$(wc -l <<<"$objects")" \
    "$(tr '\n' ' ' <<<"$objects")"
done
objects=$(loaded floor "$bin/floor_sqlite" "$db" "$sql")
printf 'floor_sqlite:   %2d shared objects: %s\n' "$(wc -l <<<"$objects")" "$(tr '\n' ' ' <<<"$objects")"

echo
echo "Load at the end: $(awk '{print $1 " (1 min), " $2 " (5 min)"}' /proc/loadavg)"
