#include "zip_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace morva::test {

namespace {

la_ssize_t on_write(archive*, void* user, const void* data, std::size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

std::uint32_t u32_at(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
std::uint16_t u16_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Sets bit 0 of the general-purpose flags in the local and the central header of every entry named `name`.
void mark_encrypted(std::string& zip, const std::string& name) {
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    std::uint32_t sig = u32_at(zip, i);
    if (sig == 0x04034b50 && i + 30 <= zip.size()) {
      std::size_t len = u16_at(zip, i + 26);
      if (zip.compare(i + 30, len, name) == 0 && len == name.size()) zip[i + 6] |= 1;
    } else if (sig == 0x02014b50) {
      std::size_t len = u16_at(zip, i + 28);
      if (zip.compare(i + 46, len, name) == 0 && len == name.size()) zip[i + 8] |= 1;
    }
  }
}

}  // namespace

std::string make_zip(const std::vector<ZipItem>& items) {
  std::string out;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(a.get());
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open2(a.get(), &out, nullptr, on_write, nullptr, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  for (const auto& item : items) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), item.name.c_str());
    switch (item.kind) {
      case ZipItem::Kind::File:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case ZipItem::Kind::Dir:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_set_perm(e.get(), 0755);
        archive_entry_set_size(e.get(), 0);
        break;
      case ZipItem::Kind::Symlink:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_set_perm(e.get(), 0777);
        archive_entry_set_symlink(e.get(), item.content.c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    }
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    if (item.kind == ZipItem::Kind::File && !item.content.empty())
      archive_write_data(a.get(), item.content.data(), item.content.size());
  }
  archive_write_close(a.get());
  for (const auto& item : items)
    if (item.encrypted) mark_encrypted(out, item.name);
  return out;
}

}  // namespace morva::test
