/*
 * Reads zip archives from memory or a descriptor, one entry at a time, under limits on archive
 * size, entry count, unpacked bytes and decoder memory. Opening counts the directory records first
 * and only then lets libzip parse the archive. After that next() selects an entry and read()
 * decodes it: libzip delivers the compressed bytes, Input buffers them, the decoder chosen by
 * method turns them into chunks, and Output counts and sums each chunk before the sink gets it.
 * Impl keeps the selected entry and the unpacked total, which runs on across entries.
 */
#include "util/zip.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "util/inflate64.hpp"

namespace morva::zip {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::size_t kChunk = 65536;

// Numbers are put together byte by byte, so the pointer needs no alignment and the host's byte
// order does not matter. The wider readers convert to the unsigned target type before shifting,
// which keeps the top bits.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t{le16(p)} | (std::uint32_t{le16(p + 2)} << 16); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }

// Exactly `n` bytes at `offset` of the archive, or false.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

LauncherError too_large(std::uint64_t limit) {
  return LauncherError::zip(fmt::format("archive is larger than {} bytes", limit));
}
// Shorter than an end record: libzip would take it for an empty archive.
LauncherError not_an_archive() { return LauncherError::zip("Not a zip archive"); }
LauncherError too_many(std::uint64_t limit) {
  return LauncherError::zip(fmt::format("archive has more than {} entries", limit));
}
LauncherError too_much_unpacked(std::uint64_t limit) {
  return LauncherError::zip(fmt::format("archive unpacks to more than {} bytes", limit));
}
// The need is rounded up to whole MiB and the limit down, so the message never shows two equal
// numbers: 2,350,000 bytes against a limit of 2 MiB reads as 3 MiB against 2 MiB.
LauncherError too_much_memory(std::string_view name, std::uint64_t need, std::uint64_t limit) {
  return LauncherError::zip(fmt::format("entry {} needs {} MiB of memory to decode, more than the {} MiB allowed",
                                        name, need / kMiB + (need % kMiB != 0), limit / kMiB));
}
// Bad content is an io error, whereas the limit errors above are zip errors.
LauncherError damaged(std::string_view name, std::string_view why) {
  return LauncherError::io(fmt::format("entry {} is damaged: {}", name, why));
}

// The records a central directory of `size` bytes at `offset` holds, walked as a reader of it would walk them: one
// after another while each begins with its signature and fits. Stops counting past `most`.
class DirectoryWalk {
 public:
  DirectoryWalk(const ReadAt& at, std::uint64_t archive_size) : at_(at), archive_size_(archive_size) {}

  // The result is at most `most` + 1, which is enough for the caller to see that the limit is
  // passed. Results are remembered by byte range, so many end records naming one directory cost a
  // single walk. The key leaves `most` out, so one DirectoryWalk must be used with the same `most`
  // throughout.
  std::uint64_t records(std::uint64_t offset, std::uint64_t size, std::uint64_t most) {
    if (offset >= archive_size_) return 0;
    const std::uint64_t end = offset + std::min(size, archive_size_ - offset);
    const auto key = std::pair(offset, end);
    if (auto it = seen_.find(key); it != seen_.end()) return it->second;
    std::uint64_t n = 0;
    for (std::uint64_t p = offset; n <= most && end - p >= 46;) {
      const unsigned char* r = get(p, 46);
      if (!r || le32(r) != 0x02014b50u) break;
      // The fixed 46 bytes are followed by a name, an extra field and a comment, whose lengths are
      // added: a 10-byte name alone gives 56. Since `length` may not exceed `end - p`, `p` never
      // passes `end` and the subtraction cannot wrap.
      const std::uint64_t length = 46 + std::uint64_t{le16(r + 28)} + le16(r + 30) + le16(r + 32);
      if (length > end - p) break;
      ++n;
      p += length;
    }
    seen_[key] = n;
    return n;
  }

 private:
  const unsigned char* get(std::uint64_t offset, std::size_t n) {
    // The buffer is a window on the archive that is refilled from `offset` when the wanted bytes
    // are not wholly inside it. A returned pointer holds only until the next call, which may
    // refill the buffer.
    if (offset < start_ || offset + n > start_ + buf_.size()) {
      const std::uint64_t left = archive_size_ - offset;
      if (left < n) return nullptr;
      buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left)));
      start_ = offset;
      if (!at_(offset, buf_.data(), buf_.size())) {
        // Emptied so that a later call cannot take the bytes of a failed read for archive content.
        buf_.clear();
        return nullptr;
      }
    }
    return buf_.data() + (offset - start_);
  }

  const ReadAt& at_;
  std::uint64_t archive_size_;
  std::uint64_t start_ = 0;
  std::vector<unsigned char> buf_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> seen_;
};

