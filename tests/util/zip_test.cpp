/*
 * Archives are built in memory or in a temporary directory, fed to the zip reader, and the
 * entries, contents and exact error texts that come back are compared. The reader is a forward
 * stream: `next()` moves to an entry, a read then takes that entry's data, and an empty optional
 * from `next()` ends the walk. One helper walks by `next()` alone to list entries, another also
 * reads them and returns the contents or the first error. Tests that bound memory run the walk in
 * a forked child and get its peak growth back through a pipe. The error text is part of what is
 * tested, so rewording a message in the reader breaks these tests.
 */
#include "util/zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "test_env.hpp"
#include "zip_builder.hpp"
#include "zip_raw.hpp"

namespace morva {
namespace {

using test::ZipItem;

// Lists by `next()` alone, so no entry's data is read and an archive with unreadable entries could
// still be listed. A failing `next()` is recorded as a test failure and the entries found so far
// are returned.
std::vector<zip::Entry> entries_of(std::string_view bytes, zip::Limits limits = {}) {
  auto reader = zip::Reader::open_memory(bytes, limits);
  EXPECT_TRUE(reader.has_value());
  std::vector<zip::Entry> out;
  for (;;) {
    auto e = reader->next();
    // The streamed text is evaluated just when the expectation fails, so `error()` is not called
    // on a success.
    EXPECT_TRUE(e.has_value()) << e.error().message();
    if (!e || !*e) return out;
    out.push_back(**e);
  }
}

// Every entry of `reader` read in turn: name -> content, or the first error.
Result<std::map<std::string, std::string>> read_everything(Result<zip::Reader> reader) {
  // The opened result is taken whole, so a test can check a failure to open and a failure to read
  // through the same returned error.
  if (!reader) return fail(reader.error());
  std::map<std::string, std::string> out;
  for (;;) {
    auto e = reader->next();
    if (!e) return fail(e.error());
    // A result that holds an empty optional is the normal end of the archive, not an error.
    if (!*e) return out;
    auto data = reader->read_all();
    if (!data) return fail(data.error());
    // A repeated name replaces the earlier content, so the map can hold fewer items than the
    // archive has entries. The map also sorts by name, and the archive's order is lost.
    out[(*e)->name] = std::move(*data);
  }
}

// Runs `fn` in a child process; the growth of the child's peak resident memory while it ran, in bytes (-1 when the
// child could not tell). The child's result (true or false) comes back in `ok`.
std::int64_t peak_growth_in_child(const std::function<bool()>& fn, bool& ok) {
  // The kernel's line reads like "VmHWM:   5120 kB". Skipping the 6 characters of the label leaves
  // text from which `stoll` passes over the blanks and stops before the unit.
  auto hwm_kib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    return -1LL;
  };
  // After the fork the child has its own copy of memory, so anything `fn` stores is lost to the
  // parent. The pipe carries the two numbers back.
  int fds[2];
  // This return leaves `ok` untouched, so callers set it to false beforehand.
  if (::pipe(fds) != 0) return -1;
  // A failed fork takes the parent's path: with the write end closed there, the read meets end of
  // file and the function returns -1.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Taken inside the child just before `fn`, so memory inherited from the test process is part
    // of the baseline and not of the growth.
    const long long before = hwm_kib();
    const bool result = fn();
    const long long after = hwm_kib();
    // Readings are in KiB, hence the factor: a rise from 10240 to 12288 reports 2097152 bytes. If
    // either reading failed, the growth is -1, while the result of `fn` is still passed on.
    const long long report[2] = {before < 0 || after < 0 ? -1 : (after - before) * 1024, result ? 1 : 0};
    // Two numbers are far below the size a pipe writes in one piece, so the parent gets the report
    // whole or not at all. The `_exit` that follows skips exit handlers and buffered output copied
    // from the test process, which would otherwise run or print twice.
    [[maybe_unused]] auto n = ::write(fds[1], report, sizeof report);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has just closed its own write end. Were it still open, the read below would wait
  // forever for a child that died without reporting.
  long long report[2] = {-1, 0};
  const bool got = ::read(fds[0], report, sizeof report) == sizeof report;
  ::close(fds[0]);
  // The exit status is collected to reap the child but not examined; a child that crashed shows up
  // as a missing report.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that died before reporting counts as false, whatever `fn` had done by then.
  ok = got && report[1] == 1;
  return got ? report[0] : -1;
}

TEST(Zip, ListsAndReadsEntriesFromAFile) {
  test::TempDir dir;
  std::string big(200000, 'x');
  // Changes each seventh byte to a varying letter (a, h, o, v, c and so on), so that misplaced or
  // repeated blocks in the output would show up in the comparison.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  test::write_file(dir / "a.jar", test::make_zip({{"META-INF/", "", ZipItem::Kind::Dir},
                                                  {"version.json", "{\"id\":1}"},
                                                  {"data/big.bin", big},
                                                  {"link", "version.json", ZipItem::Kind::Symlink}}));

  auto list = zip::list_entries(dir / "a.jar");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].name, "META-INF/");
  EXPECT_EQ((*list)[0].type, zip::EntryType::Directory);
  EXPECT_EQ((*list)[1].name, "version.json");
  EXPECT_EQ((*list)[1].type, zip::EntryType::File);
  EXPECT_EQ((*list)[2].size, big.size());
  EXPECT_EQ((*list)[3].type, zip::EntryType::Symlink);
  EXPECT_FALSE((*list)[1].encrypted);

  auto json = zip::read_entry(dir / "a.jar", "version.json");
  // The first test is for an error, the second for an entry of that name being there.
  ASSERT_TRUE(json && *json);
  EXPECT_EQ(**json, "{\"id\":1}");
  auto data = zip::read_entry(dir / "a.jar", "data/big.bin");
  ASSERT_TRUE(data && *data);
  EXPECT_EQ(**data, big);
  // Lookup is case-sensitive, and an absent name is a success holding an empty optional. Callers
  // must check both levels before using the content.
  auto missing = zip::read_entry(dir / "a.jar", "VERSION.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

// Parent steps and absolute paths come back unchanged and without an error, so code that writes
// entries to disk has to judge the names itself.
TEST(Zip, KeepsUnsafeNamesAsStored) {
  auto bytes = test::make_zip({{"../x", "1"}, {"/abs", "2"}, {"a/../../b", "3"}});
  auto list = entries_of(bytes);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "../x");
  EXPECT_EQ(list[1].name, "/abs");
  EXPECT_EQ(list[2].name, "a/../../b");
}

