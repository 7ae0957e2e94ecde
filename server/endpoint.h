// Addresses and ports of served sessions, as the configuration, the command line and
// KORVA_OZR_SERVER give them.
#pragma once

#include <cstdint>
#include <string>

namespace ozr {

// Splits "ADDRESS:PORT" or "[ADDRESS]:PORT" (IPv6). False when it is not of that form, the
// address is not a numeric IPv4 or IPv6 address, or the port is not 0 ... 65535.
bool SplitEndpoint(const std::string& text, std::string* address, uint16_t* port);
// Whether the numeric address `address` is a loopback one: 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const std::string& address);
// The "a.b.c.d" text of an IPv4 address as the configuration keeps it (a << 24 | b << 16 ...).
std::string AddressText(int32_t address);

}  // namespace ozr