// The most records any end record the container library may take could make it keep: it looks at every end record
// signature in the archive's last 64 KiB + 42 bytes, with the ZIP64 end record its locator points at, and reads as
// many records as the count says, or as the directory's bytes hold when the count is short (Info-ZIP writes the
// count modulo 65,536). Each count and each walk of the bytes is taken; the largest must be within the limit.
Result<void> check_entry_count(const ReadAt& at, std::uint64_t size, std::uint64_t most) {
  const std::uint64_t tail_n = std::min<std::uint64_t>(size, 65535 + 22 + 20);
  const std::uint64_t tail_at = size - tail_n;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_n));
  if (!at(tail_at, tail.data(), tail.size())) return fail(LauncherError::io("cannot read the archive"));
  DirectoryWalk walk(at, size);
  // Every byte position is tried, since a signature may also stand inside an archive comment. Each
  // match is judged by itself, and a single one over the limit refuses the archive.
  for (std::size_t p = 0; p + 22 <= tail.size(); ++p) {
    const unsigned char* e = tail.data() + p;
    if (le32(e) != 0x06054b50u) continue;
    std::uint64_t count = std::max(le16(e + 8), le16(e + 10));
    count = std::max(count, walk.records(le32(e + 16), le32(e + 12), most));
    const std::uint64_t end_at = tail_at + p;
    unsigned char locator[20], end64[56];
    // A ZIP64 locator takes up the 20 bytes just before the end record. Without one, or when it
    // cannot be read, the counts found so far stand.
    if (end_at >= 20 && at(end_at - 20, locator, sizeof locator) && le32(locator) == 0x07064b50u) {
      const std::uint64_t end64_at = le64(locator + 8);
      // `end64_at` comes from the archive and may be any 64-bit value; comparing it with `size`
      // first keeps `size - end64_at` from wrapping.
      if (end64_at < size && size - end64_at >= sizeof end64 && at(end64_at, end64, sizeof end64) &&
          le32(end64) == 0x06064b50u) {
        count = std::max({count, le64(end64 + 24), le64(end64 + 32)});
        count = std::max(count, walk.records(le64(end64 + 48), le64(end64 + 40), most));
      }
    }
    if (count > most) return fail(too_many(most));
  }
  return {};
}

struct ZipDeleter {
  // Discarding closes the archive without writing anything back and releases the source it owns.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;

struct FileDeleter {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileDeleter>;

// libzip's source over a descriptor: reads with pread, so the descriptor's own position is never used.
struct FdSource {
  int fd = -1;
  std::uint64_t size = 0, pos = 0;
  zip_error_t error{};

  // libzip drives the source through this one function: `cmd` tells what `data` and `len` mean,
  // and failures are kept in `error` until ZIP_SOURCE_ERROR fetches them. `pos` is the only read
  // position, moved by open, read and seek.
  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FdSource*>(self);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // The inner minimum makes a position past the end yield 0 instead of wrapping. With size
        // 100, pos 90 and len 64, 10 bytes are read.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len, s->size - std::min(s->pos, s->size)));
        std::size_t done = 0;
        while (done < n) {
          const ssize_t got = ::pread(s->fd, static_cast<char*>(data) + done, n - done,
                                      static_cast<off_t>(s->pos + done));
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
          }
          // The file ended before the size taken at opening, so the bytes read so far are returned
          // as a short read.
          if (got == 0) break;
          done += static_cast<std::size_t>(got);
        }
        s->pos += done;
        return static_cast<zip_int64_t>(done);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = s->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // The state deletes itself here, so it must come from `new` and must not be touched after
        // libzip has released the source.
        delete s;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(s->pos, s->size, data, len, &s->error);
        if (to < 0) return -1;
        s->pos = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(s->pos);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text.empty() ? std::string("invalid Zip archive") : text;
}

// Opens the archive of `source` (taken over, also on failure) once its entry count is known to be within limits.
Result<ZipPtr> open_source(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
  // libzip takes the source over only when opening succeeds. On failure it is still ours, and
  // freeing it here is what lets callers forget about it in both cases.
  if (!z) {
    zip_source_free(source);
    auto e = LauncherError::zip(zip_error_text(&error));
    zip_error_fini(&error);
    return fail(std::move(e));
  }
  zip_error_fini(&error);
  return ZipPtr(z);
}

// For Unix entries the upper 16 bits of the attributes are the file mode: 0x41ED0000 gives 0x41ED,
// whose type bits are S_IFDIR. A mode that says regular file or has no type bits leaves the choice
// to a trailing slash in the name. Devices, sockets and the like become Other.
EntryType type_of(zip_t* z, zip_uint64_t index, std::string_view name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return EntryType::File;
  const bool slash = name.ends_with('/');
  if (system == ZIP_OPSYS_UNIX) {
    switch ((attributes >> 16) & S_IFMT) {
      case S_IFDIR:
        return EntryType::Directory;
      case S_IFLNK:
        return EntryType::Symlink;
      case S_IFREG:
      case 0:
        return slash ? EntryType::Directory : EntryType::File;
      default:
        return EntryType::Other;
    }
  }
  return slash || (attributes & 0x10) ? EntryType::Directory : EntryType::File;  // 0x10: MS-DOS directory
}

const char* method_name(std::uint16_t method) {
  switch (method) {
    case 1: return "Shrink";
    case 6: return "Implode";
    case 10: return "PKWARE Implode";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return nullptr;
  }
}

// The compressed bytes of one entry, exactly as many as the central directory gives, through a buffer.
class Input {
 public:
  Input(zip_file_t* file, std::string_view name) : file_(file), name_(name), buf_(kChunk) {}