// The error kind tells the two failures apart: a file that opens but holds no archive gives `Zip`,
// a path that does not exist gives `Io`.
TEST(Zip, RefusesWhatIsNoArchive) {
  test::TempDir dir;
  test::write_file(dir / "bad.jar", "this is not a zip archive at all");
  auto list = zip::list_entries(dir / "bad.jar");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), ErrorKind::Zip);

  auto missing = zip::list_entries(dir / "none.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

// `next()` succeeds on the encrypted entry and reports the flag; the error comes when its data is
// asked for. Listing such an archive therefore works, and the plain entry before it is still
// readable.
TEST(Zip, EncryptedEntryIsReportedAndNeverRead) {
  auto bytes = test::make_zip({{"plain.txt", "hello"}, {"secret.txt", "hidden", ZipItem::Kind::File, true}});
  auto reader = zip::Reader::open_memory(bytes);
  ASSERT_TRUE(reader);
  auto first = reader->next();
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE((*first)->encrypted);
  auto plain = reader->read_all();
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "hello");
  auto second = reader->next();
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE((*second)->encrypted);
  auto secret = reader->read_all();
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().kind(), ErrorKind::Zip);
  EXPECT_EQ(secret.error().message(), "zip: entry secret.txt is encrypted");
}

TEST(Zip, LimitsStopHostileArchives) {
  auto many = test::make_zip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  std::string zeros(100000, '\0');
  // Each entry's 100000 bytes fit under the 150000 limit used below, but together they make
  // 200000, so the limit must be a running sum over entries.
  auto bomb = test::make_zip({{"a", zeros}, {"b", zeros}});
  struct Case {
    const char* name;
    const std::string* bytes;
    zip::Limits limits;
    std::string message;
  };
  // Each case tightens one limit and leaves the others at their defaults, so the message shows
  // which limit stopped the walk.
  const Case cases[] = {
      {"archive size", &many, {.max_archive_bytes = 50}, "zip: archive is larger than 50 bytes"},
      {"entry count", &many, {.max_entries = 2}, "zip: archive has more than 2 entries"},
      {"unpacked total", &bomb, {.max_total_bytes = 150000}, "zip: archive unpacks to more than 150000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = zip::Reader::open_memory(*c.bytes, c.limits);
    std::optional<LauncherError> error;
    // The table does not say which call has to notice a limit. Errors from opening, from `next()`
    // and from `read_all()` all end up in the same variable.
    if (!reader) error = reader.error();
    while (!error) {
      auto e = reader->next();
      if (!e) {
        error = e.error();
        break;
      }
      // Reaching the end without an error leaves `error` empty, and the assertion after the loop
      // then fails the case.
      if (!*e) break;
      if (auto data = reader->read_all(); !data) error = data.error();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ErrorKind::Zip);
    EXPECT_EQ(error->message(), c.message);
  }
  // Within the limits the same archives read fine.
  EXPECT_EQ(entries_of(many, {.max_entries = 3}).size(), 3u);
}

TEST(Zip, WholeReadsStopAtTheirCap) {
  auto bytes = test::make_zip({{"a", std::string(1000, 'a')}});
  test::TempDir dir;
  test::write_file(dir / "a.zip", bytes);
  struct Case {
    const char* name;
    std::uint64_t cap;
    bool ok;
  };
  // The cap is inclusive: 1000 bytes pass under a cap of 1000 and fail under 999.
  const Case cases[] = {{"exactly the size", 1000, true}, {"one byte short", 999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each case, because the stream has already moved on after the previous read.
    auto reader = zip::Reader::open_file(dir / "a.zip");
    ASSERT_TRUE(reader);
    // Needed even though the entry itself is not looked at: `read_all` works on the entry that
    // `next()` last moved to.
    ASSERT_TRUE(reader->next());
    auto data = reader->read_all(c.cap);
    ASSERT_EQ(data.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(data.error().message(), fmt::format("zip: entry a is larger than {} bytes", c.cap));
    }
  }
}

TEST(Zip, FileLimitIsCheckedBeforeReading) {
  test::TempDir dir;
  test::write_file(dir / "a.zip", test::make_zip({{"a", std::string(1000, 'a')}}));
  // A zip's end record alone takes 22 bytes, so the archive is over 10 bytes however well its
  // entry packs. The message must name the archive's size, not the entry's.
  auto r = zip::read_entry(dir / "a.zip", "a", {.max_archive_bytes = 10});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "zip: archive is larger than 10 bytes");
}

// A descriptor opened elsewhere is read from its start, whatever its position, and left open.
TEST(Zip, ReadsADescriptorFromItsStartAndLeavesItOpen) {
  test::TempDir dir;
  test::write_file(dir / "a.zip", test::make_zip({{"a", "first"}, {"b", std::string(5000, 'b')}}));
  const int fd = ::open((dir / "a.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Offset 7 lies inside the first local header, so a reader that started at the current position
  // would not find the archive's beginning.
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  // The second round starts wherever the first left the descriptor, and fails if the first reader
  // closed it.
  for (int round = 0; round < 2; ++round) {
    auto all = read_everything(zip::Reader::open_fd(fd));
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(*all, (std::map<std::string, std::string>{{"a", "first"}, {"b", std::string(5000, 'b')}}));
  }
  // `F_GETFD` gives -1 on a closed descriptor, so this one comparison shows that it is open and
  // that its close-on-exec flag is unchanged.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor was closed";
  ::close(fd);
}

// A Zstandard frame of v0.7, which Debian's libzstd would still decode: its magic and a header asking for a large
// window, then bytes that are never looked at.
std::string legacy_zstd_frame() {
  // The first byte is what sets this magic apart from the current format's, which starts with
  // 0x28.
  std::string s = "\x27\xB5\x2F\xFD";
  // Appended as a character, since a zero byte inside a string literal would end the string there.
  s += '\0';                          // frame header descriptor: a window descriptor follows
  // The upper five bits hold the exponent less 10, so 17 stands for 2^27, or 128 MiB.
  s += static_cast<char>(17 << 3);    // window 2^27
  return s + std::string(32, '\x11');
}

// Entries the reader refuses when they are read, each with its error: the decoders' own memory limits, frames no
// decoder of ours reads, methods outside the list, encryption. The stored entry before each reads fine.
TEST(Zip, RefusesWhatNoDecoderOfOursMayRead) {
  // Filler behind the headers. It is no valid compressed data, so a decoder that went past the
  // header would report damage instead of the expected refusal.
  const std::string garbage(64, '\x5A');
  const std::string abc_frame = test::zstd_frame("\x20\x03", "abc");
  std::string ppmd_256m;
  // The low four bits hold the order less one and the next eight the memory in MiB less one: 7
  // gives order 8, 255 gives 256 MiB.
  test::put16(ppmd_256m, 7 | (255 << 4));  // order 8, 256 MiB
  ppmd_256m += std::string(16, '\0');
  // Window byte 0xA0 is 20 in its upper five bits, and 20 + 10 gives 2^30. The explicit length 2
  // keeps the leading zero byte in the string.
  const std::string zstd_1g = test::zstd_frame(std::string("\x00\xA0", 2), "abc");
  // In LZMA2's size code, 34 means 2 << (34 / 2 + 11), which is 512 MiB; the code 40 used below is
  // its maximum, one byte under 4 GiB.
  const std::string xz_512m = test::xz_stream_header() + test::xz_block_header(34) + garbage;
  struct Case {
    const char* name;
    test::RawEntry entry;
    std::string message;
  };
  const std::string needs = "zip: entry passed/over.bin needs ";
  // For LZMA and XZ the expected figure is one MiB above the dictionary (65 gives 66, 512 gives
  // 513). For Zstandard it is the window itself, so 1 GiB gives 1024.
  const std::string allowed = " MiB of memory to decode, more than the 64 MiB allowed";
  test::RawEntry crypto = test::stored("passed/over.bin", "secret");
  // Just the flag is set and the data stays plain, so the refusal has to rest on the header flag.
  crypto.flags = 1;
  // Cases with a good block or frame in front show that the limit holds for later ones too. In a
  // single-segment frame the content size serves as the window: bytes 00 00 00 40 are 0x40000000,
  // or 1 GiB, although the entry declares 3 bytes. Method 351 is 95 + 256, so a reader that kept
  // just the low byte would take it for XZ.
  const Case cases[] = {
      {"LZMA, 4 GiB dictionary", {"passed/over.bin", 14, test::lzma_data(0xFFFFFFFFu), 1000}, needs + "4097" + allowed},
      {"LZMA, 65 MiB dictionary", {"passed/over.bin", 14, test::lzma_data(65u << 20), 1000}, needs + "66" + allowed},
      {"XZ, 512 MiB dictionary", {"passed/over.bin", 95, xz_512m, 1000}, needs + "513" + allowed},
      {"XZ, second block asks for 4 GiB",
       {"passed/over.bin", 95,
        test::xz_stream_header() + test::xz_small_block("first block") + test::xz_block_header(40) + garbage, 1000},
       needs + "4097" + allowed},
      {"Zstandard, 1 GiB window", {"passed/over.bin", 93, zstd_1g, 1000}, needs + "1024" + allowed},
      {"Zstandard, single segment, 1 GiB by 4-byte size",
       {"passed/over.bin", 93, test::zstd_frame(std::string("\xA0\x00\x00\x00\x40", 5), "abc"), 3},
       needs + "1024" + allowed},
      {"Zstandard, 1 GiB window behind a small frame", {"passed/over.bin", 93, abc_frame + zstd_1g, 1000},
       needs + "1024" + allowed},
      {"Zstandard, legacy frame",
       {"passed/over.bin", 93, legacy_zstd_frame(), 1000},
       "zip: entry passed/over.bin holds a legacy Zstandard frame, which is not read"},
      {"Zstandard, legacy frame second", {"passed/over.bin", 93, abc_frame + legacy_zstd_frame(), 1000},
       "zip: entry passed/over.bin holds a legacy Zstandard frame, which is not read"},
      {"PPMd", {"passed/over.bin", 98, ppmd_256m, 1000},
       "zip: entry passed/over.bin uses compression method 98 (PPMd), which is not read"},
      {"method 351", {"passed/over.bin", 95 + 256, xz_512m, 1000},
       "zip: entry passed/over.bin uses compression method 351, which is not read"},
      {"ZipCrypto flag", crypto, "zip: entry passed/over.bin is encrypted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = test::raw_zip({test::stored("first.txt", "hello"), c.entry});
    auto reader = zip::Reader::open_memory(bytes);
    ASSERT_TRUE(reader) << reader.error().message();
    std::optional<LauncherError> error;
    std::string first;
    // The walk is written out because `read_everything` drops what it has read once an error
    // comes, and the content of the first entry is needed below.
    for (;;) {
      auto e = reader->next();
      if (!e) {
        error = e.error();
        break;
      }
      if (!*e) break;
      auto data = reader->read_all();
      if (!data) {
        error = data.error();
        break;
      }
      if ((*e)->name == "first.txt") first = *data;
    }
    // Shows that the reader worked up to the refused entry, so the error belongs to that entry and
    // not to the archive as a whole.
    EXPECT_EQ(first, "hello");
    ASSERT_TRUE(error) << "the archive was read";
    EXPECT_EQ(error->kind(), ErrorKind::Zip);
    EXPECT_EQ(error->message(), c.message);
  }
}

// Zstandard frames made by hand read as their content: each frame-header form, skippable frames, several frames.
TEST(Zip, ReadsZstandardFramesOfEveryHeaderForm) {
  // A skippable frame is this magic, a four-byte little-endian length and that many bytes to pass
  // over. The length 4 must match the text "skip".
  std::string skippable = "\x50\x2A\x4D\x18";
  test::put32(skippable, 4);
  skippable += "skip";
  struct Case {
    const char* name;
    std::string data;
    std::string content;
  };
  // The first byte of a header says which fields follow: 0x00 a window byte, 0x01 also a one-byte
  // dictionary id, 0x20 a single segment with a one-byte size, 0xA0 the same with four bytes and
  // 0xE0 with eight. Window byte 0x50 gives 2^(10 + 10), 1 MiB. Strings that contain zero bytes
  // carry an explicit length so they are not cut.
  const Case cases[] = {
      {"window descriptor", test::zstd_frame(std::string("\x00\x50", 2), "abc"), "abc"},
      {"window descriptor, dictionary id 0", test::zstd_frame(std::string("\x01\x50\x00", 3), "abc"), "abc"},
      {"single segment, 1-byte size", test::zstd_frame("\x20\x03", "abc"), "abc"},
      {"single segment, 4-byte size", test::zstd_frame(std::string("\xA0\x03\x00\x00\x00", 5), "abc"), "abc"},
      {"single segment, 8-byte size",
       test::zstd_frame(std::string("\xE0\x03\x00\x00\x00\x00\x00\x00\x00", 9), "abc"), "abc"},
      {"skippable frame first", skippable + test::zstd_frame("\x20\x03", "abc"), "abc"},
      {"two frames and a skippable one",
       test::zstd_frame("\x20\x03", "abc") + skippable + test::zstd_frame("\x20\x02", "de"), "abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = test::raw_zip({test::packed("z", 93, c.data, c.content)});
    auto all = read_everything(zip::Reader::open_memory(bytes));
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(*all, (std::map<std::string, std::string>{{"z", c.content}}));
  }
}

// Damaged entries: what the directory declares holds, and a read never runs past the declared size.
TEST(Zip, ChecksEachEntryAgainstItsDeclaredSizeAndCrc) {
  const std::string content(100000, 'q');
  // Starts from a sound entry: size and CRC describe the unpacked content, so swapping in the XZ
  // method and data keeps them right. `change` then spoils one field, and the error can be traced
  // to it.
  auto with = [&](auto change) {
    test::RawEntry e = test::stored("e", content);
    e.method = 95;
    e.data = test::xz_stream(content);
    change(e);
    return e;
  };
  struct Case {
    const char* name;
    test::RawEntry entry;
    std::string message;
  };
  // The stored case is built on the spot because `with` makes XZ entries; the size check has to
  // hold for data that passes through no decoder as well.
  const Case cases[] = {
      {"declared larger", with([](test::RawEntry& e) { e.unpacked_size += 1; }),
       "io: entry e is shorter than its declared size of 100001 bytes"},
      {"declared smaller", with([](test::RawEntry& e) { e.unpacked_size = 1000; }),
       "io: entry e is larger than its declared size of 1000 bytes"},
      {"CRC", with([](test::RawEntry& e) { e.crc ^= 1; }), "io: entry e fails its CRC-32 check"},
      {"stored, declared smaller", [&] {
         auto e = test::stored("e", content);
         e.unpacked_size = 10;
         return e;
       }(), "io: entry e is larger than its declared size of 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = test::raw_zip({c.entry});
    auto reader = zip::Reader::open_memory(bytes);
    ASSERT_TRUE(reader) << reader.error().message();
    ASSERT_TRUE(reader->next());
    // Chunks may reach the callback before the read fails, so a caller must discard what it got on
    // an error. Here their sum is checked: with 1000 bytes declared, at most 1000 of the 100000
    // may be handed over.
    std::uint64_t handed = 0;
    auto r = reader->read([&](std::string_view chunk) -> Result<void> {
      handed += chunk.size();
      return {};
    });
    ASSERT_FALSE(r) << "the entry was read";
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_LE(handed, c.entry.unpacked_size);
  }
}

// Names of one entry's data each read it again, and each read counts against the total.
TEST(Zip, NamesOfOneEntryCountAgainstTheTotal) {
  const std::string content(256 << 10, 'x');
  test::RawEntry xz = test::stored("big", content);
  xz.method = 95;
  xz.data = test::xz_stream(content);
  // 1 MiB holds exactly four reads of 256 KiB.
  const zip::Limits limits{.max_total_bytes = 1 << 20};
  for (bool own_sizes : {false, true}) {
    SCOPED_TRACE(own_sizes ? "sizes of their own" : "equal sizes");
    // The 32 names would unpack to 8 MiB in all, so the limit must strike well before the archive
    // ends.
    auto bytes = test::aliased_zip(xz, 32, own_sizes);
    auto reader = zip::Reader::open_memory(bytes, limits);
    ASSERT_TRUE(reader);
    std::size_t read = 0;
    std::optional<LauncherError> error;
    while (!error) {
      auto e = reader->next();
      // Both the end of the archive and an error from `next()` stop the test here: the limit is
      // expected from reading data, not from moving on.
      ASSERT_TRUE(e && *e) << (e ? "ended" : e.error().message());
      auto data = reader->read_all();
      if (!data) {
        error = data.error();
        break;
      }
      EXPECT_EQ(*data, content);
      ++read;
    }
    // Four reads fill the limit to the byte and are allowed; the fifth is refused. One fewer would
    // mean the limit is exclusive, more would mean shared data is counted once.
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(error->message(), "zip: archive unpacks to more than 1048576 bytes");
  }
}

// A central directory of 1,048,576 records naming one stored entry (47 MB) is refused before a record is kept: the
// reader's peak memory grows by less than 64 MiB. Its end record gives the count modulo 65,536 (0), as Info-ZIP
// writes it, or the whole count in a ZIP64 end record.
TEST(Zip, RefusesAHugeDirectoryBeforeKeepingItsRecords) {
  const test::RawEntry one = test::stored("a", "x");
  constexpr std::size_t kRecords = std::size_t{1} << 20;
  std::string body;
  test::put_header(body, one, one.name);
  body += one.data;
  std::string dir;
  // A central record has 46 fixed bytes plus here a one-byte name. Reserving the full size avoids
  // repeated copying as the directory grows.
  dir.reserve(kRecords * 47);
  // The last argument is the local header's offset. It is 0 throughout, so all the records lead to
  // the single entry at the start.
  for (std::size_t i = 0; i < kRecords; ++i) test::put_header(dir, one, std::string(1, 'a' + i % 26), 0);
  std::string zip32 = body;
  // 1,048,576 is a multiple of 65,536, so the stored count is 0. A reader that believed it would
  // see an empty archive instead of too many entries.
  test::put_end_of_directory(zip32, kRecords & 0xFFFF, dir);
  std::string zip64 = body + dir;
  // Where the ZIP64 end record starts, right behind the directory. The locator written after it
  // must give this offset.
  const std::size_t end64 = zip64.size();
  test::put32(zip64, 0x06064b50u);
  // The record's size without its first 12 bytes, the signature and this field: 56 - 12 = 44.
  test::put64(zip64, 44);
  test::put16(zip64, 45);
  test::put16(zip64, 45);
  test::put32(zip64, 0);
  test::put32(zip64, 0);
  // The count is written twice, for this disk and for the whole archive; the directory's size and
  // its offset follow. The offset equals the body's length because the directory comes straight
  // after it.
  test::put64(zip64, kRecords);
  test::put64(zip64, kRecords);
  test::put64(zip64, dir.size());
  test::put64(zip64, body.size());
  // The locator: the disk holding the ZIP64 end record, that record's offset, and the number of
  // disks.
  test::put32(zip64, 0x07064b50u);
  test::put32(zip64, 0);
  test::put64(zip64, end64);
  test::put32(zip64, 1);
  // The ordinary end record still has to close the file. Its fields filled with ones send the
  // reader to the ZIP64 record for the real values, and the final zero means there is no comment.
  test::put32(zip64, 0x06054b50u);
  for (int i = 0; i < 4; ++i) test::put16(zip64, 0xFFFF);
  test::put32(zip64, 0xFFFFFFFFu);
  test::put32(zip64, 0xFFFFFFFFu);
  test::put16(zip64, 0);
  // Both archives hold their own copy by now. Clearing alone would keep the capacity, so the
  // memory is also asked back.
  dir.clear();
  dir.shrink_to_fit();

  for (const std::string* bytes : {&zip32, &zip64}) {
    SCOPED_TRACE(bytes == &zip32 ? "count modulo 65,536" : "ZIP64 count");
    bool refused = false;
    const auto growth = peak_growth_in_child(
        [&] {
          auto all = read_everything(zip::Reader::open_memory(*bytes));
          // The message is compared inside the child, since just a yes or no and a number travel
          // back.
          return !all && all.error().message() == "zip: archive has more than 65536 entries";
        },
        refused);
    EXPECT_TRUE(refused);
    // Comes before the upper bound because -1, a failed measurement, would otherwise pass as less
    // than 64 MiB.
    ASSERT_GE(growth, 0);
    EXPECT_LT(growth, std::int64_t{64} << 20) << "peak grew by " << growth << " bytes";
    ::testing::Test::RecordProperty(bytes == &zip32 ? "peak_growth_count_modulo" : "peak_growth_zip64",
                                    std::to_string(growth));
  }
}

// 4,096 entries whose local headers each carry 64 KiB of extra fields (256 MiB): every entry reads.
TEST(Zip, ReadsEntriesBehindLargeLocalExtraFields) {
  test::TempDir dir;
  constexpr std::size_t kEntries = 4096;
  test::write_extra_field_archive(dir / "big.zip", kEntries);
  auto all = read_everything(zip::Reader::open_file(dir / "big.zip"));
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), kEntries);
  // Samples the first entry, one in the middle and the last. Names are padded to four digits while
  // contents are not: "e/0000" holds "entry 0".
  for (std::size_t i : {std::size_t{0}, std::size_t{1234}, kEntries - 1})
    EXPECT_EQ(all->at(fmt::format("e/{:04}", i)), fmt::format("entry {}", i));
}

// The archive's first local header sits right behind a "PK\6\6" record, and a decoy local header claiming 1 byte of
// data sits where the directory's search starts; the real entry is 96 MiB of zeros as XZ whose block asks for a
// 512 MiB dictionary. Read as a modpack reads it, the archive is refused and the peak memory grows by less than
// 64 MiB.
TEST(Zip, RefusesADecoyHeaderArchiveWithinTheMemoryLimit) {
  constexpr std::size_t kSize = std::size_t{96} << 20;
  std::uint32_t crc = 0;
  const std::string mib(1 << 20, '\0');
  // Feeds the same MiB of zeros 96 times and passes the running value on, which gives the checksum
  // of the whole content without ever holding 96 MiB.
  for (std::size_t i = 0; i < kSize; i += mib.size())
    crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(mib.data()), mib.size(), crc);
  const test::RawEntry xz{"", 95, test::xz_zeros_asking_for(kSize, 34), static_cast<std::uint32_t>(kSize), crc};
  // An entry without data would be refused for another reason and the test would prove nothing.
  ASSERT_FALSE(xz.data.empty());
  const std::string bytes = test::decoy_zip(xz);
  bool refused = false;
  const auto growth = peak_growth_in_child(
      [&] {
        auto all = read_everything(zip::Reader::open_memory(bytes));
        // Unlike the other refusals, just the kind is checked: it does not matter here which check
        // turns the archive down.
        return !all && all.error().kind() == ErrorKind::Zip;
      },
      refused);
  EXPECT_TRUE(refused);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, std::int64_t{64} << 20) << "peak grew by " << growth << " bytes";
  ::testing::Test::RecordProperty("peak_growth", std::to_string(growth));
}

// Archives built so that a reader of the container apart from the decoder would see less than the decoder gets: each
// decoder gets the bytes the central directory sizes, and holds its limit over them.
TEST(Zip, ContainerTricksNeverGetADecoderPastItsLimit) {
  const std::string garbage(64, '\x5A');
  const std::string xz_512m = test::xz_stream_header() + test::xz_block_header(34) + garbage;
  // Window byte 0x88 is 17 in its upper five bits, giving 2^27, or 128 MiB: twice what is allowed.
  const std::string zstd_128m = test::zstd_frame(std::string("\x00\x88", 2), "abc");
  const test::RawEntry first = test::stored("first.txt", "hello");
  const test::RawEntry xz{"passed/over.bin", 95, xz_512m, 1000};
  const test::RawEntry zstd{"passed/over.bin", 93, zstd_128m, 3};

  const std::string xz_message =
      "zip: entry passed/over.bin needs 513 MiB of memory to decode, more than the 64 MiB allowed";
  const std::string zstd_message =
      "zip: entry passed/over.bin needs 128 MiB of memory to decode, more than the 64 MiB allowed";
  auto first_record = [](const std::string& bytes) { return bytes.find("PK\x01\x02"); };
  // Searched from the back, since the end record closes the archive.
  auto end_record = [](const std::string& bytes) { return bytes.rfind("PK\x05\x06"); };
  // The directory gives the hostile entry a compressed size of `size`; its local header gives the real one.
  auto short_in_directory = [&](const test::RawEntry& e, std::uint32_t size) {
    auto bytes = test::raw_zip({first, e});
    const auto record = first_record(bytes);
    // Starting 4 bytes on skips the signature just found, so the search lands on the second
    // record, which is the hostile entry's.
    const auto second = bytes.find("PK\x01\x02", record + 4);
    // The compressed size sits 20 bytes into a central record. The local header keeps the real
    // size, so the two now disagree.
    test::patch32(bytes, second + 20, size);
    return bytes;
  };
  // Behind one byte of something else, the end record claims the directory one byte longer.
  auto directory_one_byte_early = [&] {
    auto bytes = "#" + test::raw_zip({first, xz});
    const auto end = end_record(bytes);
    // The directory's size sits 12 bytes into the end record. The extra leading byte makes the
    // stored offset one too small, and the size grown by one matches it, so both place the
    // directory one byte before its first record.
    test::patch32(bytes, end + 12, static_cast<std::uint32_t>(end - first_record(bytes) + 1));
    return bytes;
  };
  // 65,535 names of one stored entry, then the XZ entry's record.
  auto behind_aliases = [&] {
    std::string out, dir;
    test::put_header(out, first, first.name);
    out += first.data;
    // Must be taken before the header is appended, as it is the offset the directory record will
    // point to.
    const auto xz_at = static_cast<std::uint32_t>(out.size());
    test::put_header(out, xz, xz.name);
    out += xz.data;
    // With the XZ record this makes 65,536 entries, exactly the default limit, so the walk reaches
    // the last one and must fail on memory rather than on the count. The numbers appended keep the
    // names distinct.
    for (std::size_t i = 0; i < 65535; ++i) test::put_header(dir, first, first.name + std::to_string(i), 0);
    test::put_header(dir, xz, xz.name, xz_at);
    // The count again wraps to 0 in its 16-bit field.
    test::put_end_of_directory(out, 65536 & 0xFFFF, dir);
    return out;
  };
  std::string skippable_first = "\x50\x2A\x4D\x18";
  test::put32(skippable_first, 4);
  skippable_first += "skip" + zstd_128m;

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Shortened sizes must end in a damage error, proof that the decoder got no more than the
  // directory allows. Twelve bytes are just the XZ stream header; five are the Zstandard magic and
  // descriptor, without the window byte.
  const Case cases[] = {
      {"XZ, plain", test::raw_zip({first, xz}), xz_message},
      {"XZ, directory size 12, local header size real", short_in_directory(xz, 12), "io: entry passed/over.bin is damaged: the LZMA data is cut short"},
      {"Zstandard, directory size 5, local header size real", short_in_directory(zstd, 5), "io: entry passed/over.bin is damaged: a Zstandard frame header is cut short or bad"},
      {"XZ, end record points one byte early", directory_one_byte_early(), "zip: Not a zip archive"},
      {"XZ, behind 65,535 names of one stored entry", behind_aliases(), xz_message},
      {"XZ, ZIP64 directory beside a 32-bit one", test::zip64_beside_zip32({first, xz}, 1), xz_message},
      {"Zstandard, skippable frame first", test::raw_zip({first, {"passed/over.bin", 93, skippable_first, 3}}), zstd_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto all = read_everything(zip::Reader::open_memory(c.bytes));
    // There is no error to compare on a success, so the case is marked failed and the remaining
    // ones still run.
    if (all) {
      ADD_FAILURE() << "the archive was read";
      continue;
    }
    EXPECT_EQ(all.error().message(), c.message);
  }
}

// Archives from independent writers (7-Zip, the zstd tool, Python's zipfile), made by
// tests/fixtures/zip/make_archives.py in the test: each entry reads byte for byte, with its type; the entries of the
// encrypted ones are each a `Zip` error.
TEST(Zip, ReadsArchivesOfIndependentWriters) {
  test::TempDir dir;
  // The script's error output is merged into its normal output so that its complaints appear in
  // the test log.
  const std::string cmd =
      fmt::format("python3 '{}/zip/make_archives.py' '{}' 2>&1", MORVA_TEST_FIXTURES, dir.path().string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "make_archives.py failed (it needs 7zz, zstd and python3)";
  const auto manifest = nlohmann::json::parse(test::read_file(dir / "manifest.json"));
  for (const auto& archive : manifest["archives"]) {
    const std::string file = archive["file"];
    SCOPED_TRACE(file);
    std::map<std::string, std::pair<zip::EntryType, std::string>> want;
    for (const auto& e : archive["entries"]) {
      const std::string type = e["type"];
      // A type other than "dir" or "link" is taken as a plain file.
      const zip::EntryType t = type == "dir"    ? zip::EntryType::Directory
                               : type == "link" ? zip::EntryType::Symlink
                                                : zip::EntryType::File;
      // Short contents stand in the manifest itself; larger ones are read from a file in the
      // temporary directory.
      want[e["name"]] = {t, e.contains("text") ? e["text"].get<std::string>()
                                                : test::read_file(dir / e["source"].get<std::string>())};
    }
    auto reader = zip::Reader::open_file(dir / file);
    ASSERT_TRUE(reader) << reader.error().message();
    std::map<std::string, std::pair<zip::EntryType, std::string>> got;
    std::size_t seen = 0;
    // `seen` also counts entries that fail to read, because `continue` still runs the increment.
    for (;; ++seen) {
      auto e = reader->next();
      ASSERT_TRUE(e) << e.error().message();
      if (!*e) break;
      // Reported without stopping, so one stray entry does not hide problems in the rest.
      if (!want.contains((*e)->name)) ADD_FAILURE() << "unexpected entry " << (*e)->name;
      auto data = reader->read_all();
      if (!data) {
        ADD_FAILURE() << (*e)->name << ": " << data.error().message();
        continue;
      }
      EXPECT_EQ((*e)->size, data->size()) << (*e)->name;
      got[(*e)->name] = {(*e)->type, std::move(*data)};
    }
    // Catches names that occur twice, which `got` would silently merge into one.
    EXPECT_EQ(seen, want.size());
    for (const auto& [name, entry] : want) {
      auto it = got.find(name);
      if (it == got.end()) continue;  // missing, or reported above
      EXPECT_EQ(it->second.first, entry.first) << name;
      // Compared inside `EXPECT_TRUE` so that a mismatch does not print both contents in full.
      EXPECT_TRUE(it->second.second == entry.second) << name << ": content differs";
    }
  }

  for (const auto& file : manifest["encrypted"]) {
    SCOPED_TRACE(file.get<std::string>());
    auto reader = zip::Reader::open_file(dir / file.get<std::string>());
    ASSERT_TRUE(reader) << reader.error().message();
    std::size_t refused = 0;
    for (;;) {
      auto e = reader->next();
      ASSERT_TRUE(e) << e.error().message();
      if (!*e) break;
      // Directories carry no data to encrypt, so they are left out of the count.
      if ((*e)->type == zip::EntryType::Directory) continue;
      EXPECT_TRUE((*e)->encrypted) << (*e)->name;
      auto data = reader->read_all();
      ASSERT_FALSE(data) << (*e)->name << " was read";
      EXPECT_EQ(data.error().message(), fmt::format("zip: entry {} is encrypted", (*e)->name));
      ++refused;
    }
    // Without this count an archive that listed no files at all would pass.
    EXPECT_EQ(refused, 4u);
  }
}

}  // namespace
}  // namespace morva
