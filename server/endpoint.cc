// Addresses and ports of served sessions (endpoint.h).
#include "endpoint.h"

#include <asio/ip/address.hpp>

namespace ozr {

bool SplitEndpoint(const std::string& text, std::string* address, uint16_t* port) {
  std::string host;
  std::string digits;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    // An IPv6 address without brackets has several colons, so "::1:80" is refused instead of being
    // cut at a guess.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
  }
  // With at most five digits value stays at or below 99999, so it cannot overflow before the range
  // check.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  asio::error_code error;
  // Only numeric addresses parse here; a host name is refused and never looked up.
  asio::ip::make_address(host, error);
  if (error) return false;
  *address = host;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool IsLoopbackAddress(const std::string& address) {
  asio::error_code error;
  const asio::ip::address parsed = asio::ip::make_address(address, error);
  return !error && parsed.is_loopback();
}

std::string AddressText(int32_t address) {
  const uint32_t a = static_cast<uint32_t>(address);
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

}  // namespace ozr
