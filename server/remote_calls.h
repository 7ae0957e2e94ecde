// The client library's remote mode: its calls sent to an ozr-server (ozr_server.h) instead of
// being answered by the model of this process.
//
// Where the calls go (Dispatch decides, call by call):
// - KORVA_OZR_SERVER=ADDRESS:PORT set: every call goes to that server. The connection is made at
//   the first call and ends after OZRExtCloseServices (the session's end; the next call makes a
//   new one); once lost (or when it could not be made), every call answers
//   OZR_STANDIN_NO_CONNECTION until an OZRExtOpenServices makes a new one (or the variable
//   names another server).
// - otherwise the calls are answered here (the embedded stand-in) until OZRSetServer chooses a
//   server the configuration marks "served": then the library connects to that server's address
//   and port, repeats there the calls of the session so far (the services, start and client type)
//   and sends it every call from OZRSetServer on, until OZRExtCloseServices, after which the
//   calls are answered here again. A connection that cannot be made or is lost makes those calls
//   answer OZR_STANDIN_NO_CONNECTION until OZRExtCloseServices.
// The library connects only to loopback addresses (127.0.0.0/8, ::1) unless the configuration
// sets allow_network; any other address is refused with a message on the error output.
//
// A remote call gives the answer, the output buffers and the call-log line the server's model
// gave; a call waits at most 30 seconds for its reply (then the connection counts as lost). A
// call whose frame would be longer than the bound (call_frame.h) answers
// OZR_STANDIN_BAD_ARGUMENT without being sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "call_frame.h"
#include "korva/ozr.h"

namespace ozr::remote {

// One argument of a call: a long ('L'), a buffer the call reads ('I') or one it reads and writes
// ('B') of `size` bytes (a null pointer sends a null).
struct Arg {
  char kind = 'L';
  int32_t value = 0;
  const void* in = nullptr;
  void* out = nullptr;
  size_t size = 0;
};

inline Arg L(int32_t value) {
  return Arg{'L', value, nullptr, nullptr, 0};
}
inline Arg In(const void* bytes, size_t size) {
  return Arg{'I', 0, bytes, nullptr, size};
}
inline Arg Out(void* bytes, size_t size) {
  return Arg{'B', 0, bytes, bytes, size};
}

// Answers call `call` with `args` (in the order and of the kinds of its shape in call_frame.h):
// through the server when the calls go there now, else by `local()`.
OzrLong Dispatch(CallId call, std::initializer_list<Arg> args,
                 const std::function<OzrLong()>& local);

}  // namespace ozr::remote
