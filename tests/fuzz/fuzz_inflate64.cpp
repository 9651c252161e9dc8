// The Deflate64 decoder alone: any input ends in its output or a Zip error, with output pieces of at most
// 64 KiB, and the same output whatever the size of the input pieces.
#include <algorithm>
#include <cstring>
#include <functional>

#include "fuzz_common.hpp"
#include "util/inflate64.hpp"

using namespace morva;

namespace {

constexpr std::uint64_t kOutputCap = 1 << 20;  // output past this stops the decoding through the sink

struct Outcome {
  Result<void> result;
  std::uint64_t total = 0;
  std::size_t digest = 0;
};

Outcome decode(std::string_view stream, std::size_t chunk, const LauncherError& stop) {
  Outcome o;
  std::size_t pos = 0;
  o.result = zip::inflate64(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        n = std::min({n, chunk, stream.size() - pos});
        std::memcpy(buf, stream.data() + pos, n);
        pos += n;
        return n;
      },
      [&](std::string_view piece) -> Result<void> {
        FUZZ_CHECK(!piece.empty() && piece.size() <= 64 * 1024);
        o.total += piece.size();
        o.digest = o.digest * 31 + std::hash<std::string_view>{}(piece);
        if (o.total > kOutputCap) return fail(stop);
        return {};
      });
  if (!o.result) FUZZ_CHECK(o.result.error().kind() == ErrorKind::Zip || o.result.error() == stop);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the input pieces, so that reads end anywhere in the stream.
  std::size_t chunk = 1 + std::size_t{data[0]} * 67;
  auto stream = fuzz::text_of(data + 1, size - 1);
  const auto stop = LauncherError::other("output cap");
  auto a = decode(stream, chunk, stop);
  auto b = decode(stream, 1 << 16, stop);
  FUZZ_CHECK(a.result == b.result && a.total == b.total && a.digest == b.digest);
  return 0;
}
