#include "util/inflate64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morva::zip {
namespace {

constexpr std::size_t kWindow = std::size_t{1} << 16;  // distances reach 65536 back
constexpr std::size_t kInput = std::size_t{1} << 15;   // compressed bytes held at once
constexpr unsigned kMaxBits = 15;                      // longest Huffman code

// A decoding table entry, one 32-bit word:
//   bits 0-4   code bits this lookup consumes
//   bits 5-7   kind
//   bits 8-12  extra bits of a length or distance; for a sub-table, its index bits
//   bits 16-31 literal byte, base length or distance, or the sub-table's offset
enum Kind : std::uint32_t { kLiteral, kBase, kEnd, kSub, kBad };
constexpr std::uint32_t entry(unsigned bits, Kind kind, unsigned extra, unsigned value) {
  return bits | std::uint32_t{kind} << 5 | extra << 8 | std::uint32_t(value) << 16;
}
constexpr unsigned bits_of(std::uint32_t e) { return e & 31; }
constexpr Kind kind_of(std::uint32_t e) { return Kind((e >> 5) & 7); }
constexpr unsigned extra_of(std::uint32_t e) { return (e >> 8) & 31; }
constexpr unsigned value_of(std::uint32_t e) { return e >> 16; }

// Lengths 3-258 as in Deflate, except code 285: 3 plus 16 extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distances 1-65536: Deflate's 30 codes plus 30 and 31 with 14 extra bits.
constexpr std::array<std::uint16_t, 32> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

enum class Alphabet { CodeLengths, LitLen, Dist };

// Root table bits and table sizes. A sub-table of k index bits holds a complete sub-tree of depth k, which takes
// at least k + 1 codes, so the sub-tables of n symbols hold at most (n / (k + 1)) * 2^k entries for the largest k.
constexpr unsigned kLitRoot = 10, kDistRoot = 8, kClenRoot = 7;
constexpr std::size_t kLitTable = (1u << kLitRoot) + 288 / 6 * 32;   // 2560
constexpr std::size_t kDistTable = (1u << kDistRoot) + 32 / 8 * 128;  // 768
constexpr std::size_t kClenTable = 1u << kClenRoot;

std::uint32_t symbol_entry(Alphabet a, unsigned bits, unsigned sym) {
  switch (a) {
    case Alphabet::CodeLengths:
      return entry(bits, kLiteral, 0, sym);
    case Alphabet::LitLen:
      if (sym < 256) return entry(bits, kLiteral, 0, sym);
      if (sym == 256) return entry(bits, kEnd, 0, 0);
      if (sym < 286) return entry(bits, kBase, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
      return entry(bits, kBad, 0, 0);  // 286 and 287 have codes in the fixed code but no meaning
    case Alphabet::Dist:
      return entry(bits, kBase, kDistExtra[sym], kDistBase[sym]);
  }
  return entry(bits, kBad, 0, 0);
}

const char* alphabet_name(Alphabet a) {
  switch (a) {
    case Alphabet::CodeLengths:
      return "code length";
    case Alphabet::LitLen:
      return "literal/length";
    case Alphabet::Dist:
      return "distance";
  }
  return "";
}

// Builds the decoding table of a canonical Huffman code from its code lengths: a root table indexed by the next
// `root` input bits, and sub-tables for longer codes. Codes must be complete, except that a literal/length or
// distance code may have a single code of one bit, and a distance code none at all (a block of literals).
// Returns an error text, or an empty string.
std::string build_table(const std::uint8_t* lens, unsigned n, Alphabet alphabet, unsigned root, std::uint32_t* table,
                        std::size_t capacity) {
  std::array<unsigned, kMaxBits + 1> count{};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  int left = 1;
  unsigned max = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - int(count[len]);
    if (left < 0) return std::string("oversubscribed ") + alphabet_name(alphabet) + " code";
    if (count[len]) max = len;
  }
  bool single = max <= 1 && count[1] <= 1;
  if (left > 0 && !(alphabet != Alphabet::CodeLengths && single && (count[1] == 1 || alphabet == Alphabet::Dist)))
    return std::string("incomplete ") + alphabet_name(alphabet) + " code";

  // Slots no code reaches (only in the allowed incomplete codes) decode as an invalid symbol of one bit.
  std::fill(table, table + (std::size_t{1} << root), entry(1, kBad, 0, 0));

  // Symbols in canonical order: by length, then by value.
  std::array<unsigned, kMaxBits + 2> offset{};
  for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
  std::array<std::uint16_t, 288> sorted{};
  for (unsigned s = 0; s < n; ++s)
    if (lens[s]) sorted[offset[lens[s]]++] = std::uint16_t(s);
  std::array<std::uint32_t, kMaxBits + 1> next{};
  for (unsigned len = 1, code = 0; len <= kMaxBits; ++len) next[len] = code = (code + count[len - 1]) << 1;

  std::array<unsigned, kMaxBits + 1> remaining = count;
  std::size_t used = std::size_t{1} << root;
  const std::uint32_t root_mask = (1u << root) - 1;
  std::uint32_t sub_prefix = ~0u;
  std::size_t sub_offset = 0;
  unsigned sub_bits = 0;
  unsigned total = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) total += count[len];
  for (unsigned i = 0; i < total; ++i) {
    unsigned sym = sorted[i];
    unsigned len = lens[sym];
    std::uint32_t code = next[len]++;
    std::uint32_t rev = 0;  // Deflate sends codes most significant bit first: index tables by the reversed code
    for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1) << (len - 1 - b);
    if (len <= root) {
      std::uint32_t e = symbol_entry(alphabet, len, sym);
      for (std::uint32_t at = rev; at < (1u << root); at += 1u << len) table[at] = e;
    } else {
      std::uint32_t prefix = rev & root_mask;
      if (prefix != sub_prefix) {
        // A new sub-table: as many index bits as the codes sharing this prefix need to fill it.
        sub_bits = len - root;
        int room = 1 << sub_bits;
        while (root + sub_bits < max) {
          room -= int(remaining[root + sub_bits]);
          if (room <= 0) break;
          ++sub_bits;
          room <<= 1;
        }
        sub_offset = used;
        used += std::size_t{1} << sub_bits;
        if (used > capacity) return std::string("invalid ") + alphabet_name(alphabet) + " code";
        table[prefix] = entry(root, kSub, sub_bits, unsigned(sub_offset));
        sub_prefix = prefix;
      }
      std::uint32_t e = symbol_entry(alphabet, len - root, sym);
      for (std::uint32_t at = rev >> root; at < (1u << sub_bits); at += 1u << (len - root))
        table[sub_offset + at] = e;
    }
    --remaining[len];
  }
  return {};
}

