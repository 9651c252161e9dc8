/*
 * Checks SHA-1, Base64 and random UUIDs against known values and fixed forms, including that
 * hashing in pieces equals hashing at once.
 */
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace morva::crypto {
namespace {

TEST(Crypto, Sha1KnownValuesAndStreaming) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  Sha1 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.hex_digest(), sha1_hex("abc"));
}

TEST(Crypto, Base64RoundTripAndPadding) {
  struct Case {
    const char* plain;
    const char* b64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.plain), c.b64);
    EXPECT_EQ(base64_decode(c.b64), std::string(c.plain)) << c.b64;
  }
  // Missing padding is refused, not filled in.
  EXPECT_FALSE(base64_decode("abc"));
  EXPECT_FALSE(base64_decode("@@@@"));
  // These bytes are "+/8=" in ordinary Base64; the URL form swaps both signs and drops the
  // padding.
  EXPECT_EQ(base64url_encode(std::string("\xfb\xff", 2)), "-_8");
}

TEST(Crypto, UuidV4Form) {
  // The fixed 4 is the version, and [89ab] holds the variant bits.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto u = uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace morva::crypto
