// The archive check against a hostile central directory: one 256 MiB XZ entry (outside overrides/) named 32
// times against the same entry named once, each archive read through zip::Reader to its end.
// Prints both times (median of a few runs) and last "ratio: <32 names / once>".
#include <lzma.h>

#include <cstdio>
#include <string>

#include "../tests/util/zip_raw.hpp"
#include "bench_common.hpp"
#include "util/zip.hpp"

using namespace morva;

namespace {

// 256 MiB of zeros as one XZ stream, encoded chunk by chunk.
std::string xz_of_zeros(std::size_t total) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&s, 0, LZMA_CHECK_CRC32) != LZMA_OK) return {};
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  std::size_t fed = 0;
  for (;;) {
    if (s.avail_in == 0 && fed < total) {
      s.next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
      s.avail_in = zeros.size();
      fed += zeros.size();
    }
    s.next_out = reinterpret_cast<std::uint8_t*>(buf);
    s.avail_out = sizeof buf;
    lzma_ret rc = lzma_code(&s, fed < total || s.avail_in ? LZMA_RUN : LZMA_FINISH);
    out.append(buf, sizeof buf - s.avail_out);
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) {
      out.clear();
      break;
    }
  }
  lzma_end(&s);
  return out;
}

// Seconds to walk the archive's entries, or a negative number when it is refused.
double walk(const std::string& archive) {
  auto start = std::chrono::steady_clock::now();
  auto reader = zip::Reader::open_memory(archive);
  if (!reader) return -1;
  for (;;) {
    auto e = reader->next();
    if (!e) {
      std::fprintf(stderr, "refused: %s\n", e.error().message().c_str());
      return -1;
    }
    if (!*e) break;
  }
  return bench::seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::int_arg(argc, argv, "--runs", 3);
  constexpr std::size_t kSize = std::size_t{256} << 20;
  test::RawEntry entry{"data/big.bin", 95, xz_of_zeros(kSize), static_cast<std::uint32_t>(kSize), 0};
  const std::string once = test::aliased_zip(entry, 1), many = test::aliased_zip(entry, 32);
  std::printf("archives: %zu bytes named once, %zu bytes named 32 times\n", once.size(), many.size());
  std::vector<double> t_once, t_many;
  for (int i = 0; i < runs; ++i) {
    t_once.push_back(walk(once));
    t_many.push_back(walk(many));
  }
  const double a = bench::median(t_once), b = bench::median(t_many);
  if (a <= 0 || b <= 0) return 1;
  std::printf("named once: %.3f s\nnamed 32 times: %.3f s\n", a, b);
  std::printf("ratio: %.3f\n", b / a);
  return 0;
}
