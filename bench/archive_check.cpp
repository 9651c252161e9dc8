// Walking the entries of an archive of 4,096 stored entries whose local headers each carry 64 KiB of extra fields
// (256 MiB in all) against reading its bytes once with SHA-1 (as sha1sum does): zip::Reader::open_file and next()
// over every entry, and the same reading every entry's content. The archive is written to a temporary file first;
// each figure is the median of a few runs. Prints the times and last "ratio: <the larger of the two>".
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "../tests/util/zip_raw.hpp"
#include "bench_common.hpp"
#include "util/zip.hpp"

using namespace morva;

namespace {

constexpr std::size_t kEntries = 4096;

// Seconds to SHA-1 the file, read in 1 MiB pieces.
double sha1_of_file(const bench::fs::path& path) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  std::ifstream in(path, std::ios::binary);
  std::string buf(1 << 20, '\0');
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(in.gcount()));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &n);
  return bench::seconds_since(start);
}

// Seconds to open the archive and visit every entry (reading each when `read`), or a negative number on an error.
double walk(const bench::fs::path& path, bool read) {
  const auto start = std::chrono::steady_clock::now();
  auto reader = zip::Reader::open_file(path);
  if (!reader) {
    std::fprintf(stderr, "refused: %s\n", reader.error().message().c_str());
    return -1;
  }
  std::size_t n = 0;
  for (;; ++n) {
    auto e = reader->next();
    if (!e) {
      std::fprintf(stderr, "refused: %s\n", e.error().message().c_str());
      return -1;
    }
    if (!*e) break;
    if (read) {
      auto data = reader->read_all();
      if (!data) {
        std::fprintf(stderr, "refused: %s\n", data.error().message().c_str());
        return -1;
      }
    }
  }
  if (n != kEntries) return -1;
  return bench::seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::int_arg(argc, argv, "--runs", 5);
  const bench::fs::path path =
      bench::fs::temp_directory_path() / fmt::format("morva-bench-archive-{}.zip", ::getpid());
  const std::uint64_t size = test::write_extra_field_archive(path, kEntries);
  std::vector<double> t_sha1, t_walk, t_read;
  for (int i = 0; i < runs; ++i) {
    t_sha1.push_back(sha1_of_file(path));
    t_walk.push_back(walk(path, false));
    t_read.push_back(walk(path, true));
  }
  bench::fs::remove(path);
  const double sha1 = bench::median(t_sha1), walked = bench::median(t_walk), read = bench::median(t_read);
  if (sha1 <= 0 || walked <= 0 || read <= 0) return 1;
  std::printf("archive: %zu entries, 64 KiB local extra fields each, %llu bytes\n", kEntries,
              static_cast<unsigned long long>(size));
  std::printf("reading its bytes once with SHA-1: %.3f s\n", sha1);
  std::printf("walking the entries with next(): %.3f s, ratio %.3f\n", walked, walked / sha1);
  std::printf("walking and reading every entry: %.3f s, ratio %.3f\n", read, read / sha1);
  std::printf("ratio: %.3f\n", std::max(walked, read) / sha1);
  return 0;
}
