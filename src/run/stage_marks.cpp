#include "run/stage_marks.h"

namespace kolvadex::stage {
namespace {

// Written by every mark, each with its own number: bodies that differ cannot
// be folded into one function, and the store cannot be dropped.
volatile int latest_stage = 0;

}  // namespace

#if defined(__GNUC__)
#define KOLVADEX_STAGE_MARK(name, number) \
  __attribute__((noinline)) void name() noexcept { latest_stage = number; }
#else
#define KOLVADEX_STAGE_MARK(name, number) \
  __declspec(noinline) void name() noexcept { latest_stage = number; }
#endif

KOLVADEX_STAGE_MARK(Credentials, 1)
KOLVADEX_STAGE_MARK(Connect, 2)
KOLVADEX_STAGE_MARK(Statement, 3)
KOLVADEX_STAGE_MARK(Substitution, 4)
KOLVADEX_STAGE_MARK(Execute, 5)
KOLVADEX_STAGE_MARK(Commit, 6)
KOLVADEX_STAGE_MARK(End, 7)

#undef KOLVADEX_STAGE_MARK

}  // namespace kolvadex::stage
