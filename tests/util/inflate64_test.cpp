/*
 * Builds Deflate64 streams bit by bit and checks that inflate64 turns them into the expected bytes
 * or the expected error. BitWriter packs the bits, the block helpers write headers and symbols
 * through it, and Code derives canonical codes from code lengths so that a block's header and data
 * agree. decode() then feeds a finished stream in pieces of a chosen size and gathers the output.
 * The streams of hand_built_streams() serve the tests for decoding, truncation and error passing;
 * the last test gets its streams from the 7zz program instead.
 */
#include "util/inflate64.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace morva::zip {
namespace {

constexpr std::size_t kWindow = 64 * 1024;
constexpr const char* kTruncated = "deflate64: input ends before the final block";

struct Decoded {
  Result<void> result;
  std::string out;
  std::size_t largest = 0;  // the largest output piece
};

// Decodes `stream` fed in pieces of at most `chunk` bytes.
Decoded decode(std::string_view stream, std::size_t chunk = 1 << 16) {
  Decoded d;
  std::size_t pos = 0;
  d.result = inflate64(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        // Once the stream is used up this gives 0, which is how inflate64 learns that the input
        // has ended.
        n = std::min({n, chunk, stream.size() - pos});
        std::memcpy(buf, stream.data() + pos, n);
        pos += n;
        return n;
      },
      [&](std::string_view piece) -> Result<void> {
        d.out += piece;
        d.largest = std::max(d.largest, piece.size());
        return {};
      });
  return d;
}

std::string error_of(const Decoded& d) {
  // A stream that decodes when it should not yields this text, so the caller's comparison fails
  // with a readable message.
  if (d.result) return "(no error)";
  EXPECT_EQ(d.result.error().kind(), ErrorKind::Zip);
  return d.result.error().detail();
}

// Deflate's bit order: fields least significant bit first, Huffman codes most significant bit first.
class BitWriter {
 public:
  // The two writers differ in bit order alone: bits(6, 3) puts 0, 1, 1 while code(6, 3) puts 1, 1,
  // 0.
  BitWriter& bits(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) put((v >> i) & 1);
    return *this;
  }
  BitWriter& code(std::uint32_t c, unsigned n) {
    for (unsigned i = n; i-- > 0;) put((c >> i) & 1);
    return *this;
  }
  // Fills the current byte with zero bits first, so the data starts on a byte boundary; finish()
  // uses this with no data to close the last byte.
  BitWriter& bytes(std::string_view s) {
    while (used_ != 0) put(0);
    out_ += s;
    return *this;
  }
  std::string finish() { return bytes("").out_; }

 private:
  // Bits fill a byte from bit 0 upwards. used_ counts the bits taken in the last byte, and 0 means
  // that the next bit opens a new one.
  void put(unsigned bit) {
    if (used_ == 0) out_.push_back(0);
    out_.back() = static_cast<char>(out_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string out_;
  unsigned used_ = 0;
};

// LEN has 16 bits, so `data` may hold at most 65535 bytes; longer data must be split over several
// blocks. NLEN is the complement of LEN (5 gives 0xFFFA), and a nonzero `nlen_xor` flips bits in
// it to break the match.
void stored(BitWriter& w, bool final, std::string_view data, std::uint32_t nlen_xor = 0) {
  w.bits(final, 1).bits(0, 2).bytes("");
  w.bits(data.size(), 16).bits((~data.size() & 0xFFFF) ^ nlen_xor, 16).bytes(data);
}

void fixed_header(BitWriter& w, bool final) { w.bits(final, 1).bits(1, 2); }

// Symbols of the fixed Huffman code.
void fixed_lit(BitWriter& w, unsigned sym) {
  // The four ranges have their own first code and width: 'a' (97) becomes 0x91 in 8 bits, 256
  // becomes 0 in 7 bits, and 285 becomes 0xC5 in 8 bits.
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + sym - 280, 8);
}
void fixed_dist(BitWriter& w, unsigned sym) { w.code(sym, 5); }

