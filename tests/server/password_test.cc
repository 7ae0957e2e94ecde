/*
 * Checks the digest function against fixed SHA-256 values, then MakePasswordHash and
 * PasswordFieldMatches as a pair. A hash is the salt, a colon and a digest, and it matches only
 * when the same password comes back as a 16-byte field filled up with blanks.
 */
#include "password.h"

#include <gtest/gtest.h>

#include <string>

namespace ozr {
namespace {

TEST(Sha256, KnownDigestsAcrossTheBlockBoundaries) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // SHA-256 padding adds at least nine bytes, so 55 bytes still fit one 64-byte block (55 + 9 =
  // 64), 56 spill into a second, and 64 are followed by a block of padding alone.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size();
}

TEST(PasswordHash, MatchesOnlyTheSamePaddedField) {
  std::string hash;
  ASSERT_TRUE(MakePasswordHash("salt", "korva", &hash));
  EXPECT_EQ(hash.rfind("salt:", 0), 0u);
  EXPECT_EQ(hash.find("korva"), std::string::npos);
  EXPECT_TRUE(PasswordFieldMatches(hash, "korva           "));
  EXPECT_FALSE(PasswordFieldMatches(hash, "Korva           "));
  EXPECT_FALSE(PasswordFieldMatches(hash, std::string("korva\0\0\0\0\0\0\0\0\0\0\0", 16)));
  EXPECT_FALSE(PasswordFieldMatches(hash, "korva"));  // not a whole field
  // The same password under another salt has another digest.
  std::string other;
  ASSERT_TRUE(MakePasswordHash("pepper", "korva", &other));
  // Compares from the colon on, since the salts in front would differ anyway.
  EXPECT_NE(hash.substr(hash.find(':')), other.substr(other.find(':')));
  // A password longer than the field, or a salt with the separator, makes no hash.
  EXPECT_FALSE(MakePasswordHash("salt", "seventeen-letters", &hash));
  EXPECT_FALSE(MakePasswordHash("sa:lt", "korva", &hash));
  EXPECT_FALSE(PasswordFieldMatches("no-separator", "korva           "));
}

}  // namespace
}  // namespace ozr
