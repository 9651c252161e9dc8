/*
 * Wraps OpenSSL for hashing, base64 and randomness, passing bytes as strings. The streaming hasher
 * owns its OpenSSL context through a hidden struct, and the one-shot SHA-1 is built on it:
 * construct, feed, take the digest once. Base64 encoding is left to OpenSSL, while decoding is
 * written out here so that it can refuse non-canonical text and say what is wrong. Failing to set
 * up the hasher or to get random bytes throws; malformed base64 is a returned error.
 */
#include "util/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include <fmt/format.h>

namespace morva::crypto {

struct Sha1::Impl {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("sha1 init failed");
}
// Defined here, where Impl is complete, since unique_ptr needs the full type to delete it. A
// moved-from hasher holds no Impl and may only be destroyed or assigned to.
Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::update(std::string_view data) { EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()); }

std::string Sha1::hex_digest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx.get(), md, &len);
  return to_hex(md, len);
}

std::string to_hex(const unsigned char* data, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string sha1_hex(std::string_view data) {
  Sha1 h;
  h.update(data);
  return h.hex_digest();
}

std::string sha256_raw(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string base64_encode(std::string_view data) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 5 bytes give 9, and the resize leaves 8.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {
int b64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::expected<std::string, std::string> base64_decode_checked(std::string_view text) {
  std::size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view data = text.substr(0, text.size() - pad);
  // Symbols are checked before the length, and at most two "=" were stripped, so "A===" fails on
  // the "=" at offset 1.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (b64_value(static_cast<unsigned char>(data[i])) < 0)
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(data[i]), i));
  }
  if (text.size() % 4 != 0) {
    if (pad == 0) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));
    return std::unexpected("Invalid padding");
  }
  if (data.size() % 4 == 1) return std::unexpected("Invalid padding");
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : data) {
    acc = (acc << 6) | static_cast<std::uint32_t>(b64_value(c));
    bits += 6;
    // At most 12 bits are pending, so bits shifted out of `acc` have already been written. "QUI="
    // yields 18 bits: A, B and two zero bits; "QUJ=" leaves 01 and is refused below.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Canonical form: the bits after the last whole byte are zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    std::size_t last = data.size() - 1;
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(data[last]), last));
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto r = base64_decode_checked(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::string base64url_encode(std::string_view data) {
  std::string s = base64_encode(data);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return s;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Throwing keeps the zero-filled buffer from being taken for random data.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("no random bytes available");
  return out;
}

std::string uuid_v4() {
  std::string b = random_bytes(16);
  // Version 4 goes into the high nibble of byte 6 and the variant bits 10 into the top of byte 8:
  // 0xff would become 0x4f and 0xbf.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  std::string hex = to_hex(reinterpret_cast<const unsigned char*>(b.data()), 16);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

}  // namespace morva::crypto