// A Huffman code with canonical codes for its lengths.
struct Code {
  // Must stay declared before `codes`: members are initialised in this order, and `codes` takes
  // its size from the filled `lens`.
  std::vector<std::uint8_t> lens;
  std::vector<std::uint32_t> codes;
  explicit Code(std::vector<std::uint8_t> l) : lens(std::move(l)), codes(lens.size()) {
    std::array<std::uint32_t, 17> count{}, next{};
    for (auto n : lens) ++count[n];
    // Symbols of length 0 have no code; counting them would shift the first code of the lengths
    // that follow.
    count[0] = 0;
    std::uint32_t c = 0;
    // next[b] is the first code of length b. With thirteen lengths of 4 and six of 5, as in kClen,
    // the 4-bit codes are 0 to 12 and the 5-bit codes start at (0 + 13) << 1 = 26, ending at 31.
    for (unsigned b = 1; b <= 16; ++b) next[b] = c = (c + count[b - 1]) << 1;
    for (std::size_t s = 0; s < lens.size(); ++s)
      if (lens[s]) codes[s] = next[lens[s]]++;
  }
  // A symbol of length 0 writes no bits at all, so a body must use symbols that have a length.
  void put(BitWriter& w, unsigned sym) const { w.code(codes[sym], lens[sym]); }
};

// The code length code of the dynamic headers below: symbols 0-12 of 4 bits, 13-18 of 5 bits.
const Code kClen({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5});
// The format sends the lengths of the code length code in this order, while `clen` is indexed by
// symbol.
constexpr std::array<unsigned, 19> kClenOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header up to the code lengths; `clen` gives the code length code's lengths.
void dynamic_header(BitWriter& w, bool final, unsigned nlit, unsigned ndist,
                    const std::vector<std::uint8_t>& clen = kClen.lens) {
  // The counts are sent less their minimum, so `nlit` must be at least 257 and `ndist` at least 1.
  // All 19 code length code lengths are sent, even trailing zeros.
  w.bits(final, 1).bits(2, 2).bits(nlit - 257, 5).bits(ndist - 1, 5).bits(19 - 4, 4);
  for (unsigned s : kClenOrder) w.bits(clen[s], 3);
}

// Code lengths, one symbol each.
void send_lengths(BitWriter& w, const std::vector<std::uint8_t>& lens) {
  // Lengths must stay at 15 or below, because symbols 16 to 18 of this code mean repeats.
  for (auto l : lens) kClen.put(w, l);
}

// Code length symbols; for 16, 17 and 18 the second number is the repeat count.
struct LenOp {
  unsigned sym;
  unsigned count = 0;
};
// 16 repeats the previous length 3 to 6 times, 17 stands for 3 to 10 zeros and 18 for 11 to 138
// zeros. Other symbols are lengths themselves and leave `count` unused.
void send_ops(BitWriter& w, std::initializer_list<LenOp> ops) {
  for (auto [sym, count] : ops) {
    kClen.put(w, sym);
    if (sym == 16) w.bits(count - 3, 2);
    if (sym == 17) w.bits(count - 3, 3);
    if (sym == 18) w.bits(count - 11, 7);
  }
}

// A dynamic block with the given codes whose data is `body`.
template <class Body>
std::string dynamic_block(const std::vector<std::uint8_t>& lit, const std::vector<std::uint8_t>& dist, Body body) {
  // The same length vectors go into the header and into the Code objects given to `body`, so the
  // data is written with the codes the decoder will rebuild. The block is marked final, and `body`
  // has to write the end-of-block symbol itself.
  BitWriter w;
  dynamic_header(w, true, lit.size(), dist.size());
  send_lengths(w, lit);
  send_lengths(w, dist);
  body(w, Code(lit), Code(dist));
  return w.finish();
}

