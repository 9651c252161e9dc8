#include "util/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace morva::zip {

namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

std::string error_text(archive* a, std::string_view fallback) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string(fallback);
}

Result<ArchivePtr> new_reader() {
  ArchivePtr a(archive_read_new());
  if (!a) return fail(LauncherError::zip("cannot create an archive reader"));
  // Entries come from the central directory, in the order of their local headers; the decoder check walks a
  // second reader of this kind over the same bytes.
  if (archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK)
    return fail(LauncherError::zip(error_text(a.get(), "zip format not supported")));
  return a;
}

EntryType type_of(archive_entry* e) {
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
      return EntryType::File;
    case AE_IFDIR:
      return EntryType::Directory;
    case AE_IFLNK:
      return EntryType::Symlink;
    case 0:
      return EntryType::File;  // no type recorded
    default:
      return EntryType::Other;
  }
}

// Exactly `n` bytes at `offset` of the archive, or false.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t{le16(p)} | (std::uint32_t{le16(p + 2)} << 16); }

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

LauncherError too_much_memory(std::string_view name, std::uint64_t need, std::uint64_t limit) {
  return LauncherError::zip(fmt::format("entry {} needs {} MiB of memory to decode, more than the {} MiB allowed",
                                        name, (need + kMiB - 1) / kMiB, limit / kMiB));
}

// Memory the decoder of an entry whose data starts at `data` would reserve, as far as its header tells; none
// when the method reserves little or the header cannot be read (the read itself then fails).
std::optional<std::uint64_t> lzma_alone_memory(const ReadAt& at, std::uint64_t data) {
  // ZIP's LZMA header: version (2), properties size (2), properties (5).
  unsigned char h[9];
  if (!at(data, h, sizeof h) || le16(h + 2) != 5) return std::nullopt;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, h + 4, 5) != LZMA_OK) return std::nullopt;
  std::uint64_t need = lzma_raw_decoder_memusage(filters);
  free(filters[0].options);
  return need == UINT64_MAX ? std::nullopt : std::optional(need);
}

std::optional<std::uint64_t> ppmd_memory(const ReadAt& at, std::uint64_t data) {
  unsigned char h[2];
  if (!at(data, h, sizeof h)) return std::nullopt;
  return (((le16(h) >> 4) & 0xFF) + std::uint64_t{1}) * kMiB;
}

LauncherError too_much_unpacked(std::uint64_t limit) {
  return LauncherError::zip(fmt::format("archive unpacks to more than {} bytes", limit));
}

LauncherError shared_data(std::string_view name) {
  return LauncherError::zip(fmt::format("entry {} shares its data with another entry", name));
}

// The method libarchive will decode the current entry with, from the format name it sets after reading the
// local header ("ZIP 2.0 (xz)"): it takes the method's low byte, so this is the only place to learn it from.
// 0 for every method whose decoder reserves little or that libarchive does not decode.
int method_of(archive* a) {
  const char* text = archive_format_name(a);
  std::string_view f = text ? text : "";
  const auto open = f.rfind('(');
  if (open == std::string_view::npos || !f.ends_with(')')) return 0;
  const std::string_view name = f.substr(open + 1, f.size() - open - 2);
  if (name == "lzma") return 14;
  if (name == "zstd") return 93;
  if (name == "xz") return 95;
  if (name == "ppmd-1") return 98;
  return 0;
}

// Bytes of the archive up to `end` through a 64 KiB window, for walks that take a few bytes at a time.
class Window {
 public:
  Window(const ReadAt& at, std::uint64_t end) : at_(at), end_(end) {}
  // `n` (at most 64) bytes at `offset`, or none when they run past the end.
  const unsigned char* get(std::uint64_t offset, std::size_t n) {
    if (offset > end_ || n > end_ - offset) return nullptr;
    if (offset < start_ || offset + n > start_ + buf_.size()) {
      buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(65536, end_ - offset)));
      start_ = offset;
      if (!at_(offset, buf_.data(), buf_.size())) {
        buf_.clear();
        return nullptr;
      }
    }
    return buf_.data() + (offset - start_);
  }

 private:
  const ReadAt& at_;
  std::uint64_t end_, start_ = 0;
  std::vector<unsigned char> buf_;
};

// Where a dry run stopped, and whether it stopped only because the bytes it may read ran out.
struct Stop {
  std::uint64_t at = 0;
  bool cut = false;
};

