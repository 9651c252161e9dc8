// ZIP archives: the container through libzip, each entry's data through a decoder of ours that holds the memory
// limit (Stored, Deflate, Deflate64, BZIP2, LZMA, XZ, Zstandard); streamed or whole reads, size limits.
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
  std::uint64_t max_entries = 65536;                         // entries of any kind, checked before any is kept
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;    // unpacked bytes read through one reader
  std::uint64_t max_decoder_bytes = std::uint64_t{64} << 20; // memory one entry's decoder may reserve (its window)
};

enum class EntryType { File, Directory, Symlink, Other };

struct Entry {
  std::string name;  // as stored, byte for byte (may be absolute or hold ".." components)
  EntryType type = EntryType::File;
  std::uint64_t size = 0;  // as the central directory declares it; a read must give exactly this many bytes
  bool encrypted = false;
};

// One forward pass over the entries of an archive, in central directory order.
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

  // The next entry, or none after the last one. Opening refuses an archive whose central directory could hold
  // more entries than the limit allows (`Zip` error) before the container library keeps a record of it.
  Result<std::optional<Entry>> next();
  // Streams the current entry's content in chunks; a second read of the same entry gives nothing more. `Zip`
  // errors: an encrypted entry (no password is ever given), a method outside the list above, a decoder that
  // would need more than `max_decoder_bytes` (LZMA and BZIP2 by their headers, XZ by liblzma's memory limit,
  // Zstandard by each frame's window), a legacy Zstandard frame, more than `max_total_bytes` through this reader.
  // `Io` errors: damaged data, and content that differs from the declared size (the read stops at the first
  // byte past it) or CRC-32. A sink error stops the read and is returned.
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

// Every entry of the archive at `path`, in central directory order.
Result<std::vector<Entry>> list_entries(const fs::path& path, Limits limits = {});
// The content of the first entry named exactly `name`; none when there is no such entry.
Result<std::optional<std::string>> read_entry(const fs::path& path, std::string_view name, Limits limits = {});

}  // namespace morva::zip
