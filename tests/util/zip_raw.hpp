// Hand-assembled ZIP archives for entries the writer cannot make: any method number with any data bytes, and
// XZ/LZMA/Zstandard headers that ask for more decoder memory than is allowed.
#pragma once
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace morva::test {

struct RawEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 14 LZMA, 93 Zstandard, 95 XZ, 98 PPMd
  std::string data;          // as stored in the archive
  std::uint32_t unpacked_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t flags = 0;  // general-purpose flags
};

inline void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

inline std::uint32_t crc32_of(const std::string& content) {
  return lzma_crc32(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), 0);
}

// An entry of `method` whose data `data` unpacks to `content`, with its CRC and size filled in.
inline RawEntry packed(std::string name, std::uint16_t method, std::string data, const std::string& content) {
  return RawEntry{std::move(name), method, std::move(data), static_cast<std::uint32_t>(content.size()),
                  crc32_of(content)};
}

// A stored entry with its CRC and size filled in.
inline RawEntry stored(std::string name, std::string content) { return packed(std::move(name), 0, content, content); }

// One local header (or, with `offset`, one central directory record) for `e` under `name`.
inline void put_header(std::string& s, const RawEntry& e, const std::string& name,
                       std::optional<std::uint32_t> offset = std::nullopt) {
  const bool central = offset.has_value();
  put32(s, central ? 0x02014b50u : 0x04034b50u);
  if (central) put16(s, 63);  // made by
  put16(s, 63);               // needed
  put16(s, e.flags);
  put16(s, e.method);
  put16(s, 0);     // time
  put16(s, 0x21);  // date
  put32(s, e.crc);
  put32(s, static_cast<std::uint32_t>(e.data.size()));
  put32(s, e.unpacked_size);
  put16(s, static_cast<unsigned>(name.size()));
  put16(s, 0);  // extra
  if (central) {
    put16(s, 0);  // comment
    put16(s, 0);  // disk
    put16(s, 0);  // internal attributes
    put32(s, 0);  // external attributes
    put32(s, *offset);
  }
  s += name;
}

inline void put_end_of_directory(std::string& out, std::size_t records, const std::string& dir) {
  const auto dir_offset = static_cast<std::uint32_t>(out.size());
  out += dir;
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(records));
  put16(out, static_cast<unsigned>(records));
  put32(out, static_cast<std::uint32_t>(dir.size()));
  put32(out, dir_offset);
  put16(out, 0);
}

inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out, dir;
  for (const auto& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    put_header(out, e, e.name);
    out += e.data;
    put_header(dir, e, e.name, offset);
  }
  put_end_of_directory(out, entries.size(), dir);
  return out;
}

// One entry's data under one local header, named `names` times by the central directory ("<name>0", "<name>1", ...).
// With `own_sizes` record i gives a compressed size i bytes longer than the data.
inline std::string aliased_zip(const RawEntry& e, std::size_t names, bool own_sizes = false) {
  std::string out, dir;
  put_header(out, e, e.name);
  out += e.data;
  for (std::size_t i = 0; i < names; ++i) {
    RawEntry sized = e;
    if (own_sizes) sized.data.resize(e.data.size() + i);
    put_header(dir, sized, e.name + std::to_string(i), 0);
  }
  put_end_of_directory(out, names, dir);
  return out;
}

inline void patch32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// Two directories over the same local headers: a ZIP64 end record (with its locator) naming every entry, and
// before it an ordinary end record, none of whose fields is saturated, naming only the first `short_count`.
inline std::string zip64_beside_zip32(const std::vector<RawEntry>& entries, std::size_t short_count) {
  std::string out, dir32, dir64;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    put_header(out, entries[i], entries[i].name);
    out += entries[i].data;
    if (i < short_count) put_header(dir32, entries[i], entries[i].name, offset);
    put_header(dir64, entries[i], entries[i].name, offset);
  }
  const std::size_t at32 = out.size();
  out += dir32;
  const std::size_t at64 = out.size();
  out += dir64;
  const std::size_t end64 = out.size();
  put32(out, 0x06064b50u);
  put64(out, 44);
  put16(out, 45);
  put16(out, 45);
  put32(out, 0);
  put32(out, 0);
  put64(out, entries.size());
  put64(out, entries.size());
  put64(out, dir64.size());
  put64(out, at64);
  put32(out, 0x07064b50u);
  put32(out, 0);
  put64(out, end64);
  put32(out, 1);
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(short_count));
  put16(out, static_cast<unsigned>(short_count));
  put32(out, static_cast<std::uint32_t>(dir32.size()));
  put32(out, static_cast<std::uint32_t>(at32));
  put16(out, 0);
  return out;
}