  // Makes at least `n` bytes (at most kChunk) available unless the entry's bytes end first.
  Result<void> fill(std::size_t n) {
    if (len_ - pos_ >= n || eof_) return {};
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    while (len_ < n && !eof_) {
      const zip_int64_t got = zip_fread(file_, buf_.data() + len_, buf_.size() - len_);
      if (got < 0)
        return fail(LauncherError::io(fmt::format("cannot read entry {}: {}", name_,
                                                  zip_error_strerror(zip_file_get_error(file_)))));
      if (got == 0) eof_ = true;
      len_ += static_cast<std::size_t>(got);
    }
    return {};
  }
  // Whatever is buffered, reading more when nothing is; empty at the end of the bytes.
  Result<std::string_view> some() {
    // Asking for 1 byte still reads as much as one zip_fread call gives for the whole buffer, so
    // this does not go byte by byte.
    if (pos_ == len_)
      if (auto r = fill(1); !r) return fail(r.error());
    return available();
  }
  std::string_view available() const { return {buf_.data() + pos_, len_ - pos_}; }
  void consume(std::size_t n) { pos_ += n; }
  bool ended() const { return eof_ && pos_ == len_; }
  // Up to `n` bytes into `out`, for decoders that pull; 0 at the end.
  Result<std::size_t> pull(char* out, std::size_t n) {
    auto got = some();
    if (!got) return fail(got.error());
    n = std::min(n, got->size());
    std::memcpy(out, got->data(), n);
    consume(n);
    return n;
  }

 private:
  zip_file_t* file_;
  std::string_view name_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Where decoded bytes go: counted against the declared size (a byte past it stops the read at once) and the
// reader's total, summed into the CRC-32, then handed to the sink.
class Output {
 public:
  Output(std::string_view name, std::uint64_t declared, std::uint64_t& total, std::uint64_t max_total,
         const std::function<Result<void>(std::string_view)>& sink)
      : name_(name), declared_(declared), total_(total), max_total_(max_total), sink_(sink) {}

  // `count_` never exceeds `declared_`, so the subtraction cannot wrap. With 100 bytes declared
  // and 90 counted, a chunk of 11 is refused before the sink gets any of it. Empty chunks return
  // early, so decoders may pass on a round that made nothing and the sink is not called for it.
  Result<void> put(std::string_view chunk) {
    if (chunk.empty()) return {};
    if (chunk.size() > declared_ - count_)
      return fail(LauncherError::io(fmt::format("entry {} is larger than its declared size of {} bytes", name_,
                                                declared_)));
    count_ += chunk.size();
    // `total_` refers to the reader's own counter, so bytes of earlier entries count towards the
    // limit too.
    total_ += chunk.size();
    if (total_ > max_total_) return fail(too_much_unpacked(max_total_));
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    return sink_(chunk);
  }
  std::uint64_t count() const { return count_; }
  std::uint64_t left() const { return declared_ - count_; }
  // This runs after the sink has had all the bytes, so a sink's data is confirmed only once the
  // whole read succeeds. Without a stored CRC only the size is checked.
  Result<void> finish(std::optional<std::uint32_t> crc) const {
    if (count_ != declared_)
      return fail(LauncherError::io(fmt::format("entry {} is shorter than its declared size of {} bytes", name_,
                                                declared_)));
    if (crc && *crc != crc_) return fail(LauncherError::io(fmt::format("entry {} fails its CRC-32 check", name_)));
    return {};
  }

