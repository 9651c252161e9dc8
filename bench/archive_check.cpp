// The archive check against hostile central directories, each against the same entry named once: one 256 MiB XZ
// entry named 32 times with equal sizes and with sizes of their own, and a stream of empty XZ blocks whose
// dictionary switches between 48 MiB and 4 KiB (it unpacks to nothing) named 64 times with sizes of their own.
// Each archive is walked with zip::Reader::next() only: the check runs before the first entry is handed out, and
// no entry is read. Prints the times (median of a few runs) and last "ratio: <the largest of the three>".
#include <lzma.h>

#include <algorithm>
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

// An XZ stream of `blocks` empty blocks, the dictionary of each LZMA2 filter 48 MiB and 4 KiB by turns.
std::string xz_of_empty_blocks(std::size_t blocks) {
  std::string out = test::xz_stream_header();
  lzma_index* index = lzma_index_init(nullptr);
  for (std::size_t i = 0; i < blocks; ++i) {
    test::Lzma2Block b;
    b.opt.dict_size = i % 2 ? 4u << 10 : 48u << 20;
    b.block.compressed_size = LZMA_VLI_UNKNOWN;
    b.block.uncompressed_size = LZMA_VLI_UNKNOWN;
    if (lzma_block_header_size(&b.block) != LZMA_OK) return {};
    std::string h(b.block.header_size, '\0');
    if (lzma_block_header_encode(&b.block, reinterpret_cast<std::uint8_t*>(h.data())) != LZMA_OK) return {};
    out += h;
    out += std::string(1, '\0');  // LZMA2: end of data
    out += std::string(3, '\0');  // block padding
    out += std::string(4, '\0');  // CRC32 of nothing
    if (lzma_index_append(index, nullptr, h.size() + 1 + 4, 0) != LZMA_OK) return {};
  }
  std::string idx(lzma_index_size(index), '\0');
  std::size_t pos = 0;
  if (lzma_index_buffer_encode(index, reinterpret_cast<std::uint8_t*>(idx.data()), &pos, idx.size()) != LZMA_OK)
    return {};
  out += idx;
  lzma_stream_flags footer{};
  footer.version = 0;
  footer.check = LZMA_CHECK_CRC32;
  footer.backward_size = lzma_index_size(index);
  std::string f(LZMA_STREAM_HEADER_SIZE, '\0');
  if (lzma_stream_footer_encode(&footer, reinterpret_cast<std::uint8_t*>(f.data())) != LZMA_OK) return {};
  lzma_index_end(index, nullptr);
  return out + f;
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


// The median seconds of walking `many` against `once`; false when either is refused.
bool compare(const char* what, const std::string& once, const std::string& many, int runs, double& ratio) {
  std::vector<double> t_once, t_many;
  for (int i = 0; i < runs; ++i) {
    t_once.push_back(walk(once));
    t_many.push_back(walk(many));
  }
  const double a = bench::median(t_once), b = bench::median(t_many);
  if (a <= 0 || b <= 0) return false;
  ratio = b / a;
  std::printf("%s: %zu bytes named once %.3f s, %zu bytes %.3f s, ratio %.3f\n", what, once.size(), a, many.size(), b,
              ratio);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::int_arg(argc, argv, "--runs", 3);
  constexpr std::size_t kSize = std::size_t{256} << 20;
  test::RawEntry big{"data/big.bin", 95, xz_of_zeros(kSize), static_cast<std::uint32_t>(kSize), 0};
  test::RawEntry empty{"data/empty.bin", 95, xz_of_empty_blocks(2000), 0, 0};
  double equal = 0, sized = 0, blocks = 0;
  if (!compare("256 MiB XZ, 32 names, equal sizes", test::aliased_zip(big, 1), test::aliased_zip(big, 32), runs,
               equal) ||
      !compare("256 MiB XZ, 32 names, sizes of their own", test::aliased_zip(big, 1), test::aliased_zip(big, 32, true),
               runs, sized) ||
      !compare("empty XZ blocks, 64 names, sizes of their own", test::aliased_zip(empty, 1),
               test::aliased_zip(empty, 64, true), runs, blocks))
    return 1;
  std::printf("ratio: %.3f\n", std::max({equal, sized, blocks}));
  return 0;
}