// Bytes without repeats of 3 or more at short range, so copies of them are recognisable.
std::string noise(std::size_t n, std::uint32_t seed) {
  // The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
  // run.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// What an LZ77 copy appends, byte by byte.
void copy(std::string& out, std::size_t dist, std::size_t len) {
  // Going one byte at a time lets a copy read bytes it has just written when `len` is greater than
  // `dist`: "ab" with distance 2 and length 5 becomes "abababa".
  for (std::size_t i = 0; i < len; ++i) out.push_back(out[out.size() - dist]);
}

struct Valid {
  std::string name;
  std::string stream;
  std::string expected;
};

// The order matters: PassesSinkAndInputErrorsThrough picks the stream with length code 285 by its
// index, 4.
std::vector<Valid> hand_built_streams() {
  std::vector<Valid> v;
  {
    BitWriter w;
    stored(w, true, "hello");
    v.push_back({"stored block", w.finish(), "hello"});
  }
  {
    BitWriter w;
    stored(w, true, "");
    v.push_back({"empty stored block", w.finish(), ""});
  }
  {
    BitWriter w;
    fixed_header(w, true);
    fixed_lit(w, 256);
    v.push_back({"empty fixed block", w.finish(), ""});
  }
  {
    // Stored, then fixed: literals and an overlapping copy.
    BitWriter w;
    stored(w, false, "abc");
    fixed_header(w, true);
    for (char c : std::string("xyz")) fixed_lit(w, static_cast<unsigned char>(c));
    fixed_lit(w, 264);  // length 10
    fixed_dist(w, 2);   // distance 3
    fixed_lit(w, 256);
    std::string expected = "abcxyz";
    // The source is "xyz", repeated to "xyzxyzxyzx", so the output has 16 bytes.
    copy(expected, 3, 10);
    v.push_back({"stored then fixed block", w.finish(), expected});
  }
  {
    // Length code 285: 3 plus 16 extra bits, up to 65538, longer than the window.
    BitWriter w;
    fixed_header(w, true);
    fixed_lit(w, 'a');
    fixed_lit(w, 285);
    // 3 + 65535 gives 65538 bytes from one symbol, so the decoder has to hand over output in the
    // middle of a copy to keep its pieces within the window.
    w.bits(0xFFFF, 16);
    fixed_dist(w, 0);
    fixed_lit(w, 'b');
    fixed_lit(w, 285);
    w.bits(1000 - 3, 16);
    fixed_dist(w, 1);  // distance 2
    fixed_lit(w, 256);
    std::string expected = "a" + std::string(65538, 'a') + "b";
    copy(expected, 2, 1000);
    v.push_back({"length code 285 with 16 extra bits", w.finish(), expected});
  }
  {
    // Distance codes 30 (32769 + 14 bits) and 31 (49153 + 14 bits), up to 65536 back.
    std::string data = noise(70000, 1);
    BitWriter w;
    // 70000 bytes do not fit one stored block, so 65535 go here and the other 4465 into the next.
    stored(w, false, std::string_view(data).substr(0, 65535));
    stored(w, false, std::string_view(data).substr(65535));
    fixed_header(w, true);
    fixed_lit(w, 284);  // 227 + 5 bits
    w.bits(258 - 227, 5);
    fixed_dist(w, 30);
    w.bits(100, 14);
    fixed_lit(w, 264);
    fixed_dist(w, 31);
    w.bits(0, 14);
    fixed_lit(w, 285);
    w.bits(5000 - 3, 16);
    fixed_dist(w, 31);
    // 49153 + 16383 = 65536, the greatest distance, as far back as the window reaches. The copy
    // starts at offset 70268 - 65536 = 4732, inside the noise, so a distance wrong by a little
    // would show in the output.
    w.bits(0x3FFF, 14);
    fixed_lit(w, 256);
    std::string expected = data;
    copy(expected, 32769 + 100, 258);
    copy(expected, 49153, 10);
    copy(expected, 65536, 5000);
    v.push_back({"distance codes 30 and 31", w.finish(), expected});
  }
  {
    // One distance code of one bit: an incomplete code that is allowed.
    std::vector<std::uint8_t> lit(258, 0), dist(1, 1);
    // Four codes of 2 bits fill the code exactly; in symbol order 'a', 'b', 256 and 257 get 0, 1,
    // 2 and 3.
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    auto stream = dynamic_block(lit, dist, [](BitWriter& w, const Code& l, const Code& d) {
      for (unsigned s : {'a', 'b'}) l.put(w, s);
      l.put(w, 257);  // length 3
      d.put(w, 0);    // distance 1
      l.put(w, 256);
    });
    v.push_back({"dynamic block with one distance code", stream, "abbbb"});
  }
  {
    // A block of nothing: the end-of-block code alone, of one bit, and no distance code (zlib reads this too).
    std::vector<std::uint8_t> lit(257, 0), dist(1, 0);
    lit[256] = 1;
    auto stream = dynamic_block(lit, dist, [](BitWriter& w, const Code& l, const Code&) { l.put(w, 256); });
    v.push_back({"dynamic block with the end-of-block code alone", stream, ""});
  }
  {
    // Repeat codes, one of them running from the literal/length lengths into the distance lengths; 50,000
    // literals, then copies with distance code 30.
    std::vector<std::uint8_t> lit(286, 0), dist(32, 0);
    for (unsigned c = 'a'; c <= 'd'; ++c) lit[c] = 3;
    // Six codes of 3 bits and one of 2 bits fill the code: 6/8 + 1/4 = 1.
    lit[256] = lit[257] = 3, lit[284] = 2;
    dist[30] = dist[31] = 1;
    BitWriter w;
    dynamic_header(w, true, 286, 32);
    // The lengths must add up to 286 + 32 = 318. After symbol 284 there are 285 of them, so the
    // run of 31 zeros covers symbol 285 and distance codes 0 to 29, and the last two ones belong
    // to 30 and 31.
    send_ops(w, {{18, 97}, {3}, {16, 3}, {18, 138}, {18, 17}, {3}, {3}, {18, 26}, {2}, {18, 31}, {1}, {1}});
    Code l(lit), d(dist);
    std::mt19937 rng(7);
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
      unsigned c = 'a' + rng() % 4;
      l.put(w, c);
      expected.push_back(static_cast<char>(c));
    }
    l.put(w, 284), w.bits(258 - 227, 5), d.put(w, 30), w.bits(5, 14);
    l.put(w, 257), d.put(w, 31), w.bits(0, 14);
    l.put(w, 256);
    copy(expected, 32774, 258);
    copy(expected, 49153, 3);
    v.push_back({"dynamic block with repeat codes", w.finish(), expected});
  }
  return v;
}

