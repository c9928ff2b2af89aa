#include "platform/interrupt.h"

namespace kolvadex::platform {

// SIGINT's default action ends the process; the database server rolls back
// the open transaction when the connection drops.
void EndRunOnInterrupt() noexcept {}

}  // namespace kolvadex::platform
