// SHA-1 (one-shot and incremental), base64, random bytes and version-4 UUIDs.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::crypto {

// Incremental SHA-1 for hashing while streaming.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;
  void update(std::string_view data);
  // 40 lowercase hexadecimal digits; the hasher is spent afterwards.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha1_hex(std::string_view data);
std::string to_hex(const unsigned char* data, std::size_t n);

// Standard base64 with padding.
std::string base64_encode(std::string_view data);
// Standard base64 with padding; none on malformed input.
std::optional<std::string> base64_decode(std::string_view text);
// Strict standard base64 (RFC 4648 alphabet, "=" padding present and canonical, no blanks): the bytes, or
// what is wrong with the text.
std::expected<std::string, std::string> base64_decode_checked(std::string_view text);
// URL-safe base64 without padding (RFC 4648 section 5), as used by PKCE.
std::string base64url_encode(std::string_view data);

std::string sha256_raw(std::string_view data);

// Cryptographically strong random bytes.
std::string random_bytes(std::size_t n);
// A random version-4 UUID in lowercase hyphenated form.
std::string uuid_v4();

}  // namespace morva::crypto