 private:
  std::string_view name_;
  std::uint64_t declared_, count_ = 0;
  std::uint64_t& total_;
  std::uint64_t max_total_;
  const std::function<Result<void>(std::string_view)>& sink_;
  uLong crc_ = crc32_z(0, nullptr, 0);
};

// What every decoder gets. A decoder returns success when its data ends properly and leaves the
// final size and CRC comparison to Output::finish.
struct Decode {
  std::string_view name;
  Input& in;
  Output& out;
  std::uint64_t max_memory;
};

Result<void> decode_stored(const Decode& d) {
  for (;;) {
    auto got = d.in.some();
    if (!got) return fail(got.error());
    if (got->empty()) return {};
    if (auto r = d.out.put(*got); !r) return r;
    // Consumed only after the sink is done, though consuming moves nothing: the view stays valid
    // until the next fill.
    d.in.consume(got->size());
  }
}

Result<void> decode_deflate(const Decode& d) {
  z_stream s{};
  // Negative window bits select raw Deflate, as zip entries carry no zlib header or trailer. The
  // guard below releases the state on every return.
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return fail(LauncherError::zip("cannot start a Deflate decoder"));
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&s};
  std::vector<char> buf(kChunk);
  for (;;) {
    auto got = d.in.some();
    if (!got) return fail(got.error());
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(got->data()));
    s.avail_in = static_cast<uInt>(got->size());
    s.next_out = reinterpret_cast<Bytef*>(buf.data());
    s.avail_out = static_cast<uInt>(buf.size());
    const int rc = inflate(&s, Z_NO_FLUSH);
    // inflate may leave input unused when the output buffer fills up; only what it took is
    // consumed, and the rest is offered again in the next round.
    d.in.consume(got->size() - s.avail_in);
    if (auto r = d.out.put({buf.data(), buf.size() - s.avail_out}); !r) return r;
    if (rc == Z_STREAM_END) return {};
    // Empty input alone is not an error, because inflate may still hold output from earlier bytes.
    // Only when it also reports that no progress was possible has the stream ended too soon.
    if (rc == Z_BUF_ERROR && got->empty()) return fail(damaged(d.name, "the Deflate stream is cut short"));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(damaged(d.name, s.msg ? s.msg : "bad Deflate data"));
  }
}

// One BZIP2 stream. Its header names the block size, which fixes the decoder's memory: the fast decoder needs
// 100 kB plus 4 bytes per block byte, the small one 2.5.
Result<void> decode_bzip2(const Decode& d) {
  // The header is only looked at, not consumed, since libbz2 reads it again itself as the start of
  // the stream.
  if (auto r = d.in.fill(4); !r) return r;
  const std::string_view head = d.in.available();
  if (head.size() < 4 || !head.starts_with("BZh") || head[3] < '1' || head[3] > '9')
    return fail(damaged(d.name, "no BZIP2 stream header"));
  const std::uint64_t block = std::uint64_t(head[3] - '0') * 100000;
  // For `BZh9` the block is 900,000 bytes, so the fast decoder needs 3,700,000 and the small one
  // 2,350,000. A limit between the two selects the small decoder, and one below both refuses the
  // entry.
  const std::uint64_t fast = 100000 + 4 * block, small = 100000 + block * 5 / 2;
  if (small > d.max_memory) return fail(too_much_memory(d.name, small, d.max_memory));
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, fast > d.max_memory ? 1 : 0) != BZ_OK)
    return fail(LauncherError::zip("cannot start a BZIP2 decoder"));
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&s};
  std::vector<char> buf(kChunk);
  for (;;) {
    auto got = d.in.some();
    if (!got) return fail(got.error());
    s.next_in = const_cast<char*>(got->data());
    s.avail_in = static_cast<unsigned>(got->size());
    s.next_out = buf.data();
    s.avail_out = static_cast<unsigned>(buf.size());
    const int rc = BZ2_bzDecompress(&s);
    d.in.consume(got->size() - s.avail_in);
    const std::size_t made = buf.size() - s.avail_out;
    if (auto r = d.out.put({buf.data(), made}); !r) return r;
    if (rc == BZ_STREAM_END) return {};
    if (rc != BZ_OK) return fail(damaged(d.name, fmt::format("bad BZIP2 data ({})", rc)));
    // libbz2 goes on returning BZ_OK when it lacks input, so a round with nothing in and nothing
    // out is what shows a cut stream. Without this test the loop would not end.
    if (got->empty() && made == 0) return fail(damaged(d.name, "the BZIP2 stream is cut short"));
  }
}

