// What an interrupt from the terminal does to a run: it ends the process at
// once, with nothing more done (no commit, no further output). The only place
// that knows the platform's interrupt mechanism; one file per platform.
#ifndef KOLVADEX_PLATFORM_INTERRUPT_H_
#define KOLVADEX_PLATFORM_INTERRUPT_H_

namespace kolvadex::platform {

// Linux: SIGINT's default action already does that; nothing to set up.
// Windows: Ctrl-C and Ctrl-Break end the process at once with status 130, the
// status a shell shows for a program ended by SIGINT, without running any
// library's exit code first.
void EndRunOnInterrupt() noexcept;

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_INTERRUPT_H_
