/*
 * Looks up request paths in a sorted table of Brotli-compressed files and returns the unpacked
 * bytes with a content type. resolve_page_file tries several candidate paths through
 * read_page_file and labels the first that works with content_type_for. An entry that fails to
 * decompress counts as absent, so the search moves on.
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace morva::shell {

std::optional<std::string> read_page_file(std::span<const EmbeddedFile> table, std::string_view path) {
  // Binary search, which relies on the table being sorted by path in byte order. It finds the
  // first entry not less than `path`, so equality is tested separately.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
  if (it == table.end() || std::string_view(it->path) != path) return std::nullopt;
  std::string plain(it->plain_size, '\0');
  // Goes in as the room available and comes back as the number of bytes written.
  std::size_t size = plain.size();
  auto r = BrotliDecoderDecompress(it->size, it->data, &size, reinterpret_cast<std::uint8_t*>(plain.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != it->plain_size) return std::nullopt;
  return plain;
}

namespace {
PageFaultHook page_fault_hook = nullptr;
}  // namespace

void set_page_fault_hook(PageFaultHook hook) { page_fault_hook = hook; }

std::optional<PageFile> resolve_page_file(std::span<const EmbeddedFile> table, std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (page_fault_hook && page_fault_hook(p)) return std::nullopt;
  // For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html" and "/index.html";
  // for "/docs/" no second slash is added.
  std::string dir = p.back() == '/' ? p : p + "/";
  const std::array<std::string, 4> candidates = {p, p + ".html", dir + "index.html", "/index.html"};
  for (const auto& c : candidates) {
    if (auto bytes = read_page_file(table, c)) return PageFile{c, std::move(*bytes), std::string(content_type_for(c))};
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},      {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".mp3", "audio/mpeg"},       {".ogg", "audio/ogg"},         {".wav", "audio/wav"},
      {".mp4", "video/mp4"},        {".webm", "video/webm"},       {".glb", "model/gltf-binary"},
      {".gltf", "model/gltf+json"},
  };
  // Only the last segment counts, so "/v1.2/readme" has no extension, while "/a/APP.JS" is looked
  // up as ".js".
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

}  // namespace morva::shell