// Runs a liblzma decoder over the entry's remaining bytes until it ends, or, when `upto_declared`, until the
// declared size is reached (ZIP's LZMA data need not end with an end marker).
Result<void> run_lzma(const Decode& d, lzma_stream& s, bool upto_declared) {
  std::vector<std::uint8_t> buf(kChunk);
  for (;;) {
    // Tested before any input is asked for, so an entry declared as 0 bytes ends at once, and
    // `room` below is never 0.
    if (upto_declared && d.out.left() == 0) return {};
    auto got = d.in.some();
    if (!got) return fail(got.error());
    s.next_in = reinterpret_cast<const std::uint8_t*>(got->data());
    s.avail_in = got->size();
    // Capping the output at what is left keeps the decoder from going past the declared size. With
    // 70,000 bytes declared, the first round has room for 65,536 and, once those are made, the
    // next for 4,464.
    const std::size_t room =
        upto_declared ? static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), d.out.left())) : buf.size();
    s.next_out = buf.data();
    s.avail_out = room;
    // LZMA_FINISH tells liblzma that no more input will come, so that it can finish or report an
    // error instead of waiting.
    const lzma_ret rc = lzma_code(&s, got->empty() ? LZMA_FINISH : LZMA_RUN);
    d.in.consume(got->size() - s.avail_in);
    const std::size_t made = room - s.avail_out;
    if (auto r = d.out.put({reinterpret_cast<const char*>(buf.data()), made}); !r) return r;
    switch (rc) {
      case LZMA_OK:
        if (got->empty() && made == 0) return fail(damaged(d.name, "the LZMA data is cut short"));
        break;
      case LZMA_STREAM_END:
        return {};
      case LZMA_MEMLIMIT_ERROR:
        // After this error lzma_memusage tells how much the decoder would have needed, which goes
        // into the message.
        return fail(too_much_memory(d.name, lzma_memusage(&s), d.max_memory));
      case LZMA_MEM_ERROR:
        return fail(LauncherError::zip(fmt::format("entry {}: out of memory while decoding", d.name)));
      case LZMA_BUF_ERROR:
        return fail(damaged(d.name, "the LZMA data is cut short"));
      default:
        return fail(damaged(d.name, fmt::format("bad LZMA data ({})", static_cast<int>(rc))));
    }
  }
}

// ZIP's LZMA (method 14): a version (2 bytes), the properties' size (2), the properties (5), then raw LZMA1 data.
// The properties fix the decoder's memory, which is checked before it starts.
Result<void> decode_lzma(const Decode& d) {
  // All 9 header bytes are wanted at once, so that the checks below can index them freely. The
  // stored properties size must be 5, the only length the code goes on to decode.
  if (auto r = d.in.fill(9); !r) return r;
  const std::string_view head = d.in.available();
  if (head.size() < 9 || le16(reinterpret_cast<const unsigned char*>(head.data()) + 2) != 5)
    return fail(damaged(d.name, "bad LZMA properties header"));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(head.data()) + 4, 5) !=
      LZMA_OK)
    return fail(damaged(d.name, "bad LZMA properties"));
  const std::uint64_t need = lzma_raw_decoder_memusage(filters);
  if (need == UINT64_MAX || need > d.max_memory) {
    // liblzma allocated the options with malloc, as no allocator was passed, so they are freed by
    // hand on this path and after the decoder is set up. A need of UINT64_MAX means that the
    // filter is not valid, which is reported as damage and not as a memory limit.
    free(filters[0].options);
    if (need == UINT64_MAX) return fail(damaged(d.name, "bad LZMA properties"));
    return fail(too_much_memory(d.name, need, d.max_memory));
  }
  // The zip-specific header is dropped here, because the raw decoder must start at the first byte
  // of LZMA1 data.
  d.in.consume(9);
  lzma_stream s = LZMA_STREAM_INIT;
  const lzma_ret rc = lzma_raw_decoder(&s, filters);
  free(filters[0].options);
  if (rc != LZMA_OK) return fail(LauncherError::zip("cannot start an LZMA decoder"));
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&s};
  return run_lzma(d, s, true);
}

// One XZ stream; liblzma holds the memory limit at every block header.
Result<void> decode_xz(const Decode& d) {
  lzma_stream s = LZMA_STREAM_INIT;
  // With no flags set, decoding stops after the first stream. A block over the limit surfaces in
  // run_lzma as LZMA_MEMLIMIT_ERROR.
  if (lzma_stream_decoder(&s, std::max<std::uint64_t>(d.max_memory, 1), 0) != LZMA_OK)
    return fail(LauncherError::zip("cannot start an XZ decoder"));
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&s};
  return run_lzma(d, s, false);
}

