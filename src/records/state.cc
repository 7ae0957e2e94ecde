#include "records/state.h"

namespace korva {

char g_field_buffer[kFieldBufferSize];

}  // namespace korva
