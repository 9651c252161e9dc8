// ZIP archives read through libarchive: entries in archive order, streamed or whole reads, size limits.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morva::zip {

namespace fs = std::filesystem;

// Bounds that keep a hostile archive from exhausting memory or disk. Going past one is a `Zip` error.
struct Limits {
  std::uint64_t max_archive_bytes = std::uint64_t{1} << 30;  // size of the archive itself
  std::uint64_t max_entries = 65536;                         // entries of any kind
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;    // unpacked bytes read through one reader
  std::uint64_t max_decoder_bytes = std::uint64_t{64} << 20; // memory one entry's decoder may reserve
};

enum class EntryType { File, Directory, Symlink, Other };

struct Entry {
  std::string name;  // as stored, byte for byte (may be absolute or hold ".." components)
  EntryType type = EntryType::File;
  std::uint64_t size = 0;  // as declared by the archive; reads are counted, not trusted to this
  bool encrypted = false;
};

// One forward pass over the entries of an archive.
class Reader {
 public:
  // `bytes` must outlive the reader.
  static Result<Reader> open_memory(std::string_view bytes, Limits limits = {});
  static Result<Reader> open_file(const fs::path& path, Limits limits = {});
  // Reads the open file `fd` from its start; `fd` must outlive the reader and is not closed by it.
  static Result<Reader> open_fd(int fd, Limits limits = {});

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The next entry, or none after the last one. More entries than the limit allows is a `Zip` error. Before
  // the first entry the whole archive is checked: an entry whose decoder would reserve more memory than
  // `max_decoder_bytes` (LZMA, XZ, Zstandard, PPMd headers) is a `Zip` error, whatever its name.
  Result<std::optional<Entry>> next();
  // Streams the current entry's content in chunks. An encrypted entry is a `Zip` error (no password is
  // ever given); a damaged entry is `Io`; a sink error stops the read and is returned.
  Result<void> read(const std::function<Result<void>(std::string_view)>& sink);
  // The current entry's whole content.
  Result<std::string> read_all();
  // The same, refused with a `Zip` error once it runs past `max_bytes`.
  Result<std::string> read_all(std::uint64_t max_bytes);

 private:
  struct Impl;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Every entry of the archive at `path`, in archive order.
Result<std::vector<Entry>> list_entries(const fs::path& path, Limits limits = {});
// The content of the first entry named exactly `name`; none when there is no such entry.
Result<std::optional<std::string>> read_entry(const fs::path& path, std::string_view name, Limits limits = {});

}  // namespace morva::zip