// The dry runs of one archive. Each entry is checked where libarchive found its data, with the method libarchive
// will use, over the bytes its decoder can get. The bytes the XZ and Zstandard runs read never overlap: an entry
// whose data runs into another's is refused, so that the runs together read no more than the archive holds.
class Checker {
 public:
  Checker(const ReadAt& at, const Limits& limits) : at_(at), limits_(limits) {}

  Result<void> check(const std::string& name, std::uint64_t data, std::uint64_t end, int method) {
    std::optional<std::uint64_t> need;
    switch (method) {
      case 14:
        need = lzma_alone_memory(at_, data);
        break;
      case 98:
        need = ppmd_memory(at_, data);
        break;
      case 93:
      case 95: {
        if (end <= data) break;
        auto next = spans_.upper_bound(data);
        if (next != spans_.begin() && std::prev(next)->second > data) return fail(shared_data(name));
        const std::uint64_t limit = next == spans_.end() ? end : std::min(end, next->first);
        auto stop = method == 95 ? xz(name, data, limit) : zstd(name, data, limit);
        if (!stop) return fail(stop.error());
        if (stop->cut && limit < end) return fail(shared_data(name));
        spans_[data] = stop->at;
        break;
      }
      default:
        break;
    }
    if (need && *need > limits_.max_decoder_bytes)
      return fail(too_much_memory(name, *need, limits_.max_decoder_bytes));
    return {};
  }

 private:
  // An XZ stream may change its dictionary at every block, so its header alone does not bound the decoder: the
  // stream is run through liblzma with the limit set, output dropped, as libarchive runs it (one stream, no
  // concatenation). The limit is checked at each block header before anything is reserved. Other decoding
  // errors are left to the real read. The output counts against `decoded_`, shared by every entry, which may not
  // pass `max_total_bytes` any more than a read may.
  Result<Stop> xz(const std::string& name, std::uint64_t data, std::uint64_t end) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, limits_.max_decoder_bytes, 0) != LZMA_OK)
      return fail(LauncherError::zip("cannot start an xz decoder"));
    struct End {
      lzma_stream* s;
      ~End() { lzma_end(s); }
    } guard{&s};
    std::vector<unsigned char> in(65536), out(65536);
    const std::uint64_t size = end - data;
    std::uint64_t pos = 0;
    for (;;) {
      if (s.avail_in == 0 && pos < size) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - pos));
        if (!at_(data + pos, in.data(), n)) return Stop{data + s.total_in, false};
        pos += n;
        s.next_in = in.data();
        s.avail_in = n;
      }
      s.next_out = out.data();
      s.avail_out = out.size();
      lzma_ret rc = lzma_code(&s, pos < size || s.avail_in ? LZMA_RUN : LZMA_FINISH);
      decoded_ += out.size() - s.avail_out;
      if (rc == LZMA_MEMLIMIT_ERROR) return fail(too_much_memory(name, lzma_memusage(&s), limits_.max_decoder_bytes));
      if (decoded_ > limits_.max_total_bytes) return fail(too_much_unpacked(limits_.max_total_bytes));
      if (rc == LZMA_STREAM_END) return Stop{data + s.total_in, false};
      if (rc != LZMA_OK) return Stop{data + s.total_in, pos == size && s.avail_in == 0};
    }
  }

  // A Zstandard entry is a run of frames, each with its own window; skippable frames are passed over. The walk
  // reads frame and block headers only and stops at the first bytes that are neither, as the decoder would; a
  // header cut short is left to the read.
  Result<Stop> zstd(const std::string& name, std::uint64_t data, std::uint64_t end) {
    Window w(at_, end);
    std::uint64_t p = data;
    const auto cut = [&] { return Stop{std::min(p, end), true}; };
    for (;;) {
      const unsigned char* m = w.get(p, 4);
      if (!m) return cut();
      const std::uint32_t magic = le32(m);
      if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
        const unsigned char* h = w.get(p, 8);
        if (!h) return cut();
        p += 8 + std::uint64_t{le32(h + 4)};
        continue;
      }
      if (magic != 0xFD2FB528u) return Stop{p, false};
      const unsigned char* d = w.get(p + 4, 1);
      if (!d) return cut();
      // Frame header: descriptor, a window descriptor unless single segment, a dictionary id of 0 to 4 bytes
      // and a content size of 0 to 8 bytes.
      const unsigned fd = d[0];
      const bool single = fd & 0x20;
      static constexpr unsigned kDictBytes[] = {0, 1, 2, 4};
      const unsigned size_n = (fd >> 6) == 0 ? (single ? 1 : 0) : 1u << (fd >> 6);
      const unsigned header_n = 1 + (single ? 0 : 1) + kDictBytes[fd & 3] + size_n;
      const unsigned char* h = w.get(p + 4, header_n);
      if (!h) return cut();
      std::uint64_t window = 0;
      if (!single) {
        const unsigned wd = h[1];
        const std::uint64_t base = std::uint64_t{1} << (10 + (wd >> 3));
        window = base + (base >> 3) * (wd & 7);
      } else {  // the window is the frame's content size
        const unsigned char* v = h + header_n - size_n;
        for (unsigned i = 0; i < size_n; ++i) window |= std::uint64_t{v[i]} << (8 * i);
        if (size_n == 2) window += 256;
      }
      if (window > limits_.max_decoder_bytes) return fail(too_much_memory(name, window, limits_.max_decoder_bytes));
      p += 4 + header_n;
      for (bool last = false; !last;) {
        const unsigned char* b = w.get(p, 3);
        if (!b) return cut();
        const std::uint32_t block = b[0] | (b[1] << 8) | (std::uint32_t{b[2]} << 16);
        last = block & 1;
        const unsigned type = (block >> 1) & 3;
        if (type == 3) return Stop{p, false};  // reserved: the decoder stops here
        p += 3 + (type == 1 ? 1 : block >> 3);
      }
      if (fd & 4) p += 4;  // content checksum
    }
  }

  const ReadAt& at_;
  const Limits& limits_;
  std::uint64_t decoded_ = 0;
  std::map<std::uint64_t, std::uint64_t> spans_;  // bytes read by dry runs: start -> end
};