TEST(Inflate64, DecodesHandBuiltStreamsInAnyInputPieces) {
  for (const auto& c : hand_built_streams()) {
    // Pieces of 1 and 3 bytes make codes, extra bits and stored block headers straddle two reads.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{1} << 16}) {
      auto d = decode(c.stream, chunk);
      ASSERT_TRUE(d.result) << c.name << " / " << chunk << ": " << d.result.error().detail();
      EXPECT_TRUE(d.out == c.expected) << c.name << " / " << chunk << ": " << d.out.size() << " bytes, expected "
                                       << c.expected.size();
      EXPECT_LE(d.largest, kWindow) << c.name;
    }
    // What follows the final block is not read.
    auto d = decode(c.stream + "trailing bytes");
    EXPECT_TRUE(d.result && d.out == c.expected) << c.name;
  }
}

TEST(Inflate64, EveryCutBeforeTheEndIsTruncated) {
  for (const auto& c : hand_built_streams()) {
    // Streams shorter than 600 bytes are cut at each byte; longer ones at about 300 places, which
    // keeps the run time bounded.
    std::size_t step = std::max<std::size_t>(1, c.stream.size() / 300);
    for (std::size_t cut = 0; cut < c.stream.size(); cut += step) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 16}) {
        EXPECT_EQ(error_of(decode(c.stream.substr(0, cut), chunk)), kTruncated) << c.name << " cut at " << cut;
      }
    }
    // The steps above may jump over the last byte. It holds at least one bit that the stream
    // needs, since finish() pads only a byte already begun.
    EXPECT_EQ(error_of(decode(c.stream.substr(0, c.stream.size() - 1))), kTruncated) << c.name;
  }
}