// The window a Zstandard frame header (from its magic on) asks for: its window descriptor, or for a single segment
// its content size. None when the header is cut short or its reserved bit is set.
std::optional<std::uint64_t> zstd_window(std::string_view frame) {
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data());
  if (frame.size() < 5) return std::nullopt;
  const unsigned fd = p[4];
  const bool single = fd & 0x20;
  static constexpr unsigned kDictBytes[] = {0, 1, 2, 4};
  // The top two bits of the descriptor give the width of the content size: 0 means no field, or 1
  // byte for a single segment, and 1, 2 and 3 mean 2, 4 and 8 bytes. A descriptor of 0x60 is a
  // single segment with a 2-byte size, so the header takes 5 + 0 + 0 + 2 = 7 bytes.
  const unsigned size_n = (fd >> 6) == 0 ? (single ? 1 : 0) : 1u << (fd >> 6);
  const std::size_t header_n = 5 + (single ? 0 : 1) + kDictBytes[fd & 3] + size_n;
  if ((fd & 0x08) || frame.size() < header_n) return std::nullopt;
  if (!single) {
    const unsigned wd = p[5];
    // The upper five bits are an exponent and the lower three add eighths. For 0x59 the base is
    // 2^21 and one eighth is added, giving 2,359,296 bytes.
    const std::uint64_t base = std::uint64_t{1} << (10 + (wd >> 3));
    return base + (base >> 3) * (wd & 7);
  }
  std::uint64_t size = 0;
  for (unsigned i = 0; i < size_n; ++i) size |= std::uint64_t{p[header_n - size_n + i]} << (8 * i);
  // The 2-byte form is stored less 256, so a field of 16 means 272 bytes.
  return size_n == 2 ? size + 256 : size;
}

// A run of Zstandard frames. Each frame start is looked at before libzstd sees it: only the current frame format
// and skippable frames pass, so no legacy frame reaches libzstd's legacy decoders, and a frame whose window is
// larger than the limit is refused; libzstd holds the same limit (ZSTD_d_windowLogMax).
Result<void> decode_zstd(const Decode& d) {
  struct Free {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
  };
  std::unique_ptr<ZSTD_DCtx, Free> ctx(ZSTD_createDCtx());
  if (!ctx) return fail(LauncherError::zip("cannot start a Zstandard decoder"));
  // Finds the largest power of two within the limit, from 10 up to 31: 8 MiB gives 23. A limit
  // below 1 KiB still gives 10, and the window check at each frame start then applies the exact
  // limit.
  int window_log = 10;
  while (window_log < 31 && (std::uint64_t{1} << (window_log + 1)) <= d.max_memory) ++window_log;
  if (ZSTD_isError(ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, window_log)))
    return fail(LauncherError::zip("cannot start a Zstandard decoder"));
  std::vector<char> buf(kChunk);
  bool frame_start = true;
  for (;;) {
    if (frame_start) {
      if (auto r = d.in.fill(18); !r) return r;  // the longest frame header
      const std::string_view head = d.in.available();
      // No bytes at a frame boundary is the normal end, and so an entry without any frame decodes
      // to nothing. The same in the middle of a frame is an error, below.
      if (head.empty()) return {};
      if (head.size() < 4) return fail(damaged(d.name, "a Zstandard frame is cut short"));
      const std::uint32_t magic = le32(reinterpret_cast<const unsigned char*>(head.data()));
      // Masking the low four bits lets all 16 skippable magic numbers match. Such frames hold no
      // compressed data, so they need no window check.
      if ((magic & 0xFFFFFFF0u) != ZSTD_MAGIC_SKIPPABLE_START) {
        if (magic >= 0xFD2FB51Eu && magic <= 0xFD2FB527u)
          return fail(LauncherError::zip(fmt::format("entry {} holds a legacy Zstandard frame, which is not read",
                                                     d.name)));
        if (magic != ZSTD_MAGICNUMBER) return fail(damaged(d.name, "not a Zstandard frame"));
        const auto window = zstd_window(head);
        if (!window) return fail(damaged(d.name, "a Zstandard frame header is cut short or bad"));
        if (*window > d.max_memory) return fail(too_much_memory(d.name, *window, d.max_memory));
      }
      frame_start = false;
    }
    auto got = d.in.some();
    if (!got) return fail(got.error());
    if (got->empty()) return fail(damaged(d.name, "a Zstandard frame is cut short"));
    ZSTD_inBuffer in{got->data(), got->size(), 0};
    ZSTD_outBuffer out{buf.data(), buf.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(ctx.get(), &out, &in);
    d.in.consume(in.pos);
    if (ZSTD_isError(rc)) return fail(damaged(d.name, ZSTD_getErrorName(rc)));
    if (auto r = d.out.put({buf.data(), out.pos}); !r) return r;
    // Zero means that the frame is decoded and fully flushed. Bytes of a following frame stay in
    // the input, where the next round checks its header before libzstd gets it.
    if (rc == 0) frame_start = true;
  }
}