// A Zstandard frame: the magic, the frame header from its descriptor byte on, then `content` as one raw block.
inline std::string zstd_frame(const std::string& header, const std::string& content) {
  std::string s = "\x28\xB5\x2F\xFD" + header;
  const std::uint32_t block = 1u | (static_cast<std::uint32_t>(content.size()) << 3);  // last, raw
  s.push_back(static_cast<char>(block & 0xFF));
  s.push_back(static_cast<char>((block >> 8) & 0xFF));
  s.push_back(static_cast<char>((block >> 16) & 0xFF));
  return s + content;
}

// A whole XZ stream of `content`: small dictionary, CRC32 check.
inline std::string xz_stream(const std::string& content) {
  std::string out(lzma_stream_buffer_bound(content.size()), '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(content.data()),
                              content.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos,
                              out.size()) != LZMA_OK)
    return {};
  out.resize(pos);
  return out;
}

// ZIP's LZMA data: version, properties size, then lc/lp/pb and the dictionary size, then some stream bytes.
inline std::string lzma_data(std::uint32_t dict_size) {
  std::string s;
  s.push_back(9);
  s.push_back(20);
  put16(s, 5);
  s.push_back(0x5D);  // lc=3 lp=0 pb=2
  put32(s, dict_size);
  s += std::string(64, '\0');
  return s;
}

// One XZ block with one LZMA2 filter at preset 0 and a CRC32 check; not to be copied (it points into itself).
struct Lzma2Block {
  lzma_options_lzma opt{};
  lzma_filter filters[2];
  lzma_block block{};
  Lzma2Block() : filters{{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}} {
    lzma_lzma_preset(&opt, 0);
    block.version = 0;
    block.check = LZMA_CHECK_CRC32;
    block.filters = filters;
  }
  Lzma2Block(const Lzma2Block&) = delete;
  Lzma2Block& operator=(const Lzma2Block&) = delete;
};

// The header of one XZ block whose one filter is LZMA2 with the dictionary byte `dict_byte` (40: 4 GiB - 1).
inline std::string xz_block_header(std::uint8_t dict_byte) {
  Lzma2Block b;
  lzma_block& block = b.block;
  block.compressed_size = LZMA_VLI_UNKNOWN;
  block.uncompressed_size = LZMA_VLI_UNKNOWN;
  if (lzma_block_header_size(&block) != LZMA_OK) return {};
  std::string h(block.header_size, '\0');
  if (lzma_block_header_encode(&block, reinterpret_cast<std::uint8_t*>(h.data())) != LZMA_OK) return {};
  // Filter flags follow the size and flags bytes: id 0x21, properties size 1, the dictionary byte.
  h[4] = static_cast<char>(dict_byte);
  const std::uint32_t crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(h.data()), h.size() - 4, 0);
  h.resize(h.size() - 4);
  put32(h, crc);
  return h;
}

inline std::string xz_stream_header() {
  lzma_stream_flags flags{};
  flags.version = 0;
  flags.check = LZMA_CHECK_CRC32;
  std::string h(LZMA_STREAM_HEADER_SIZE, '\0');
  if (lzma_stream_header_encode(&flags, reinterpret_cast<std::uint8_t*>(h.data())) != LZMA_OK) return {};
  return h;
}

// A whole XZ block of `content` with a small dictionary.
inline std::string xz_small_block(const std::string& content) {
  Lzma2Block b;
  lzma_block& block = b.block;
  std::string out(lzma_block_buffer_bound(content.size()), '\0');
  std::size_t pos = 0;
  if (lzma_block_buffer_encode(&block, nullptr, reinterpret_cast<const std::uint8_t*>(content.data()),
                               content.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos,
                               out.size()) != LZMA_OK)
    return {};
  out.resize(pos);
  return out;
}