TEST(Inflate64, RefusesDamagedStreams) {
  struct Case {
    std::string name;
    std::string stream;
    std::string error;
  };
  std::vector<Case> cases;
  // `build` runs at once, so the builders may capture loop variables by reference.
  auto add = [&](std::string name, std::string error, auto build) {
    BitWriter w;
    build(w);
    cases.push_back({std::move(name), w.finish(), "deflate64: " + std::move(error)});
  };
  add("block type 3", "invalid block type 3", [](BitWriter& w) { w.bits(1, 1).bits(3, 2).bits(0, 13); });
  // The size 5 gives NLEN 0xFFFA, and the flipped bit makes it 0xFEFA.
  add("LEN and NLEN differ", "stored block LEN does not match NLEN",
      [](BitWriter& w) { stored(w, true, "hello", 0x0100); });
  add("distance 1 before any output", "distance farther back than the output so far", [](BitWriter& w) {
    fixed_header(w, true), fixed_lit(w, 257), fixed_dist(w, 0), fixed_lit(w, 256);
  });
  add("distance 2 after one byte", "distance farther back than the output so far", [](BitWriter& w) {
    fixed_header(w, true), fixed_lit(w, 'a'), fixed_lit(w, 257), fixed_dist(w, 1), fixed_lit(w, 256);
  });
  // 32769 + 16383 = 49152 lies within the 64 KiB window but before the first of the 40000 bytes,
  // so a check against the window size alone would miss it.
  add("distance 49152 after 40,000 bytes", "distance farther back than the output so far", [](BitWriter& w) {
    stored(w, false, noise(40000, 2));
    fixed_header(w, true), fixed_lit(w, 257), fixed_dist(w, 30), w.bits(0x3FFF, 14), fixed_lit(w, 256);
  });
  // The fixed code has bit patterns for these two symbols, but they stand for no length.
  for (unsigned sym : {286u, 287u}) {
    add(fmt::format("symbol {} in a fixed block", sym), "invalid literal/length symbol", [&](BitWriter& w) {
      fixed_header(w, true), fixed_lit(w, 'a'), fixed_lit(w, sym), fixed_dist(w, 0), fixed_lit(w, 256);
    });
  }
  add("oversubscribed code length code", "oversubscribed code length code", [](BitWriter& w) {
    // Nineteen codes of one bit, where just two fit.
    dynamic_header(w, true, 257, 1, std::vector<std::uint8_t>(19, 1));
    // Spare bits after the damaged part, here and below, keep the input from running out there,
    // which could be reported as truncation instead.
    w.bits(0, 32);
  });
  add("incomplete code length code", "incomplete code length code", [](BitWriter& w) {
    std::vector<std::uint8_t> clen(19, 0);
    // Two codes of 2 bits use half of the code space.
    clen[0] = clen[1] = 2;
    dynamic_header(w, true, 257, 1, clen);
    w.bits(0, 32);
  });
  struct Lengths {
    const char* name;
    std::vector<std::pair<unsigned, std::uint8_t>> lit, dist;
    const char* error;
  };
  for (const auto& c : std::vector<Lengths>{
           {"oversubscribed literal/length code", {{'a', 1}, {'b', 1}, {256, 1}}, {{0, 1}},
            "oversubscribed literal/length code"},
           {"incomplete literal/length code", {{'a', 2}, {256, 2}}, {{0, 1}}, "incomplete literal/length code"},
           {"oversubscribed distance code", {{'a', 1}, {256, 1}}, {{0, 1}, {1, 1}, {2, 1}},
            "oversubscribed distance code"},
           {"incomplete distance code", {{'a', 1}, {256, 1}}, {{0, 2}, {1, 2}}, "incomplete distance code"},
           {"no end-of-block code", {{'a', 1}, {'b', 1}}, {{0, 1}}, "no end-of-block code"},
       }) {
    add(c.name, c.error, [&](BitWriter& w) {
      // Symbols not listed keep length 0. In the case without an end-of-block code, 'a' and 'b'
      // fill the code, so the missing length of 256 is the sole fault.
      std::vector<std::uint8_t> lit(257, 0), dist(3, 0);
      for (auto [s, n] : c.lit) lit[s] = n;
      for (auto [s, n] : c.dist) dist[s] = n;
      dynamic_header(w, true, lit.size(), dist.size());
      send_lengths(w, lit);
      send_lengths(w, dist);
      w.bits(0, 32);
    });
  }
  add("repeat with no previous length", "code length repeat without a previous length", [](BitWriter& w) {
    dynamic_header(w, true, 257, 1);
    send_ops(w, {{16, 3}});
    w.bits(0, 32);
  });
  add("repeat past the last length", "code length repeat past the last length", [](BitWriter& w) {
    dynamic_header(w, true, 257, 2);
    // There are 257 + 2 = 259 lengths. 138 + 118 zeros and two ones make 258, so one place is left
    // for a repeat of 3.
    send_ops(w, {{18, 138}, {18, 118}, {1}, {1}, {16, 3}});
    w.bits(0, 32);
  });
  add("zeros past the last length", "code length repeat past the last length", [](BitWriter& w) {
    dynamic_header(w, true, 257, 2);
    // 1 + 138 + 121 = 260, one more than the 259 lengths announced.
    send_ops(w, {{1}, {18, 138}, {18, 121}});
    w.bits(0, 32);
  });
  add("unused half of a one-bit distance code", "invalid distance symbol", [](BitWriter& w) {
    std::vector<std::uint8_t> lit(258, 0), dist(1, 1);
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    dynamic_header(w, true, lit.size(), dist.size());
    send_lengths(w, lit);
    send_lengths(w, dist);
    Code l(lit);
    // The lone distance code is the bit 0, so the bit 1 matches no symbol. The 'a' before it makes
    // distance 1 reachable, which leaves the symbol as the cause of the error.
    l.put(w, 'a'), l.put(w, 257), w.code(1, 1), l.put(w, 256);
  });
  add("length in a block without distance codes", "invalid distance symbol", [](BitWriter& w) {
    std::vector<std::uint8_t> lit(258, 0), dist(1, 0);
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    dynamic_header(w, true, lit.size(), dist.size());
    send_lengths(w, lit);
    send_lengths(w, dist);
    Code l(lit);
    // A header without distance codes is accepted as such; the error comes when a length symbol
    // needs a distance.
    l.put(w, 'a'), l.put(w, 257), w.bits(0, 8), l.put(w, 256);
  });

  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 16}) {
      auto d = decode(c.stream, chunk);
      EXPECT_EQ(error_of(d), c.error) << c.name;
      EXPECT_LE(d.largest, kWindow) << c.name;
    }
  }
}