struct FixedTables {
  std::array<std::uint32_t, 1u << kLitRoot> lit{};
  std::array<std::uint32_t, 1u << kDistRoot> dist{};
  FixedTables() {
    std::array<std::uint8_t, 288> lens{};
    std::fill(lens.begin(), lens.begin() + 144, 8);
    std::fill(lens.begin() + 144, lens.begin() + 256, 9);
    std::fill(lens.begin() + 256, lens.begin() + 280, 7);
    std::fill(lens.begin() + 280, lens.end(), 8);
    build_table(lens.data(), 288, Alphabet::LitLen, kLitRoot, lit.data(), lit.size());
    lens.fill(5);
    build_table(lens.data(), 32, Alphabet::Dist, kDistRoot, dist.data(), dist.size());
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

LauncherError zip_error(std::string_view what) { return LauncherError::zip("deflate64: " + std::string(what)); }

class Inflater {
 public:
  Inflater(const Inflate64Input& input, const Inflate64Sink& sink) : input_(input), sink_(sink) {}

  Result<void> run() {
    for (bool final = false; !final;) {
      auto header = take(3);
      if (!header) return fail(header.error());
      final = *header & 1;
      Result<void> r;
      switch (*header >> 1) {
        case 0:
          r = stored_block();
          break;
        case 1:
          r = huffman_block(fixed_tables().lit.data(), fixed_tables().dist.data());
          break;
        case 2:
          r = dynamic_tables();
          if (r) r = huffman_block(lit_.data(), dist_.data());
          break;
        default:
          return fail(zip_error("invalid block type 3"));
      }
      if (!r) return r;
    }
    return wpos_ ? flush(wpos_) : Result<void>{};
  }

 private:
  // Moves the unread input to the front of the buffer and pulls more until it is full or the input ends.
  Result<void> top_up() {
    std::size_t have = std::size_t(in_end_ - in_);
    std::memmove(inbuf_.data(), in_, have);
    in_ = inbuf_.data();
    while (!eof_ && have < kInput) {
      auto got = input_(reinterpret_cast<char*>(inbuf_.data()) + have, kInput - have);
      if (!got) return fail(got.error());
      if (*got > kInput - have) return fail(zip_error("input source returned more than asked"));
      if (*got == 0) eof_ = true;
      have += *got;
    }
    in_end_ = inbuf_.data() + have;
    return {};
  }

  // Fills the bit buffer to 56-63 bits. Past the end of the input it adds zero bytes, counted in `pad_`:
  // a decode that consumes any of them has run past the end of the input.
  Result<void> refill_slow() {
    if (in_end_ - in_ < 8 && !eof_) {
      if (auto r = top_up(); !r) return r;
    }
    if (in_end_ - in_ >= 8) {
      bitbuf_ |= load_le64(in_) << bitcnt_;
      in_ += (63 - bitcnt_) >> 3;
      bitcnt_ |= 56;
      return {};
    }
    bitbuf_ &= (std::uint64_t{1} << bitcnt_) - 1;
    for (; bitcnt_ < 56; bitcnt_ += 8) {
      if (in_ < in_end_) bitbuf_ |= std::uint64_t(*in_++) << bitcnt_;
      else pad_ += 8;
    }
    return {};
  }

  // The next `n` bits (n <= 32) as a number.
  Result<std::uint32_t> take(unsigned n) {
    if (bitcnt_ < n) {
      if (auto r = refill_slow(); !r) return fail(r.error());
    }
    auto v = std::uint32_t(bitbuf_ & ((std::uint64_t{1} << n) - 1));
    bitbuf_ >>= n;
    bitcnt_ -= n;
    if (pad_ > bitcnt_) return fail(zip_error("input ends before the final block"));
    return v;
  }

  // The next symbol of a table with `root` root bits.
  Result<std::uint32_t> take_symbol(const std::uint32_t* table, unsigned root) {
    if (bitcnt_ < kMaxBits) {
      if (auto r = refill_slow(); !r) return fail(r.error());
    }
    std::uint32_t e = table[bitbuf_ & ((1u << root) - 1)];
    if (kind_of(e) == kSub) {
      bitbuf_ >>= root;
      bitcnt_ -= root;
      e = table[value_of(e) + (bitbuf_ & ((1u << extra_of(e)) - 1))];
    }
    bitbuf_ >>= bits_of(e);
    bitcnt_ -= bits_of(e);
    if (pad_ > bitcnt_) return fail(zip_error("input ends before the final block"));
    return e;
  }

  Result<void> flush(std::size_t n) {
    if (auto r = sink_(std::string_view(reinterpret_cast<const char*>(window_.data()), n)); !r) return r;
    flushed_ += n;
    wpos_ = 0;
    return {};
  }

  Result<void> stored_block() {
    // The block starts at the next byte boundary: drop the rest of this byte.
    bitbuf_ >>= bitcnt_ & 7;
    bitcnt_ &= ~7u;
    if (pad_ > bitcnt_) return fail(zip_error("input ends before the final block"));
    auto len = take(16);
    if (!len) return fail(len.error());
    auto nlen = take(16);
    if (!nlen) return fail(nlen.error());
    if (*len != (~*nlen & 0xFFFF)) return fail(zip_error("stored block LEN does not match NLEN"));
    std::size_t left = *len;
    // Whole bytes still in the bit buffer come first.
    for (; left > 0 && bitcnt_ >= 8; --left) {
      if (pad_ > bitcnt_ - 8) return fail(zip_error("input ends before the final block"));
      window_[wpos_++] = static_cast<unsigned char>(bitbuf_);
      bitbuf_ >>= 8;
      bitcnt_ -= 8;
      if (wpos_ == kWindow) {
        if (auto r = flush(kWindow); !r) return r;
      }
    }
    if (left == 0) return {};
    bitbuf_ = 0;  // empty: the rest comes straight from the input
    while (left > 0) {
      if (in_ == in_end_) {
        if (auto r = top_up(); !r) return r;
        if (in_ == in_end_) return fail(zip_error("input ends before the final block"));
      }
      std::size_t n = std::min({left, std::size_t(in_end_ - in_), kWindow - wpos_});
      std::memcpy(window_.data() + wpos_, in_, n);
      in_ += n;
      wpos_ += n;
      left -= n;
      if (wpos_ == kWindow) {
        if (auto r = flush(kWindow); !r) return r;
      }
    }
    return {};
  }

  Result<void> dynamic_tables() {
    auto counts = take(14);
    if (!counts) return fail(counts.error());
    unsigned nlit = (*counts & 31) + 257, ndist = ((*counts >> 5) & 31) + 1, nclen = (*counts >> 10) + 4;
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> clen{};
    for (unsigned i = 0; i < nclen; ++i) {
      auto v = take(3);
      if (!v) return fail(v.error());
      clen[kOrder[i]] = std::uint8_t(*v);
    }
    if (auto err = build_table(clen.data(), 19, Alphabet::CodeLengths, kClenRoot, clen_.data(), clen_.size());
        !err.empty())
      return fail(zip_error(err));

    // Literal/length and distance lengths form one sequence; repeats may run from one into the other.
    std::array<std::uint8_t, 288 + 32> lens{};
    for (unsigned i = 0; i < nlit + ndist;) {
      auto e = take_symbol(clen_.data(), kClenRoot);
      if (!e) return fail(e.error());
      unsigned sym = value_of(*e);
      if (sym < 16) {
        lens[i++] = std::uint8_t(sym);
        continue;
      }
      if (sym == 16 && i == 0) return fail(zip_error("code length repeat without a previous length"));
      static constexpr std::uint8_t kRepeatBits[] = {2, 3, 7}, kRepeatMin[] = {3, 3, 11};
      auto extra = take(kRepeatBits[sym - 16]);
      if (!extra) return fail(extra.error());
      unsigned n = kRepeatMin[sym - 16] + *extra;
      if (i + n > nlit + ndist) return fail(zip_error("code length repeat past the last length"));
      std::uint8_t value = sym == 16 ? lens[i - 1] : 0;
      std::fill_n(lens.begin() + i, n, value);
      i += n;
    }
    if (lens[256] == 0) return fail(zip_error("no end-of-block code"));
    if (auto err = build_table(lens.data(), nlit, Alphabet::LitLen, kLitRoot, lit_.data(), lit_.size()); !err.empty())
      return fail(zip_error(err));
    if (auto err = build_table(lens.data() + nlit, ndist, Alphabet::Dist, kDistRoot, dist_.data(), dist_.size());
        !err.empty())
      return fail(zip_error(err));
    return {};
  }

  // Copies `len` bytes from `dist` back where the source or the destination wraps around the window.
  Result<void> copy_wrapping(std::size_t dist, std::size_t len) {
    while (len > 0) {
      std::size_t src = (wpos_ - dist) & (kWindow - 1);
      std::size_t n = std::min({len, kWindow - wpos_, kWindow - src});
      unsigned char* d = window_.data() + wpos_;
      const unsigned char* s = window_.data() + src;
      if (src < wpos_ && dist < n) {
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];  // overlapping: each byte may repeat one just written
      } else {
        std::memmove(d, s, n);  // source ahead of the destination or apart from it
      }
      wpos_ += n;
      len -= n;
      if (wpos_ == kWindow) {
        if (auto r = flush(kWindow); !r) return r;
      }
    }
    return {};
  }

  // Decodes literals and copies until the end-of-block code. The state lives in locals here: window stores
  // would otherwise make the compiler reload it from memory after each byte.
  Result<void> huffman_block(const std::uint32_t* lit, const std::uint32_t* dtab) {
    std::uint64_t bb = bitbuf_;
    unsigned bc = bitcnt_;
    unsigned pad = pad_;
    const unsigned char* in = in_;
    const unsigned char* end = in_end_;
    unsigned char* const win = window_.data();
    std::size_t wpos = wpos_;
    bool wrapped = flushed_ != 0;

    auto save = [&] {
      bitbuf_ = bb, bitcnt_ = bc, in_ = in, wpos_ = wpos;
    };
    auto restore = [&] {
      bb = bitbuf_, bc = bitcnt_, pad = pad_, in = in_, end = in_end_, wpos = wpos_, wrapped = flushed_ != 0;
    };
    auto truncated = [] { return fail(zip_error("input ends before the final block")); };

    for (;;) {
      if (end - in >= 8) [[likely]] {
        bb |= load_le64(in) << bc;
        in += (63 - bc) >> 3;
        bc |= 56;
      } else {
        save();
        if (auto r = refill_slow(); !r) return r;
        restore();
      }
      // At least 56 bits: a literal/length code (15) and its extra bits (16).
      std::uint32_t e = lit[bb & ((1u << kLitRoot) - 1)];
      if (kind_of(e) == kSub) {
        bb >>= kLitRoot;
        bc -= kLitRoot;
        e = lit[value_of(e) + (bb & ((1u << extra_of(e)) - 1))];
      }
      bb >>= bits_of(e);
      bc -= bits_of(e);
      if (pad > bc) [[unlikely]]
        return truncated();
      if (kind_of(e) == kLiteral) {
        win[wpos++] = static_cast<unsigned char>(value_of(e));
        if (wpos == kWindow) [[unlikely]] {
          save();
          if (auto r = flush(kWindow); !r) return r;
          restore();
        }
        continue;
      }
      if (kind_of(e) != kBase) [[unlikely]] {
        save();
        if (kind_of(e) == kEnd) return {};
        return fail(zip_error("invalid literal/length symbol"));
      }
      std::size_t len = value_of(e) + (bb & ((1u << extra_of(e)) - 1));
      bb >>= extra_of(e);
      bc -= extra_of(e);

      // A distance code (15) and its extra bits (14).
      if (bc < 29) {
        if (end - in >= 8) [[likely]] {
          bb |= load_le64(in) << bc;
          in += (63 - bc) >> 3;
          bc |= 56;
        } else {
          save();
          if (auto r = refill_slow(); !r) return r;
          restore();
        }
      }
      e = dtab[bb & ((1u << kDistRoot) - 1)];
      if (kind_of(e) == kSub) {
        bb >>= kDistRoot;
        bc -= kDistRoot;
        e = dtab[value_of(e) + (bb & ((1u << extra_of(e)) - 1))];
      }
      bb >>= bits_of(e);
      bc -= bits_of(e);
      std::size_t dist = value_of(e) + (bb & ((1u << extra_of(e)) - 1));
      bb >>= extra_of(e);
      bc -= extra_of(e);
      if (pad > bc) [[unlikely]]
        return truncated();
      if (kind_of(e) != kBase) [[unlikely]]
        return fail(zip_error("invalid distance symbol"));
      if (!wrapped && dist > wpos) [[unlikely]]
        return fail(zip_error("distance farther back than the output so far"));

      if (dist <= wpos && len < kWindow - wpos) [[likely]] {
        // Source and destination both inside the window as it stands.
        unsigned char* d = win + wpos;
        const unsigned char* s = d - dist;
        wpos += len;
        if (dist >= len) {
          std::memcpy(d, s, len);
        } else if (dist >= 8) {
          for (; len >= 8; len -= 8, d += 8, s += 8) std::memcpy(d, s, 8);
          for (; len > 0; --len) *d++ = *s++;
        } else if (dist == 1) {
          std::memset(d, *s, len);
        } else {
          for (; len > 0; --len) *d++ = *s++;
        }
      } else {
        save();
        if (auto r = copy_wrapping(dist, len); !r) return r;
        restore();
      }
    }
  }

  const Inflate64Input& input_;
  const Inflate64Sink& sink_;

  std::array<unsigned char, kInput> inbuf_;
  const unsigned char* in_ = inbuf_.data();
  const unsigned char* in_end_ = inbuf_.data();
  bool eof_ = false;

  // Input bits not yet used, least significant first; `pad_` of the top ones are zeros past the end of the input.
  std::uint64_t bitbuf_ = 0;
  unsigned bitcnt_ = 0;
  unsigned pad_ = 0;

  // The last 64 KiB of output; bytes [0, wpos_) have not been handed to the sink yet.
  std::array<unsigned char, kWindow> window_;
  std::size_t wpos_ = 0;
  std::uint64_t flushed_ = 0;

  std::array<std::uint32_t, kLitTable> lit_;
  std::array<std::uint32_t, kDistTable> dist_;
  std::array<std::uint32_t, kClenTable> clen_;
};

}  // namespace

Result<void> inflate64(const Inflate64Input& input, const Inflate64Sink& sink) {
  auto inflater = std::make_unique<Inflater>(input, sink);
  return inflater->run();
}

}  // namespace morva::zip
