// The page's files embedded in the executable: Brotli-compressed at build time, decompressed per request.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morva::shell {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-abc.js"
  const unsigned char* data;
  std::size_t size;        // compressed
  std::size_t plain_size;  // after decompression
};

// The table written by the build (sorted by path).
std::span<const EmbeddedFile> embedded_page_files();

// A file ready to be served.
struct PageFile {
  std::string path;  // the table entry that was found
  std::string bytes;
  std::string content_type;
};

// The plain bytes of one table entry; nullopt when the path is not in the table or its bytes do not
// decompress to the recorded size.
std::optional<std::string> read_page_file(std::span<const EmbeddedFile> table, std::string_view path);

// The file served for a requested path: the path itself, then the path + ".html", the path + "/index.html",
// and finally "index.html". nullopt only when even "index.html" is missing.
std::optional<PageFile> resolve_page_file(std::span<const EmbeddedFile> table, std::string_view path);

// Test build only: a requested path for which the hook returns true is answered as missing, as a request that
// failed. The shipped launcher sets none.
using PageFaultHook = bool (*)(std::string_view path);
void set_page_fault_hook(PageFaultHook hook);

// Content type by the file's extension ("text/html", "text/javascript", ...; "application/octet-stream" when
// unknown).
std::string_view content_type_for(std::string_view path);

}  // namespace morva::shell