// Deflate64 through our own inflater. Errors of the input and of the output are returned as they are; any other
// is the data's.
Result<void> decode_deflate64(const Decode& d) {
  // inflate64 returns one error for everything, so each callback notes its own failure here. That
  // keeps a read error or a refusal by the sink from being reported as damaged data.
  std::optional<LauncherError> own;
  auto r = inflate64(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        auto got = d.in.pull(buf, n);
        if (!got) own = got.error();
        return got;
      },
      [&](std::string_view chunk) -> Result<void> {
        auto put = d.out.put(chunk);
        if (!put) own = put.error();
        return put;
      });
  if (r) return {};
  if (own) return fail(*own);
  std::string why = r.error().message();
  // The prefix is cut because the text is wrapped in a new error of another kind.
  if (why.starts_with("zip: ")) why.erase(0, 5);
  return fail(damaged(d.name, why));
}

}  // namespace

struct Reader::Impl {
  // Set only by open_file; with -1 the descriptor, if there is one, belongs to the caller and must
  // stay open as long as the reader.
  int owned_fd = -1;
  ZipPtr archive;
  Limits limits;
  std::uint64_t count = 0;  // entries in the central directory
  std::uint64_t next_index = 0;
  std::uint64_t total = 0;
  struct Current {
    Entry entry;
    zip_uint64_t index = 0;
    std::uint16_t method = 0;
    std::optional<std::uint32_t> crc;
    bool read = false;
    std::optional<LauncherError> failed;  // how its read ended, when it failed
  };
  std::optional<Current> current;
  // The archive has to go first, as its source works on the descriptor. Members are destroyed only
  // after this body, so without the explicit reset the descriptor would be closed before the
  // archive.
  ~Impl() {
    archive.reset();
    if (owned_fd >= 0) ::close(owned_fd);
  }
};

namespace {

// The open archive of `source` and its entry count, refused past the limit.
Result<std::pair<ZipPtr, std::uint64_t>> open_checked(zip_source_t* source, const Limits& limits) {
  auto z = open_source(source);
  if (!z) return fail(z.error());
  const zip_int64_t n = zip_get_num_entries(z->get(), 0);
  if (n < 0) return fail(LauncherError::zip("invalid Zip archive"));
  // The earlier count came from the raw bytes; this one is libzip's own, and it is the number that
  // next() runs up to.
  if (static_cast<std::uint64_t>(n) > limits.max_entries) return fail(too_many(limits.max_entries));
  return std::pair(std::move(*z), static_cast<std::uint64_t>(n));
}

}  // namespace

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open_memory(std::string_view bytes, Limits limits) {
  if (bytes.size() > limits.max_archive_bytes) return fail(too_large(limits.max_archive_bytes));
  if (bytes.size() < 22) return fail(not_an_archive());
  const ReadAt at = [bytes](std::uint64_t offset, unsigned char* out, std::size_t n) {
    // The first test guards the subtraction in the second, so no offset can wrap past the check.
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  if (auto r = check_entry_count(at, bytes.size(), limits.max_entries); !r) return fail(r.error());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 means that libzip must not free the bytes. They are not copied either, so the caller's
  // buffer has to outlive the reader.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return fail(LauncherError::zip("cannot read the archive from memory"));
  auto opened = open_checked(source, limits);
  if (!opened) return fail(opened.error());
  auto impl = std::make_unique<Impl>();
  impl->archive = std::move(opened->first);
  impl->count = opened->second;
  impl->limits = limits;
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
  // Ownership passes only on success. open_fd never closes the descriptor it is given, so the
  // failure path above closes it and here Impl takes over, which gives exactly one close either
  // way.
  reader->impl_->owned_fd = fd;
  return reader;
}

Result<Reader> Reader::open_fd(int fd, Limits limits) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(LauncherError::io_errno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_archive_bytes) return fail(too_large(limits.max_archive_bytes));
  if (size < 22) return fail(not_an_archive());
  const ReadAt at = [fd](std::uint64_t offset, unsigned char* out, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  if (auto r = check_entry_count(at, size, limits.max_entries); !r) return fail(r.error());
  // From a successful zip_source_function_create on, the source owns this state and frees it
  // through ZIP_SOURCE_FREE. Only when that call fails must it be cleaned up by hand.
  auto* state = new FdSource{fd, size};
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&FdSource::callback, state, &error);
  zip_error_fini(&error);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
    return fail(LauncherError::zip("cannot read the archive"));
  }
  auto opened = open_checked(source, limits);
  if (!opened) return fail(opened.error());
  auto impl = std::make_unique<Impl>();
  impl->archive = std::move(opened->first);
  impl->count = opened->second;
  impl->limits = limits;
  return Reader(std::move(impl));
}

