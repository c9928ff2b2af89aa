// Standard streams of the process.
#ifndef KOLVADEX_PLATFORM_STANDARD_STREAMS_H_
#define KOLVADEX_PLATFORM_STANDARD_STREAMS_H_

namespace kolvadex::platform {

// Makes sure standard input, output and error are open, opening the null
// device for any that the caller closed. Otherwise the next file the tool
// opens could take the number of standard output, and console lines would be
// written into it.
void EnsureStandardStreams() noexcept;

// Lets a write fail as a write error for the rest of the run, instead of
// ending the process by a signal: to a pipe or socket whose reader has gone
// (SIGPIPE), and past the file-size limit of the process (SIGXFSZ, `ulimit
// -f`). What happens to standard output must not change the exit status, and
// a database write that fails rolls back and says so.
void IgnoreWriteSignals() noexcept;

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_STANDARD_STREAMS_H_