TEST(Inflate64, PassesSinkAndInputErrorsThrough) {
  auto streams = hand_built_streams();
  const auto& big = streams[4];  // 66,540 bytes of output: two pieces
  // Guards the index above: the output must exceed one window, or a sink call after the failure
  // could not be told from a stream that had ended.
  ASSERT_GT(big.expected.size(), kWindow);

  int calls = 0;
  auto r = inflate64(
      [&, pos = std::size_t{0}](char* buf, std::size_t n) mutable -> Result<std::size_t> {
        n = std::min(n, big.stream.size() - pos);
        std::memcpy(buf, big.stream.data() + pos, n);
        pos += n;
        return n;
      },
      [&](std::string_view) -> Result<void> {
        ++calls;
        return fail(LauncherError::io("disk full"));
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), LauncherError::io("disk full"));
  // A second call would mean that decoding went on after the sink had failed.
  EXPECT_EQ(calls, 1);

  // A failed read must come back as its own error and not as the truncation message.
  r = inflate64([](char*, std::size_t) -> Result<std::size_t> { return fail(LauncherError::io("read failed")); },
                [](std::string_view) -> Result<void> { return {}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), LauncherError::io("read failed"));
}

// Reads the raw data of the first entry of a ZIP archive from its local header.
std::string first_entry_stream(const std::string& zip, unsigned& method) {
  // ZIP fields are little-endian. The casts to uint8_t keep bytes from 0x80 up from being
  // sign-extended.
  auto u16 = [&](std::size_t at) { return unsigned(std::uint8_t(zip[at])) | unsigned(std::uint8_t(zip[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | std::uint32_t(u16(at + 2)) << 16; };
  if (zip.size() < 30 || zip.compare(0, 4, "PK\3\4") != 0) return {};
  method = u16(8);
  // The name and the extra field, with their lengths at 26 and 28, lie between the 30 fixed bytes
  // and the data.
  std::size_t start = 30 + u16(26) + u16(28);
  // This needs the compressed size in the local header itself, not in a data descriptor after the
  // data.
  return zip.substr(start, u32(18));
}

std::string text(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the",    "launcher", "reads", "an",      "archive", "of",    "mods",
                                "and",    "writes",   "each",  "entry",   "to",      "its",   "folder",
                                "window", "block",    "code",  "length",  "distance", "table", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % std::size(words)];
    s += ' ';
  }
  s.resize(n);
  return s;
}

// Streams written by 7-Zip's Deflate64 encoder, decoded byte for byte. The repeats at 40 and 60 KiB need
// distance codes 30 and 31 (zlib's inflate refuses these streams).
TEST(Inflate64, DecodesWhat7ZipWrites) {
  ASSERT_EQ(std::system("command -v 7zz >/dev/null"), 0) << "7zz is missing (scripts/deps.sh installs 7zip)";
  // 40 KiB is 40960, in the range of distance code 30 (32769 to 49152); 60 KiB is 61440, in that
  // of code 31 (49153 to 65536).
  std::string far_a = noise(40 * 1024, 2), far_b = noise(60 * 1024, 3);
  std::string far = far_a + far_a + far_b + far_b;
  std::string runs = std::string(300000, 'x') + std::string(70000, 'y');
  for (int i = 0; i < 50000; ++i) runs += "ab";
  struct File {
    const char* name;
    std::string data;
    int level;
  };
  std::vector<File> files = {
      {"far", far, 9},
      {"text", text(300000, 4), 5},
      {"runs", runs, 9},
      {"big", text(800000, 5) + noise(200000, 6) + far + runs + text(100000, 7), 9},
      {"big-fast", text(800000, 5) + noise(200000, 6) + far + runs, 1},
  };
  test::TempDir dir;
  for (const auto& f : files) {
    test::write_file(dir / f.name, f.data);
    auto cmd = fmt::format("cd '{}' && 7zz a -tzip -mm=Deflate64 -mx={} '{}.zip' '{}' >/dev/null", dir.path().string(),
                           f.level, f.name, f.name);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    unsigned method = 0;
    auto stream = first_entry_stream(test::read_file(dir / (std::string(f.name) + ".zip")), method);
    // Method 9 is Deflate64. With another method the data would be no test of inflate64.
    ASSERT_EQ(method, 9u) << f.name;
    auto d = decode(stream, 16 * 1024);
    ASSERT_TRUE(d.result) << f.name << ": " << d.result.error().detail();
    EXPECT_TRUE(d.out == f.data) << f.name << ": " << d.out.size() << " bytes, expected " << f.data.size();
    EXPECT_LE(d.largest, kWindow);
  }
  // Keeps one input above 1 MiB, many times the window, if the table is edited.
  EXPECT_GT(files[4].data.size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace morva::zip