// `size` zeros as one XZ stream encoded with a small dictionary whose block header then asks for the dictionary byte
// `dict_byte` (34: 512 MiB): it decodes only with that much memory, and fills it as it unpacks.
inline std::string xz_zeros_asking_for(std::size_t size, std::uint8_t dict_byte) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&s, 0, LZMA_CHECK_CRC32) != LZMA_OK) return {};
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::string buf(1 << 16, '\0');
  std::size_t fed = 0;
  for (;;) {
    if (s.avail_in == 0 && fed < size) {
      s.next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
      s.avail_in = std::min(zeros.size(), size - fed);
      fed += s.avail_in;
    }
    s.next_out = reinterpret_cast<std::uint8_t*>(buf.data());
    s.avail_out = buf.size();
    const lzma_ret rc = lzma_code(&s, fed < size || s.avail_in ? LZMA_RUN : LZMA_FINISH);
    out.append(buf.data(), buf.size() - s.avail_out);
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) {
      out.clear();
      break;
    }
  }
  lzma_end(&s);
  // The block header follows the 12-byte stream header: its size, its flags, then the LZMA2 filter (id 0x21,
  // one property byte: the dictionary), padding and its CRC32.
  const std::size_t header = (static_cast<unsigned char>(out.at(12)) + 1) * 4;
  const std::size_t filter = out.find("\x21\x01", 14);
  if (filter == std::string::npos || filter + 2 >= 12 + header - 4) return {};
  out[filter + 2] = static_cast<char>(dict_byte);
  patch32(out, 12 + header - 4, lzma_crc32(reinterpret_cast<const std::uint8_t*>(out.data()) + 12, header - 4, 0));
  return out;
}

// An archive whose one entry (unnamed, method `e.method`) has its local header right behind a "PK\6\6" record that
// ends the central directory, while a decoy local header, claiming 1 byte of data at the same place, sits where the
// end record says the directory starts (the archive's first byte), its extra field spanning the directory.
inline std::string decoy_zip(const RawEntry& e) {
  RawEntry decoy = e;
  decoy.data = "x";
  decoy.unpacked_size = 1;
  std::string out;
  put_header(out, decoy, "");
  constexpr std::size_t kRecord = 46, kData = 30 + kRecord + 4 + 30;
  out[28] = static_cast<char>((kData - 30) & 0xFF);  // the decoy's extra field runs up to the real entry's data
  out[29] = static_cast<char>((kData - 30) >> 8);
  const std::size_t record_at = out.size();
  // The directory is found at record_at while the end record gives offset 0: offsets are taken record_at later.
  put_header(out, e, "", static_cast<std::uint32_t>(kRecord + 4));
  patch32(out, record_at + 38, 0100644u << 16);  // external attributes: a regular file
  out[record_at + 5] = 3;                          // made by Unix
  out += "PK\x06\x06";
  put_header(out, e, "");
  out += e.data;
  const auto end_at = static_cast<std::uint32_t>(out.size());
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, end_at);  // directory size: from the first byte on
  put32(out, 0);
  put16(out, 0);
  return out;
}

// Writes to `path` an archive of `entries` stored entries named "e/0000", ... with content "entry <i>", whose local
// headers each carry 64 KiB of extra fields; the archive's size in bytes.
inline std::uint64_t write_extra_field_archive(const std::filesystem::path& path, std::size_t entries) {
  std::string extra;
  while (extra.size() + 4 + 32000 <= 65535) {
    put16(extra, 0xCAFE);
    put16(extra, 32000);
    extra += std::string(32000, '\x07');
  }
  std::ofstream out(path, std::ios::binary);
  std::string central;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e/%04zu", i);
    const RawEntry e = stored(name, "entry " + std::to_string(i));
    std::string local;
    put_header(local, e, e.name);
    local[28] = static_cast<char>(extra.size() & 0xFF);
    local[29] = static_cast<char>(extra.size() >> 8);
    local += extra + e.data;
    put_header(central, e, e.name, static_cast<std::uint32_t>(at));
    out << local;
    at += local.size();
  }
  std::string end;
  put_end_of_directory(end, entries, central);
  // put_end_of_directory takes the directory's offset from the bytes before it: here those are in the file.
  patch32(end, end.size() - 6, static_cast<std::uint32_t>(at));
  out << end;
  return at + end.size();
}

}  // namespace morva::test
