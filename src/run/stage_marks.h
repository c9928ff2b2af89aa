// Marks where the stages of a run begin, for a profiler. scripts/bench.sh has
// callgrind split one run's instruction count at these calls, by their names:
// what runs from one mark to the next belongs to the stage the first one names
// (from main to the first mark: the command line). Each function does nothing,
// is never inlined and costs one call; the driver calls each once, in this
// order, on a run that commits.
#ifndef KOLVADEX_RUN_STAGE_MARKS_H_
#define KOLVADEX_RUN_STAGE_MARKS_H_

namespace kolvadex::stage {

void Credentials() noexcept;   // the credential file, the four lookups
void Connect() noexcept;       // choose the backend, connect, start the schema switch
void Statement() noexcept;     // the statement file, while the server answers
void Substitution() noexcept;  // the end of the schema switch, the parameters
void Execute() noexcept;       // guards, the statement
void Commit() noexcept;        // the commit
void End() noexcept;           // closing the session, the exit

}  // namespace kolvadex::stage

#endif  // KOLVADEX_RUN_STAGE_MARKS_H_