// libarchive's input over `ReadAt`, with its own position, so that a second reader of the same file leaves the
// first one's alone. It hands out one byte at a time: libarchive then buffers nothing ahead, so the first read
// after a seek, a skip or the start of a header is at the local header libarchive reads. The bytes come from a
// window of the file, so a byte costs no system call of its own.
struct Client {
  ReadAt at;
  std::uint64_t size = 0, pos = 0;
  std::optional<std::uint64_t> first_read;
  std::vector<unsigned char> window;
  std::uint64_t window_start = 0;

  static la_ssize_t read(archive* a, void* self, const void** out) {
    auto* c = static_cast<Client*>(self);
    if (c->pos >= c->size) {
      *out = nullptr;
      return 0;
    }
    if (c->pos < c->window_start || c->pos >= c->window_start + c->window.size()) {
      c->window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(65536, c->size - c->pos)));
      c->window_start = c->pos;
      if (!c->at(c->pos, c->window.data(), c->window.size())) {
        c->window.clear();
        archive_set_error(a, EIO, "cannot read the archive");
        return -1;
      }
    }
    *out = c->window.data() + (c->pos - c->window_start);
    if (!c->first_read) c->first_read = c->pos;
    ++c->pos;
    return 1;
  }
  static la_int64_t skip(archive*, void* self, la_int64_t request) {
    auto* c = static_cast<Client*>(self);
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)),
                                           c->size - std::min(c->pos, c->size));
    c->pos += n;
    c->first_read.reset();
    return static_cast<la_int64_t>(n);
  }
  static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* c = static_cast<Client*>(self);
    const auto from = static_cast<la_int64_t>(whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->pos : c->size);
    const la_int64_t to = from + offset;
    if (to < 0 || static_cast<std::uint64_t>(to) > c->size) return ARCHIVE_FATAL;
    c->pos = static_cast<std::uint64_t>(to);
    c->first_read.reset();
    return to;
  }
};

// One entry as libarchive yields it: where its data starts and the method it decodes it with.
struct Seen {
  std::uint64_t data = 0;
  int method = 0;
};

struct Walk {
  std::vector<Seen> entries;
  std::string stopped;  // libarchive's error where it could go no further, if it stopped short of the end
};

