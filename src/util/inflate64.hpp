// Deflate64 ("enhanced deflate", ZIP method 9) decoder: a 64 KiB window and nothing more.
#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

#include "util/error.hpp"

namespace morva::zip {

// Fills `buf` with up to `n` bytes of compressed input and returns the count; 0 means the input has ended.
using Inflate64Input = std::function<Result<std::size_t>(char* buf, std::size_t n)>;
// Takes the next piece of decoded output; an error stops the decoding and is returned.
using Inflate64Sink = std::function<Result<void>(std::string_view)>;

// Decodes one Deflate64 stream, pulling input as it needs it and pushing output in pieces of at most 64 KiB,
// until the final block ends. Input is pulled in pieces of up to 32 KiB, so bytes after the final block may be
// pulled; they are not used. Memory is the 64 KiB window, the input buffer and small tables, whatever the input.
// Damaged or truncated input is a `Zip` error ("deflate64: ..."); an error of `input` or `sink` stops the
// decoding and is returned as it is.
Result<void> inflate64(const Inflate64Input& input, const Inflate64Sink& sink);

}  // namespace morva::zip
