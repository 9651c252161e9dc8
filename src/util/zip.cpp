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
#include <set>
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
  // Entries come from the central directory only, as the decoder check below reads them.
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
std::uint64_t le64(const unsigned char* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

LauncherError too_much_memory(std::string_view name, std::uint64_t need, std::uint64_t limit) {
  return LauncherError::zip(fmt::format("entry {} needs {} MiB of memory to decode, more than the {} MiB allowed",
                                        name, (need + kMiB - 1) / kMiB, limit / kMiB));
}

// What one central directory record says about an entry's data.
struct DirRecord {
  std::string name;
  std::uint64_t compressed = 0;
  std::uint64_t local_offset = 0;
};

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

std::optional<std::uint64_t> zstd_memory(const ReadAt& at, std::uint64_t data, std::uint64_t size) {
  // Magic (4), frame header descriptor (1), then a window descriptor or, for a single segment, none; a
  // dictionary id of 0 to 4 bytes and a content size of 0 to 8 bytes. At most 18 bytes in all.
  unsigned char h[18];
  if (size < 6 || !at(data, h, 6) || le32(h) != 0xFD2FB528u) return std::nullopt;
  const unsigned fd = h[4];
  if (!(fd & 0x20)) {  // window descriptor
    const unsigned wd = h[5];
    std::uint64_t base = std::uint64_t{1} << (10 + (wd >> 3));
    return base + (base >> 3) * (wd & 7);
  }
  // Single segment: the window is the frame's content size.
  static constexpr unsigned kDictBytes[] = {0, 1, 2, 4};
  static constexpr unsigned kSizeBytes[] = {1, 2, 4, 8};
  const unsigned at_size = 5 + kDictBytes[fd & 3], n = kSizeBytes[fd >> 6];
  // A header cut short is left to the read, which finds the frame damaged.
  if (size < at_size + n || !at(data, h, at_size + n)) return std::nullopt;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{h[at_size + i]} << (8 * i);
  return n == 2 ? v + 256 : v;
}

std::optional<std::uint64_t> ppmd_memory(const ReadAt& at, std::uint64_t data) {
  unsigned char h[2];
  if (!at(data, h, sizeof h)) return std::nullopt;
  return (((le16(h) >> 4) & 0xFF) + std::uint64_t{1}) * kMiB;
}

LauncherError too_much_unpacked(std::uint64_t limit) {
  return LauncherError::zip(fmt::format("archive unpacks to more than {} bytes", limit));
}

// An XZ stream may change its dictionary at every block, so its header alone does not bound the decoder: the
// stream is run through liblzma with the limit set, output dropped. The limit is checked at each block header
// before anything is reserved. Other decoding errors are left to the real read. The output counts against
// `decoded`, shared by every entry of the archive, which may not pass `max_total_bytes` any more than a read may.
Result<void> check_xz(const ReadAt& at, const DirRecord& r, std::uint64_t data, std::uint64_t size,
                      const Limits& limits, std::uint64_t& decoded) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, limits.max_decoder_bytes, 0) != LZMA_OK)
    return fail(LauncherError::zip("cannot start an xz decoder"));
  struct End {
    lzma_stream* s;
    std::uint64_t& decoded;
    ~End() {
      decoded += s->total_out;
      lzma_end(s);
    }
  } end{&s, decoded};
  std::vector<unsigned char> in(65536), out(65536);
  std::uint64_t pos = 0;
  for (;;) {
    if (s.avail_in == 0 && pos < size) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - pos));
      if (!at(data + pos, in.data(), n)) return {};
      pos += n;
      s.next_in = in.data();
      s.avail_in = n;
    }
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret rc = lzma_code(&s, pos < size || s.avail_in ? LZMA_RUN : LZMA_FINISH);
    if (rc == LZMA_MEMLIMIT_ERROR) return fail(too_much_memory(r.name, lzma_memusage(&s), limits.max_decoder_bytes));
    if (decoded + s.total_out > limits.max_total_bytes)
      return fail(too_much_unpacked(limits.max_total_bytes));
    if (rc != LZMA_OK) return {};
  }
}

