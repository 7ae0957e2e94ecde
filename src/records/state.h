// The record layer's process-wide state, in one place. None of it is guarded: the host calls one
// record operation at a time, on its calling thread.
//
//  - g_field_buffer: the text into which a field is converted when it is read (getFieldText and
//    the system record's fields), before it is delivered to the caller's text area. A text field
//    needs no conversion and goes from the record to the caller's text area directly.
#pragma once

#include <cstdint>

namespace korva {

constexpr int32_t kFieldBufferSize = 2000;
extern char g_field_buffer[kFieldBufferSize];

}  // namespace korva