// Walks the entries with a second libarchive reader over the same bytes, as the reader's own will yield them,
// and checks each one's decoder before any is decoded. Entries are counted against the limit as they come.
Result<Walk> check_decoders(const ReadAt& at, std::uint64_t size, const Limits& limits) {
  Client client{at, size};
  ArchivePtr a(archive_read_new());
  if (!a) return fail(LauncherError::zip("cannot create an archive reader"));
  if (archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
      archive_read_set_read_callback(a.get(), &Client::read) != ARCHIVE_OK ||
      archive_read_set_skip_callback(a.get(), &Client::skip) != ARCHIVE_OK ||
      archive_read_set_seek_callback(a.get(), &Client::seek) != ARCHIVE_OK ||
      archive_read_set_callback_data(a.get(), &client) != ARCHIVE_OK || archive_read_open1(a.get()) != ARCHIVE_OK)
    return fail(LauncherError::zip(error_text(a.get(), "invalid Zip archive")));
  Checker checker(at, limits);
  Walk walk;
  for (;;) {
    archive_entry* e = nullptr;
    client.first_read.reset();
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      walk.stopped = error_text(a.get(), "invalid Zip archive");
      break;
    }
    if (walk.entries.size() >= limits.max_entries)
      return fail(LauncherError::zip(fmt::format("archive has more than {} entries", limits.max_entries)));
    const Seen seen{static_cast<std::uint64_t>(archive_filter_bytes(a.get(), 0)), method_of(a.get())};
    const char* name = archive_entry_pathname(e);
    if (!name) name = archive_entry_pathname_utf8(e);
    // A link's target is read with its header; nothing of it is decoded later.
    if (archive_entry_filetype(e) != AE_IFLNK) {
      // The decoder gets the compressed size of the local header when it gives one, else what the directory
      // says, which this walk does not see: then as much as there is.
      unsigned char local[30];
      const std::uint64_t header = client.first_read.value_or(size);
      if (!at(header, local, sizeof local) || le32(local) != 0x04034b50u ||
          header + 30 + le16(local + 26) + le16(local + 28) != seen.data)
        return fail(LauncherError::zip("damaged archive"));
      const std::uint32_t compressed = le32(local + 18);
      const std::uint64_t end =
          compressed == 0 || compressed == 0xFFFFFFFFu ? size : std::min(size, seen.data + compressed);
      if (auto r = checker.check(name ? name : "", seen.data, end, seen.method); !r) return fail(r.error());
    }
    walk.entries.push_back(seen);
  }
  return walk;
}

}  // namespace

struct Reader::Impl {
  int owned_fd = -1;
  ArchivePtr a;
  Limits limits;
  ReadAt read_at;
  std::uint64_t size = 0;
  bool checked = false;
  Walk walk;  // the entries the decoder check saw, in the order libarchive yields them
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  std::optional<Entry> current;
  ~Impl() {
    a.reset();
    if (owned_fd >= 0) ::close(owned_fd);
  }
};

