#include "util/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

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
  if (archive_read_support_format_zip(a.get()) != ARCHIVE_OK)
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

}  // namespace

struct Reader::Impl {
  ArchivePtr a;
  Limits limits;
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  std::optional<Entry> current;
};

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
  return Reader(std::move(impl));
}

Result<Reader> Reader::open_file(const fs::path& path, Limits limits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_archive_bytes)
    return fail(LauncherError::zip(fmt::format("archive is larger than {} bytes", limits.max_archive_bytes)));
  auto a = new_reader();
  if (!a) return fail(a.error());
  if (archive_read_open_filename(a->get(), path.c_str(), 65536) != ARCHIVE_OK)
    return fail(LauncherError::zip(error_text(a->get(), "invalid Zip archive")));
  auto impl = std::make_unique<Impl>();
  impl->a = std::move(*a);
  impl->limits = limits;
  return Reader(std::move(impl));
}

Result<std::optional<Entry>> Reader::next() {
  impl_->current.reset();
  archive_entry* e = nullptr;
  int rc = archive_read_next_header(impl_->a.get(), &e);
  if (rc == ARCHIVE_EOF) return std::optional<Entry>{};
  if (rc < ARCHIVE_WARN) return fail(LauncherError::zip(error_text(impl_->a.get(), "invalid Zip archive")));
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
      return fail(
          LauncherError::zip(fmt::format("archive unpacks to more than {} bytes", impl_->limits.max_total_bytes)));
    if (auto r = sink(std::string_view(buf, static_cast<std::size_t>(n))); !r) return r;
  }
}

Result<std::string> Reader::read_all() {
  std::string out;
  auto r = read([&](std::string_view chunk) -> Result<void> {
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
