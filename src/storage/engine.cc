// The storage engine's process-wide state (engine.h).
#include "storage/engine.h"

namespace korva {

StorageEngine g_engine{};

}  // namespace korva