namespace {

ReadAt fd_reader(int fd) {
  return [fd](std::uint64_t offset, unsigned char* out, std::size_t n) {
    while (n > 0) {
      ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
}

}  // namespace

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open_memory(std::string_view bytes, Limits limits) {
  if (bytes.size() > limits.max_archive_bytes)
    return fail(LauncherError::zip(fmt::format("archive is larger than {} bytes", limits.max_archive_bytes)));
  auto a = new_reader();
  if (!a) return fail(a.error());
  if (archive_read_open_memory(a->get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(LauncherError::zip(error_text(a->get(), "invalid Zip archive")));
  auto impl = std::make_unique<Impl>();
  impl->a = std::move(*a);
  impl->limits = limits;
  impl->size = bytes.size();
  impl->read_at = [bytes](std::uint64_t offset, unsigned char* out, std::size_t n) {
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  return Reader(std::move(impl));
}

Result<Reader> Reader::open_file(const fs::path& path, Limits limits) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(LauncherError::io_errno(errno));
  auto reader = open_fd(fd, limits);
  if (!reader) {
    ::close(fd);
    return reader;
  }
  reader->impl_->owned_fd = fd;
  return reader;
}

Result<Reader> Reader::open_fd(int fd, Limits limits) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(LauncherError::io_errno(errno));
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_archive_bytes)
    return fail(LauncherError::zip(fmt::format("archive is larger than {} bytes", limits.max_archive_bytes)));
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(LauncherError::io_errno(errno));
  auto a = new_reader();
  if (!a) return fail(a.error());
  if (archive_read_open_fd(a->get(), fd, 65536) != ARCHIVE_OK)
    return fail(LauncherError::zip(error_text(a->get(), "invalid Zip archive")));
  auto impl = std::make_unique<Impl>();
  impl->a = std::move(*a);
  impl->limits = limits;
  impl->size = static_cast<std::uint64_t>(st.st_size);
  impl->read_at = fd_reader(fd);
  return Reader(std::move(impl));
}

Result<std::optional<Entry>> Reader::next() {
  impl_->current.reset();
  archive_entry* e = nullptr;
  if (!impl_->checked) {
    auto walk = check_decoders(impl_->read_at, impl_->size, impl_->limits);
    if (!walk) return fail(walk.error());
    impl_->walk = std::move(*walk);
    impl_->checked = true;
  }
  int rc = archive_read_next_header(impl_->a.get(), &e);
  if (rc == ARCHIVE_EOF) return std::optional<Entry>{};
  if (rc < ARCHIVE_WARN) return fail(LauncherError::zip(error_text(impl_->a.get(), "invalid Zip archive")));
  // Only an entry the check saw, at the same place and with the same method, is handed out.
  const auto& seen = impl_->walk.entries;
  if (impl_->entries >= seen.size())
    return fail(LauncherError::zip(impl_->walk.stopped.empty() ? "damaged archive" : impl_->walk.stopped));
  const Seen& expected = seen[impl_->entries];
  if (static_cast<std::uint64_t>(archive_filter_bytes(impl_->a.get(), 0)) != expected.data ||
      method_of(impl_->a.get()) != expected.method)
    return fail(LauncherError::zip("damaged archive"));
  if (++impl_->entries > impl_->limits.max_entries)
    return fail(LauncherError::zip(fmt::format("archive has more than {} entries", impl_->limits.max_entries)));
  Entry out;
  const char* name = archive_entry_pathname(e);
  if (!name) name = archive_entry_pathname_utf8(e);
  out.name = name ? name : "";
  out.type = type_of(e);
  out.size = archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
  out.encrypted = archive_entry_is_encrypted(e) != 0;
  impl_->current = out;
  return std::optional<Entry>(std::move(out));
}

Result<void> Reader::read(const std::function<Result<void>(std::string_view)>& sink) {
  if (!impl_->current) return fail(LauncherError::zip("no entry to read"));
  const Entry& cur = *impl_->current;
  if (cur.encrypted) return fail(LauncherError::zip(fmt::format("entry {} is encrypted", cur.name)));
  char buf[65536];
  for (;;) {
    la_ssize_t n = archive_read_data(impl_->a.get(), buf, sizeof buf);
    if (n == 0) return {};
    if (n < 0) return fail(LauncherError::io(error_text(impl_->a.get(), "cannot read entry " + cur.name)));
    impl_->total += static_cast<std::uint64_t>(n);
    if (impl_->total > impl_->limits.max_total_bytes)
      return fail(too_much_unpacked(impl_->limits.max_total_bytes));
    if (auto r = sink(std::string_view(buf, static_cast<std::size_t>(n))); !r) return r;
  }
}

Result<std::string> Reader::read_all() { return read_all(UINT64_MAX); }

Result<std::string> Reader::read_all(std::uint64_t max_bytes) {
  std::string out;
  auto r = read([&](std::string_view chunk) -> Result<void> {
    if (chunk.size() > max_bytes - out.size())
      return fail(LauncherError::zip(
          fmt::format("entry {} is larger than {} bytes", impl_->current ? impl_->current->name : "", max_bytes)));
    out.append(chunk);
    return {};
  });
  if (!r) return fail(r.error());
  return out;
}

Result<std::vector<Entry>> list_entries(const fs::path& path, Limits limits) {
  auto reader = Reader::open_file(path, limits);
  if (!reader) return fail(reader.error());
  std::vector<Entry> out;
  for (;;) {
    auto e = reader->next();
    if (!e) return fail(e.error());
    if (!*e) return out;
    out.push_back(std::move(**e));
  }
}

Result<std::optional<std::string>> read_entry(const fs::path& path, std::string_view name, Limits limits) {
  auto reader = Reader::open_file(path, limits);
  if (!reader) return fail(reader.error());
  for (;;) {
    auto e = reader->next();
    if (!e) return fail(e.error());
    if (!*e) return std::optional<std::string>{};
    if ((*e)->name != name) continue;
    auto data = reader->read_all();
    if (!data) return fail(data.error());
    return std::optional<std::string>(std::move(*data));
  }
}

}  // namespace morva::zip