// Reads the central directory and each entry's local header and refuses an entry whose decoder would reserve
// more than `max_decoder_bytes`.
Result<void> check_decoders(const ReadAt& at, std::uint64_t file_size, const Limits& limits) {
  auto broken = [] { return fail(LauncherError::zip("damaged central directory")); };
  // End of central directory: the last signature within the 64 KiB comment allowance.
  const auto tail_n = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 22 + 65535));
  std::vector<unsigned char> tail(tail_n);
  if (tail_n < 22 || !at(file_size - tail_n, tail.data(), tail_n)) return broken();
  std::size_t eocd = tail_n - 22 + 1;
  do {
    --eocd;
  } while (eocd > 0 && le32(&tail[eocd]) != 0x06054b50u);
  if (le32(&tail[eocd]) != 0x06054b50u) return broken();
  std::uint64_t eocd_pos = file_size - tail_n + eocd;
  std::uint64_t count = le16(&tail[eocd + 10]);
  std::uint64_t cd_size = le32(&tail[eocd + 12]);
  std::uint64_t cd_offset = le32(&tail[eocd + 16]);
  std::uint64_t end_pos = eocd_pos;
  if ((count == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) && eocd_pos >= 20) {
    unsigned char loc[20], z[56];
    if (at(eocd_pos - 20, loc, 20) && le32(loc) == 0x07064b50u) {
      std::uint64_t z_pos = le64(loc + 8);
      if (!at(z_pos, z, 56) || le32(z) != 0x06064b50u) return broken();
      count = le64(z + 32);
      cd_size = le64(z + 40);
      cd_offset = le64(z + 48);
      end_pos = z_pos;
    }
  }
  if (cd_size > end_pos || cd_size > std::uint64_t{64} << 20) return broken();
  const std::uint64_t cd_start = end_pos - cd_size;
  if (cd_start < cd_offset) return broken();
  const std::uint64_t base = cd_start - cd_offset;  // bytes in front of the archive proper
  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_size));
  if (!at(cd_start, cd.data(), cd.size())) return broken();

  std::uint64_t xz_decoded = 0;
  std::set<std::pair<std::uint64_t, std::uint64_t>> xz_checked;  // data offset and size: names of one entry
  std::size_t p = 0;
  for (std::uint64_t i = 0; p + 46 <= cd.size() && le32(&cd[p]) == 0x02014b50u; ++i) {
    if (i >= limits.max_entries) break;  // next() refuses the archive there
    const unsigned char* h = &cd[p];
    const std::size_t name_n = le16(h + 28), extra_n = le16(h + 30), comment_n = le16(h + 32);
    if (p + 46 + name_n + extra_n + comment_n > cd.size()) return broken();
    DirRecord r;
    r.name.assign(reinterpret_cast<const char*>(h + 46), name_n);
    r.compressed = le32(h + 20);
    r.local_offset = le32(h + 42);
    // ZIP64 sizes and offset, each present only when its field above is saturated.
    const bool need_unc = le32(h + 24) == 0xFFFFFFFFu, need_comp = r.compressed == 0xFFFFFFFFu,
               need_off = r.local_offset == 0xFFFFFFFFu;
    for (std::size_t e = p + 46 + name_n, e_end = e + extra_n; e + 4 <= e_end;) {
      const std::size_t id = le16(&cd[e]), n = le16(&cd[e + 2]);
      if (e + 4 + n > e_end) break;
      if (id == 0x0001) {
        std::size_t f = e + 4;
        if (need_unc && f + 8 <= e + 4 + n) f += 8;
        if (need_comp && f + 8 <= e + 4 + n) r.compressed = le64(&cd[f]), f += 8;
        if (need_off && f + 8 <= e + 4 + n) r.local_offset = le64(&cd[f]);
      }
      e += 4 + n;
    }
    p += 46 + name_n + extra_n + comment_n;

    // The method that is decoded is the one the local header names.
    unsigned char local[30];
    if (!at(base + r.local_offset, local, sizeof local) || le32(local) != 0x04034b50u) continue;
    const unsigned method = le16(local + 8);
    const std::uint64_t data = base + r.local_offset + 30 + le16(local + 26) + le16(local + 28);
    if (data >= file_size) continue;
    const std::uint64_t size = std::min(r.compressed, file_size - data);
    std::optional<std::uint64_t> need;
    switch (method) {
      case 14:
        need = lzma_alone_memory(at, data);
        break;
      case 95:
        if (!xz_checked.emplace(data, size).second) break;
        if (auto x = check_xz(at, r, data, size, limits, xz_decoded); !x) return x;
        break;
      case 93:
        need = zstd_memory(at, data, size);
        break;
      case 98:
        need = ppmd_memory(at, data);
        break;
      default:
        break;
    }
    if (need && *need > limits.max_decoder_bytes) return fail(too_much_memory(r.name, *need, limits.max_decoder_bytes));
  }
  return {};
}

}  // namespace

struct Reader::Impl {
  int owned_fd = -1;
  ArchivePtr a;
  Limits limits;
  ReadAt read_at;
  std::uint64_t size = 0;
  bool checked = false;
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
  int rc = archive_read_next_header(impl_->a.get(), &e);
  if (rc == ARCHIVE_EOF) return std::optional<Entry>{};
  if (rc < ARCHIVE_WARN) return fail(LauncherError::zip(error_text(impl_->a.get(), "invalid Zip archive")));
  if (!impl_->checked) {
    if (auto r = check_decoders(impl_->read_at, impl_->size, impl_->limits); !r) return fail(r.error());
    impl_->checked = true;
  }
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