Result<std::optional<Entry>> Reader::next() {
  // Dropped first, so after the end or a failure read() has no entry and says so.
  impl_->current.reset();
  if (impl_->next_index >= impl_->count) return std::optional<Entry>{};
  if (impl_->next_index >= impl_->limits.max_entries) return fail(too_many(impl_->limits.max_entries));
  // The index moves on before the entry is looked at, so a caller that goes on after an error gets
  // the following entry.
  const zip_uint64_t index = impl_->next_index++;
  zip_t* z = impl_->archive.get();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0)
    return fail(LauncherError::zip(zip_error_text(zip_get_error(z))));
  Impl::Current cur;
  cur.index = index;
  cur.entry.name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
  cur.entry.type = type_of(z, index, cur.entry.name);
  // A missing size counts as 0, which makes Output refuse any content at all.
  cur.entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  cur.entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  cur.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
  if (st.valid & ZIP_STAT_CRC) cur.crc = st.crc;
  impl_->current = std::move(cur);
  return std::optional<Entry>(impl_->current->entry);
}

Result<void> Reader::read(const std::function<Result<void>(std::string_view)>& sink) {
  if (!impl_->current) return fail(LauncherError::zip("no entry to read"));
  auto& cur = *impl_->current;
  const std::string& name = cur.entry.name;
  if (cur.entry.encrypted) return fail(LauncherError::zip(fmt::format("entry {} is encrypted", name)));
  // Tested before `read`, which is set for failed entries too; the other way round, a second call
  // after a failure would report success. A failure is kept until next() selects another entry,
  // and a decoder is not started again on the same one.
  if (cur.failed) return fail(*cur.failed);
  if (cur.read) return {};  // its content was handed out already
  cur.read = true;
  using Decoder = Result<void> (*)(const Decode&);
  Decoder decoder = nullptr;
  switch (cur.method) {
    case ZIP_CM_STORE: decoder = decode_stored; break;
    case ZIP_CM_DEFLATE: decoder = decode_deflate; break;
    case ZIP_CM_DEFLATE64: decoder = decode_deflate64; break;
    case ZIP_CM_BZIP2: decoder = decode_bzip2; break;
    case ZIP_CM_LZMA: decoder = decode_lzma; break;
    case 93: decoder = decode_zstd; break;
    case ZIP_CM_XZ: decoder = decode_xz; break;
    default: {
      const char* known = method_name(cur.method);
      cur.failed = LauncherError::zip(
          known ? fmt::format("entry {} uses compression method {} ({}), which is not read", name, cur.method, known)
                : fmt::format("entry {} uses compression method {}, which is not read", name, cur.method));
      return fail(*cur.failed);
    }
  }
  // Wrapped in a lambda so that every early return passes through the line that stores the
  // failure, and so that the file and its buffers are gone by then. An error from the sink is
  // stored likewise. The sink must not call next(), since `cur` and `name` refer to the current
  // entry.
  auto r = [&]() -> Result<void> {
    // ZIP_FL_COMPRESSED makes libzip hand over the stored bytes undecoded, so the methods read
    // here do not depend on what libzip was built with, and checking the CRC falls to Output.
    FilePtr file(zip_fopen_index(impl_->archive.get(), cur.index, ZIP_FL_COMPRESSED));
    if (!file)
      return fail(LauncherError::zip(
          fmt::format("cannot open entry {}: {}", name, zip_error_text(zip_get_error(impl_->archive.get())))));
    Input in(file.get(), name);
    Output out(name, cur.entry.size, impl_->total, impl_->limits.max_total_bytes, sink);
    if (auto d = decoder(Decode{name, in, out, impl_->limits.max_decoder_bytes}); !d) return d;
    return out.finish(cur.crc);
  }();
  if (!r) cur.failed = r.error();
  return r;
}

Result<std::string> Reader::read_all() { return read_all(UINT64_MAX); }

// `out` never grows past `max_bytes`, so the subtraction cannot wrap, and an oversized chunk is
// refused before it is appended. Since read() hands content out once, a second call for the same
// entry gives an empty string.
Result<std::string> Reader::read_all(std::uint64_t max_bytes) {
  std::string out;
  auto r = read([&](std::string_view chunk) -> Result<void> {
    if (chunk.size() > max_bytes - out.size())
      return fail(LauncherError::zip(
          fmt::format("entry {} is larger than {} bytes", impl_->current ? impl_->current->entry.name : "",
                      max_bytes)));
    out.append(chunk);
    return {};
  });
  if (!r) return fail(r.error());
  return out;
}

// Reads names, types and sizes without decoding any content. Entries come in directory order with
// duplicates kept, and one that cannot be read fails the whole list.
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
    // Names must match exactly, byte for byte, and the first match wins if the archive repeats a
    // name. Entries passed over are not decoded, so they add nothing to the unpacked total. No
    // match gives an empty optional, which is distinct from an entry with empty content.
    if ((*e)->name != name) continue;
    auto data = reader->read_all();
    if (!data) return fail(data.error());
    return std::optional<std::string>(std::move(*data));
  }
}

}  // namespace morva::zip
