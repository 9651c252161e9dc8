// Decoding a 64 MiB entry that 7-Zip wrote with Deflate64 (zip::inflate64) against zlib's raw inflate of the same
// data that 7-Zip wrote with Deflate, both from memory into 64 KiB pieces. The data is three quarters text and one
// quarter random bytes, in 256 KiB runs. Each figure is the median of five runs. Prints the times and last
// "ratio: <Deflate64 time / zlib time>".
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "util/inflate64.hpp"

using namespace morva;

namespace {

// Packs the same data once per method with 7zz, cuts the raw compressed stream out of each archive
// and times both decoders on those streams in memory. ours and zlib_inflate share one contract:
// they return the CRC-32 of the output, or the CRC's start value when `crc` is off, and -1 on
// failure. main first runs both with the CRC against the checksum of the source data, so the timed
// runs can leave it out and measure decoding alone.
constexpr std::size_t kSize = 64u << 20;

// The fixed seed makes the data the same on every run. Each round picks random bytes with a chance
// of one in four and words otherwise.
std::string make_data() {
  static const char* words[] = {"public", "class",  "void",    "return", "import", "minecraft", "block",  "item",
                                "render", "entity", "texture", "model",  "json",   "\"name\":",  "{",      "}",
                                "final",  "static", "int",     "world",  "server", "client",    "\n    "};
  std::mt19937_64 rng(42);
  std::string s;
  s.reserve(kSize);
  while (s.size() < kSize) {
    std::size_t run = std::min<std::size_t>(256 * 1024, kSize - s.size());
    if (rng() % 4 == 0) {
      for (std::size_t i = 0; i < run; ++i) s.push_back(static_cast<char>(rng()));
    } else {
      for (std::size_t end = s.size() + run; s.size() < end;) {
        s += words[rng() % std::size(words)];
        s.push_back(' ');
      }
      // The last word may overshoot the run, which only lengthens it; what goes past kSize is cut,
      // so the result is exactly kSize bytes.
      s.resize(std::min(s.size(), kSize));
    }
  }
  return s;
}

// The raw data of the first entry of a ZIP archive written by 7zz, and its method.
std::string first_entry(const std::string& zip, unsigned& method) {
  // ZIP fields are little-endian. The cast to uint8_t keeps bytes from 0x80 up from being
  // sign-extended into the upper bits.
  auto u16 = [&](std::size_t at) { return unsigned(std::uint8_t(zip[at])) | unsigned(std::uint8_t(zip[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | std::uint32_t(u16(at + 2)) << 16; };
  method = u16(8);
  // The local header has 30 fixed bytes, then the name (length at 26) and the extra field (length
  // at 28). With the name "data" and no extra field, the stream starts at 34. The compressed size
  // at 18 must be filled in here, not left to a data descriptor after the entry.
  return zip.substr(30 + u16(26) + u16(28), u32(18));
}

std::string read_all(const bench::fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Decodes with zip::inflate64; the CRC-32 of the output, or -1 on an error.
long long ours(const std::string& stream, bool crc) {
  std::size_t pos = 0;
  uLong sum = crc32(0, nullptr, 0);
  auto r = zip::inflate64(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        // Near the end the source hands out fewer bytes than asked for, and 0 once the stream is
        // used up.
        n = std::min(n, stream.size() - pos);
        std::memcpy(buf, stream.data() + pos, n);
        pos += n;
        return n;
      },
      [&](std::string_view piece) -> Result<void> {
        if (crc) sum = crc32(sum, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        return {};
      });
  if (!r) std::fprintf(stderr, "inflate64: %s\n", r.error().detail().c_str());
  // A CRC-32 fits in 32 bits, so as a long long it is never negative and can't be confused with
  // -1.
  return r ? static_cast<long long>(sum) : -1;
}

long long zlib_inflate(const std::string& stream, bool crc) {
  z_stream z{};
  // Negative window bits select raw Deflate with a 32 KiB window, without zlib header or trailer,
  // which is how ZIP stores it.
  if (inflateInit2(&z, -15) != Z_OK) return -1;
  std::vector<unsigned char> out(64 * 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  uLong sum = crc32(0, nullptr, 0);
  int rc = Z_OK;
  // All input is supplied up front, so a truncated stream makes inflate return Z_BUF_ERROR once it
  // can't go on; the loop ends and the result is -1.
  while (rc == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (crc) sum = crc32(sum, out.data(), static_cast<uInt>(out.size() - z.avail_out));
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? static_cast<long long>(sum) : -1;
}

}  // namespace

int main() {
  if (bench::run("command -v 7zz >/dev/null") != 0) {
    std::fprintf(stderr, "7zz is needed (Debian package 7zip)\n");
    return 1;
  }
  auto work = bench::work_dir("inflate64");
  const std::string data = make_data();
  {
    std::ofstream(work / "data", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::string streams[2];
  const char* methods[2] = {"Deflate64", "Deflate"};
  // The ZIP method numbers: 9 is Deflate64 and 8 is Deflate.
  const unsigned numbers[2] = {9, 8};
  for (int i = 0; i < 2; ++i) {
    auto cmd = fmt::format("cd '{}' && 7zz a -tzip -mm={} {}.zip data >/dev/null", work.string(), methods[i],
                           methods[i]);
    unsigned method = 0;
    // first_entry runs only if the command succeeded, because || stops at the first true operand.
    // The comma operator then stores the stream before the method is compared.
    if (bench::run(cmd) != 0 ||
        (streams[i] = first_entry(read_all(work / (std::string(methods[i]) + ".zip")), method), method != numbers[i])) {
      std::fprintf(stderr, "7zz did not write a %s entry\n", methods[i]);
      return 1;
    }
  }
  bench::fs::remove_all(work);

  const long long expected = static_cast<long long>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                          static_cast<uInt>(data.size())));
  if (ours(streams[0], true) != expected || zlib_inflate(streams[1], true) != expected) {
    std::fprintf(stderr, "decoded data differs\n");
    return 1;
  }
  std::vector<double> t_ours, t_zlib;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    ours(streams[0], false);
    t_ours.push_back(bench::seconds_since(start));
    start = std::chrono::steady_clock::now();
    zlib_inflate(streams[1], false);
    t_zlib.push_back(bench::seconds_since(start));
  }
  const double a = bench::median(t_ours), b = bench::median(t_zlib);
  std::printf("Deflate64 (zip::inflate64): %zu -> %zu bytes, %.3f s (%.0f MiB/s)\n", streams[0].size(), data.size(), a,
              data.size() / a / (1 << 20));
  std::printf("Deflate (zlib inflate):     %zu -> %zu bytes, %.3f s (%.0f MiB/s)\n", streams[1].size(), data.size(), b,
              data.size() / b / (1 << 20));
  std::printf("ratio: %.3f\n", a / b);
  return 0;
}
