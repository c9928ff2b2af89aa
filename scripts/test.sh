#!/usr/bin/env bash
# Builds kolvadex and runs every test:
#   - the debug build (warnings are errors) and its tests;
#   - the build with AddressSanitizer and UndefinedBehaviorSanitizer and its tests;
#   - the end-to-end tests once more with every run of the tools under valgrind,
#     but those that wait on time (see below);
#   - a bounded run of every fuzz target;
#   - the benchmark once in its quick mode (that it works, not its timings);
#   - the Windows builds, tested under Wine (scripts/test-windows.sh);
#   - clang-tidy over the sources, the Windows files included, and that every
#     C++ file is formatted as .clang-format says.
# The PostgreSQL server the tests need is started and stopped by ctest itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

# Each pass's tests run two at a time (the machine CI gives it has two cores).
# Tests that run side by side share no table, file or key; the PostgreSQL
# tests of the run key, which share the journal table, hold the ctest resource
# lock postgresql_journal and run one at a time.
jobs=2

# Prints how long a part took at its end.
timed() {
  local label=$1 start=$SECONDS
  shift
  echo "=== $label"
  "$@"
  echo "=== $label: $((SECONDS - start)) s"
}

for preset in default asan; do
  timed "$preset: configure and build" \
    bash -c "cmake --preset $preset >/dev/null && cmake --build --preset $preset"
  timed "$preset: tests" ctest --preset "$preset" --parallel "$jobs"
done

# The valgrind pass looks for memory faults in the tools' own code: each path
# of a run once. Left out of it, as they ran in both passes above:
# - the tests that wait on time: time limits, signals at a chosen moment, lock
#   waits, connect timeouts, servers that stop answering. Under valgrind they
#   would mostly measure the waits a second time; the path each of them ends
#   in (cancel, roll back, end with a status) is run under valgrind by the
#   conformance suite's TimeLimitCancelsTheLockWaitAndRollsBack and
#   TerminationSignalCancelsAndRollsBack for every backend, which stay;
# - twenty PostgreSQL runs at once, and forty keyed ones through PgBouncer,
#   which under valgrind on a small machine outlast the connect timeout;
# - the tests that preload the fault shim, which runs the tool without the
#   wrapper anyway;
# - the PostgreSQL session tests, which run no tool as a process (nothing for
#   valgrind to wrap).
# A new test that waits on time belongs in this list.
valgrind_skip='TwentyRunsAtOnce|FortyKeyedRunsAtOnce|PostgresqlSessionTest\.'
valgrind_skip+='|PostgresqlFaultTest\.SchemaLookupWithoutAnAnswerIsGivenUp'
valgrind_skip+='|SqliteGuardTest\.StatementThatReturnsAfterItsTimeLimitIsRolledBack'
valgrind_skip+='|PostgresqlFaultTest\.(ServerThatStopsAnsweringIsGivenUp|StoppedServerProcessIsGivenUpAfterASignal)'
valgrind_skip+='|PostgresqlFaultTest\.(SignalDuringTheSchemaLookupEndsTheRun|SignalAfterTheStatementCommitsNothing)'
valgrind_skip+='|PostgresqlFaultTest\.TimeLimitEndsTheWaitForAStandby'
valgrind_skip+='|PostgresqlRunTest\.SilentServerFailsAfterTheConnectTimeout'
valgrind_skip+='|PostgresqlJournalTest\.(RunWaitsForTheRunThatHoldsItsKey|WaitForAKeyThatAnotherRunHoldsIsBounded)'
valgrind_skip+='|OracleGuardTest\.(TimeLimitEndsTheCallWithTheClientsMeans|TimeLimitBoundsTheCommit)'
valgrind_skip+='|OracleGuardTest\.SignalWhoseBreakIsIgnoredStillRollsBack'
valgrind_skip+='|OracleJournalTest\.RunWaitsForAnotherRunWithTheKey'
valgrind_skip+='|SqliteFaultTest\.(LockedDatabaseIsWaitedForThenFailsClearly|ExclusivelyLockedDatabaseFailsTheConnect)'
valgrind_skip+='|SqliteFaultTest\.KilledInTheMiddleOfALongUpdateCommitsNothing'
valgrind_skip+='|SqliteGuardTest\.(TimeLimitCancelsALongStatement|SignalThatSqliteDidNotActOnCommitsNothing)'
valgrind_skip+='|SqliteGuardTest\.SignalAfterTheCommitKeepsTheStatus'
valgrind_skip+='|CredToolTest\.(SetWaitsForAnotherChangeOnlySoLong|ConcurrentSetsLoseNoChange)'
timed "end-to-end tests under valgrind" \
  env KOLVADEX_TEST_WRAPPER="valgrind --quiet --error-exitcode=99 --leak-check=full \
--show-leak-kinds=definite --errors-for-leak-kinds=definite \
--suppressions=$PWD/tests/support/valgrind.supp" \
  ctest --preset default --parallel "$jobs" -L e2e -E "$valgrind_skip"

timed "fuzz targets, bounded run" scripts/fuzz.sh

timed "benchmark, quick mode" scripts/bench.sh --quick

timed "Windows builds under Wine" scripts/test-windows.sh

# After the Windows build, whose compile commands let it check the Windows files.
timed "clang-tidy" scripts/tidy.sh
timed "clang-format" scripts/format.sh --check
echo "=== all parts: $SECONDS s"
