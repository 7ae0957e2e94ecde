// How the stand-in keeps its users' passwords: never as they were typed, only as a salted SHA-256
// digest of the 16-byte password field the client library receives (the password, then spaces).
//
// A configuration names a user's password either as "password_hash": "SALT:DIGEST" (DIGEST = the
// lower-case hexadecimal SHA-256 of SALT followed by the 16-byte field) or, for tests, as a plain
// "password", which is turned into a digest as soon as it is read.
#pragma once

#include <string>
#include <string_view>

namespace ozr {

// The lower-case hexadecimal SHA-256 digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);

// The "SALT:DIGEST" text of `password` (at most 16 characters, padded with spaces to 16) under
// `salt`. Returns false when the password is longer than the field.
bool MakePasswordHash(std::string_view salt, std::string_view password, std::string* hash);

// Whether `field` (the 16 bytes the client library received) matches `hash` ("SALT:DIGEST").
// The digests are compared in constant time.
bool PasswordFieldMatches(std::string_view hash, std::string_view field);

}  // namespace ozr
