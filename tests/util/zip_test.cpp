#include "util/zip.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_env.hpp"
#include "zip_builder.hpp"
#include "zip_raw.hpp"

namespace morva {
namespace {

using test::ZipItem;

std::vector<zip::Entry> entries_of(std::string_view bytes, zip::Limits limits = {}) {
  auto reader = zip::Reader::open_memory(bytes, limits);
  EXPECT_TRUE(reader.has_value());
  std::vector<zip::Entry> out;
  for (;;) {
    auto e = reader->next();
    EXPECT_TRUE(e.has_value()) << e.error().message();
    if (!e || !*e) return out;
    out.push_back(**e);
  }
}

TEST(Zip, ListsAndReadsEntriesFromAFile) {
  test::TempDir dir;
  std::string big(200000, 'x');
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
  ASSERT_TRUE(json && *json);
  EXPECT_EQ(**json, "{\"id\":1}");
  auto data = zip::read_entry(dir / "a.jar", "data/big.bin");
  ASSERT_TRUE(data && *data);
  EXPECT_EQ(**data, big);
  auto missing = zip::read_entry(dir / "a.jar", "VERSION.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(Zip, KeepsUnsafeNamesAsStored) {
  auto bytes = test::make_zip({{"../x", "1"}, {"/abs", "2"}, {"a/../../b", "3"}});
  auto list = entries_of(bytes);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "../x");
  EXPECT_EQ(list[1].name, "/abs");
  EXPECT_EQ(list[2].name, "a/../../b");
}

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
  auto bomb = test::make_zip({{"a", zeros}, {"b", zeros}});
  struct Case {
    const char* name;
    const std::string* bytes;
    zip::Limits limits;
    std::string message;
  };
  const Case cases[] = {
      {"archive size", &many, {.max_archive_bytes = 50}, "zip: archive is larger than 50 bytes"},
      {"entry count", &many, {.max_entries = 2}, "zip: archive has more than 2 entries"},
      {"unpacked total", &bomb, {.max_total_bytes = 150000}, "zip: archive unpacks to more than 150000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = zip::Reader::open_memory(*c.bytes, c.limits);
    std::optional<LauncherError> error;
    if (!reader) error = reader.error();
    while (!error) {
      auto e = reader->next();
      if (!e) {
        error = e.error();
        break;
      }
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
  const Case cases[] = {{"exactly the size", 1000, true}, {"one byte short", 999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = zip::Reader::open_file(dir / "a.zip");
    ASSERT_TRUE(reader);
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
  auto r = zip::read_entry(dir / "a.zip", "a", {.max_archive_bytes = 10});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "zip: archive is larger than 10 bytes");
}

// Headers that ask for a dictionary or window far beyond what a decoder may reserve are refused when the
// archive's entries are first visited, before any entry is decoded, whatever the entry's name.
TEST(Zip, RefusesEntriesWhoseDecoderWouldReserveTooMuch) {
  std::string zstd_1g = "\x28\xB5\x2F\xFD";
  zstd_1g += '\0';                          // frame header: window descriptor follows
  zstd_1g += static_cast<char>(20 << 3);     // window 2^30
  zstd_1g += std::string(16, '\0');
  std::string ppmd_256m;
  test::put16(ppmd_256m, 7 | (255 << 4));  // order 8, 256 MiB
  ppmd_256m += std::string(16, '\0');
  const std::string garbage(64, '\x5A');
  struct Case {
    const char* name;
    test::RawEntry entry;
    bool refused;
  };
  const Case cases[] = {
      {"LZMA, 4 GiB dictionary", {"passed/over.bin", 14, test::lzma_data(0xFFFFFFFFu), 1000}, true},
      {"XZ, 4 GiB dictionary", {"passed/over.bin", 95, test::xz_stream_header() + test::xz_block_header(40) + garbage, 1000}, true},
      {"XZ, second block asks for 4 GiB",
       {"passed/over.bin", 95,
        test::xz_stream_header() + test::xz_small_block("first block") + test::xz_block_header(40) + garbage, 1000},
       true},
      {"Zstandard, 1 GiB window", {"passed/over.bin", 93, zstd_1g, 1000}, true},
      {"PPMd, 256 MiB", {"passed/over.bin", 98, ppmd_256m, 1000}, true},
      {"LZMA, 1 MiB dictionary", {"passed/over.bin", 14, test::lzma_data(1u << 20), 1000}, false},
      // Zstandard frame headers in each form: window descriptor, or a single segment sized by its content size
      // of 1, 2, 4 or 8 bytes behind a dictionary id of 0, 1, 2 or 4 bytes.
      {"Zstandard, 8 MiB window, dictionary id and size",
       {"passed/over.bin", 93, test::zstd_frame(std::string("\x41\x68\x07\x10\x00", 5), "abc"), 3}, false},
      {"Zstandard, single segment, 1-byte size", {"passed/over.bin", 93, test::zstd_frame("\x20\x03", "abc"), 3}, false},
      {"Zstandard, single segment, 2-byte size",
       {"passed/over.bin", 93, test::zstd_frame(std::string("\x60\x00\x01", 3), "abc"), 3}, false},
      {"Zstandard, single segment, 2-byte id, 1 GiB by 4-byte size",
       {"passed/over.bin", 93, test::zstd_frame(std::string("\xA2\x07\x00\x00\x00\x00\x40", 7), "abc"), 3}, true},
      {"Zstandard, single segment, 4-byte id, 1 TiB by 8-byte size",
       {"passed/over.bin", 93,
        test::zstd_frame(std::string("\xE3\x07\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00", 13), "abc"), 3},
       true},
      {"Zstandard, 8-byte size cut short: left to the read",
       {"passed/over.bin", 93, std::string("\x28\xB5\x2F\xFD\xE3\x07\x00\x00\x00\x00\x00", 11), 3}, false},
      {"XZ, 8 MiB dictionary", {"passed/over.bin", 95, test::xz_stream_header() + test::xz_block_header(22) + garbage, 1000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = test::raw_zip({test::stored("first.txt", "hello"), c.entry});
    auto reader = zip::Reader::open_memory(bytes);
    ASSERT_TRUE(reader) << reader.error().message();
    auto first = reader->next();
    if (!c.refused) {
      ASSERT_TRUE(first && *first) << (first ? "" : first.error().message());
      continue;
    }
    ASSERT_FALSE(first) << "the archive was accepted";
    EXPECT_EQ(first.error().kind(), ErrorKind::Zip);
    EXPECT_TRUE(first.error().message().starts_with("zip: entry passed/over.bin needs ")) << first.error().message();
    EXPECT_TRUE(first.error().message().ends_with("more than the 64 MiB allowed")) << first.error().message();
  }
}

// Archives built so that a check reading them apart from libarchive would see less than libarchive decodes: each is
// refused at the first entry, before anything is decoded. The XZ entries stop at one block header asking for a
// 512 MiB dictionary; the Zstandard ones at a frame with a 128 MiB window.
TEST(Zip, RefusesDecoderLimitsAsLibarchiveReadsTheArchive) {
  const std::string garbage(64, '\x5A');
  const std::string xz_512m = test::xz_stream_header() + test::xz_block_header(34) + garbage;
  const std::string zstd_128m = test::zstd_frame(std::string("\x00\x88", 2), "abc");
  const test::RawEntry first = test::stored("first.txt", "hello");
  const test::RawEntry xz{"passed/over.bin", 95, xz_512m, 1000};
  const test::RawEntry zstd{"passed/over.bin", 93, zstd_128m, 3};
  const std::string xz_message = "zip: entry passed/over.bin needs 513 MiB of memory to decode, more than the 64 MiB allowed";
  const std::string zstd_message = "zip: entry passed/over.bin needs 128 MiB of memory to decode, more than the 64 MiB allowed";

  auto first_record = [](const std::string& bytes) { return bytes.find("PK\x01\x02"); };
  auto end_record = [](const std::string& bytes) { return bytes.rfind("PK\x05\x06"); };
  // The directory gives the hostile entry a compressed size of `size`; its local header gives the real one.
  auto short_in_directory = [&](const test::RawEntry& e, std::uint32_t size) {
    auto bytes = test::raw_zip({first, e});
    const auto record = first_record(bytes);
    const auto second = bytes.find("PK\x01\x02", record + 4);
    test::patch32(bytes, second + 20, size);
    return bytes;
  };
  // Behind one byte of something else, the end record claims the directory one byte longer, so starting one byte
  // earlier than it does.
  auto directory_one_byte_early = [&] {
    auto bytes = "#" + test::raw_zip({first, xz});
    const auto end = end_record(bytes);
    test::patch32(bytes, end + 12, static_cast<std::uint32_t>(end - first_record(bytes) + 1));
    return bytes;
  };
  // 65,536 names of one stored entry, then the XZ entry's record.
  auto behind_aliases = [&] {
    std::string out, dir;
    test::put_header(out, first, first.name);
    out += first.data;
    const auto xz_at = static_cast<std::uint32_t>(out.size());
    test::put_header(out, xz, xz.name);
    out += xz.data;
    for (std::size_t i = 0; i < 65536; ++i) test::put_header(dir, first, first.name + std::to_string(i), 0);
    test::put_header(dir, xz, xz.name, xz_at);
    test::put_end_of_directory(out, 65537 & 0xFFFF, dir);
    return out;
  };
  std::string skippable_first = "\x50\x2A\x4D\x18";
  test::put32(skippable_first, 4);
  skippable_first += "skip" + zstd_128m;
  const std::string small_frame_first = test::zstd_frame("\x20\x03", "abc") + zstd_128m;

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"XZ, plain", test::raw_zip({first, xz}), xz_message},
      {"XZ, directory size 12, local header size real", short_in_directory(xz, 12), xz_message},
      {"Zstandard, directory size 5, local header size real", short_in_directory(zstd, 5), zstd_message},
      {"XZ, end record points one byte early", directory_one_byte_early(), xz_message},
      {"XZ, behind 65,536 names of one stored entry", behind_aliases(), xz_message},
      {"XZ, ZIP64 directory beside a 32-bit one", test::zip64_beside_zip32({first, xz}, 1), xz_message},
      {"Zstandard, skippable frame first", test::raw_zip({first, {"passed/over.bin", 93, skippable_first, 3}}),
       zstd_message},
      {"Zstandard, small frame first", test::raw_zip({first, {"passed/over.bin", 93, small_frame_first, 6}}),
       zstd_message},
      // libarchive takes the low byte of the method number: 351 is read as XZ.
      {"XZ, method 351", test::raw_zip({first, {"passed/over.bin", 95 + 256, xz_512m, 1000}}), xz_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = zip::Reader::open_memory(c.bytes);
    ASSERT_TRUE(reader) << reader.error().message();
    auto e = reader->next();
    if (e) {
      ADD_FAILURE() << "the archive was accepted";
      continue;
    }
    EXPECT_EQ(e.error().kind(), ErrorKind::Zip);
    EXPECT_EQ(e.error().message(), c.message);
  }
}

// XZ entries are decoded ahead of the read to see every block's dictionary: each local header once, however many
// names point at it, and all of them together no further than the read itself may unpack.
TEST(Zip, XzCheckDecodesEachEntryOnceWithinTheTotal) {
  const std::string content(256 << 10, 'x');
  test::RawEntry xz = test::stored("big", content);
  xz.method = 95;
  xz.data = test::xz_stream(content);
  const zip::Limits limits{.max_total_bytes = 1 << 20};

  // Reads every entry of `bytes`, each equal to `content`; the number of entries.
  auto entries_read = [&](const std::string& bytes) {
    auto reader = zip::Reader::open_memory(bytes, limits);
    EXPECT_TRUE(reader);
    std::size_t visited = 0;
    while (reader) {
      auto e = reader->next();
      EXPECT_TRUE(e) << e.error().message();
      if (!e || !*e) break;
      ++visited;
      auto data = reader->read_all();
      EXPECT_TRUE(data) << data.error().message();
      if (data) EXPECT_EQ(*data, content);
    }
    return visited;
  };
  // 8 MiB if every name were decoded. The reader itself visits one header once.
  EXPECT_GE(entries_read(test::aliased_zip(xz, 32)), 1u);
  // The same with each record giving its own compressed size: still one entry, checked once.
  EXPECT_EQ(entries_read(test::aliased_zip(xz, 32, true)), 1u);

  struct Case {
    const char* name;
    std::size_t headers;
    bool refused;
  };
  for (const Case& c : {Case{"four headers, 1 MiB in all", 4, false}, Case{"five headers, 1.25 MiB", 5, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<test::RawEntry> entries;
    for (std::size_t i = 0; i < c.headers; ++i) {
      entries.push_back(xz);
      entries.back().name += std::to_string(i);
    }
    auto bytes = test::raw_zip(entries);
    auto reader = zip::Reader::open_memory(bytes, limits);
    ASSERT_TRUE(reader);
    auto first = reader->next();
    if (!c.refused) {
      EXPECT_TRUE(first && *first) << (first ? "" : first.error().message());
      continue;
    }
    ASSERT_FALSE(first) << "the archive was accepted";
    EXPECT_EQ(first.error().message(), "zip: archive unpacks to more than 1048576 bytes");
  }
}

}  // namespace
}  // namespace morva
