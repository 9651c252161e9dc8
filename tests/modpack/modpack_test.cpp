/*
 * Exercises the installation of modpacks from .mrpack archives: path checks, index parsing,
 * archive reading, and whole installs against HTTP servers on the local machine. Installs go
 * either through the install_modpack command, judged by its reply, the recorded progress events,
 * the instance store and the files on disk, or straight to modpack::install_modpack where a test
 * needs its own store, limits or progress callback. The global operator new and delete are
 * replaced to count the bytes held, which the streaming test depends on. PackServer adds held,
 * stalled and failing answers for the tests of parallel downloads.
 */
#include "modpack/modpack.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <chrono>
#include <numeric>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../util/zip_raw.hpp"
#include "file_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "zip_builder.hpp"

// Counts the bytes this program holds through operator new, and their peak, so that a test can see whether an
// archive's content was held whole.
namespace {
// The live count rises and falls with each block, while the peak rises until heap_mark sets it
// back. Both are atomic because server threads allocate at the same time as the test's own thread.
std::atomic<std::int64_t> g_heap_live{0}, g_heap_peak{0};
}  // namespace

// Blocks are counted by malloc_usable_size, which may be more than the size asked for. Delete asks
// for the same figure, so a block takes away exactly what it added and needs no header to remember
// its size. Memory that C code takes straight from malloc does not pass through here and is not
// counted.
void* operator new(std::size_t n) {
  // malloc(0) may return null, which would look like a failure here, while operator new has to
  // return a non-null pointer even for size zero.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // The atomic addition returns the new total in the same step, so no other thread's change can
  // slip in between adding and reading.
  const std::int64_t now = g_heap_live += static_cast<std::int64_t>(malloc_usable_size(p));
  // A failed exchange loads the current peak into the local variable, and the condition is then
  // tested again. With a peak of 100 and a total of 150, another thread may store 170 first: the
  // exchange fails, 150 is not above 170, and the loop ends with the higher peak kept.
  for (std::int64_t peak = g_heap_peak.load(); now > peak && !g_heap_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size has to be asked for before the block is freed, since the pointer means nothing
  // afterwards.
  g_heap_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
// The compiler may pick this sized form for a delete expression. It forwards to the plain one so
// that both lower the count by the usable size, not by the size passed in.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace morva {
namespace {

// Resets the peak to what is held now; returns that.
std::int64_t heap_mark() {
  // Take the mark just before the stretch to be measured. The later peak minus the returned value
  // is then the most that was held on top of what existed already.
  g_heap_peak = g_heap_live.load();
  return g_heap_peak;
}

namespace fs = std::filesystem;
using nlohmann::json;
using test::ZipItem;

// The sha512 is a dummy text, and installs still succeed with it, so the SHA-1 is what decides. A
// null env leaves the key out altogether instead of writing it as null. json::array keeps a single
// address a list.
json file_entry(const std::string& path, const std::string& url, const std::string& sha1, json env = nullptr) {
  json f = {{"path", path}, {"hashes", {{"sha1", sha1}, {"sha512", "x"}}}, {"downloads", json::array({url})}};
  if (!env.is_null()) f["env"] = env;
  return f;
}

// A caller's deps replace the default pair as a whole, so passing a loader alone gives an index
// that really has no minecraft version.
json index_json(json files, json deps = {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}) {
  return {{"formatVersion", 1},  {"game", "minecraft"},       {"versionId", "1.0"},
          {"name", "Pack Name"}, {"files", std::move(files)}, {"dependencies", std::move(deps)}};
}

// The index goes in first and the extra entries follow in the order given, which the checks on the
// order of overrides rely on.
std::string pack(const json& index, std::vector<ZipItem> extra = {}) {
  std::vector<ZipItem> items{{"modrinth.index.json", index.dump()}};
  for (auto& e : extra) items.push_back(std::move(e));
  return test::make_zip(items);
}

// GoogleTest builds a new fixture for each test, so folder, state, recorder and server start
// fresh. The folder is declared first because the state is built from it, and because members are
// destroyed in reverse order, which keeps the folder until the state is gone.
struct ModpackTest : ::testing::Test {
  test::TempDir dir;
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();
  test::FileServer server;

  // Goes through the command, as a request from the window would, and returns its reply: the new
  // instance's id or an error text. A null name is left out of the arguments, which is not the
  // same as sending an empty one; the test of loaders and names uses both.
  Reply install(const std::string& mrpack_path, json name = nullptr) {
    json args = {{"mrpack_url", server.url(mrpack_path)},
                 {"project_id", "proj"},
                 {"version_id", "catver"},
                 {"version_number", "1.0.0"},
                 {"icon_url", "https://icon"}};
    if (!name.is_null()) args["name"] = name;
    return test::call(state, "install_modpack", {{"args", args}}, app);
  }
  // Hands out a copy made while the lock is held, so the checks that follow work on a list that no
  // longer changes.
  std::vector<Instance> instances() { return state->instances->lock()->instances; }
  // Flattens the recorded events into stage, current and total. On the way it checks that each one
  // is an install:progress event under the fixed id "modpack", which is not the id of the instance
  // being made, so a stray event of another kind fails the test that calls this.
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> progress() const {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> out;
    for (auto& [name, p] : app->events()) {
      EXPECT_EQ(name, "install:progress");
      EXPECT_EQ(p["instance_id"], "modpack");
      out.emplace_back(p["stage"].get<std::string>(), p["current"].get<std::uint64_t>(),
                       p["total"].get<std::uint64_t>());
    }
    return out;
  }
  // Lists what is not a directory, so empty folders do not show; use everything_below where they
  // matter. Sorting is needed because the order of directory iteration is unspecified.
  std::vector<std::string> tree(const fs::path& root) const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Accepted paths come back unchanged: mods//a.jar keeps its double slash and mods/./a.jar its dot.
// A parent step is refused wherever it stands, even in mods/.., which would end at the root itself
// and not above it.
TEST(ModpackPaths, SanitizeRelativePath) {
  struct Case {
    const char* name;
    // A view with an explicit length, because the NUL case is 12 bytes long. As a C string it
    // would end after mods/a, which is an accepted path, and the case would test nothing.
    std::string_view path;
    bool ok;
  };
  const Case cases[] = {
      {"plain", "mods/a.jar", true},
      {"double slash", "mods//a.jar", true},
      {"inner dot", "mods/./a.jar", true},
      {"trailing slash", "mods/a.jar/", true},
      {"two dots in a name", "a..b/c", true},
      {"backslash is a character", "mods\\..\\a.jar", true},
      {"empty", "", true},
      {"absolute", "/etc/x", false},
      {"leading dot", "./mods/a.jar", false},
      {"single dot", ".", false},
      {"parent", "..", false},
      {"climbs out", "mods/../../x", false},
      {"climbs out at the end", "mods/..", false},
      {"NUL byte", std::string_view("mods/a\0/../x", 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = modpack::sanitize_relative_path(c.path);
    ASSERT_EQ(r.has_value(), c.ok);
    if (r) {
      EXPECT_EQ(*r, c.path);
    } else {
      EXPECT_EQ(r.error().message(), "unsafe path: " + std::string(c.path));
    }
  }
}

TEST(ModpackIndexReading, StrictRecords) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Doubled braces are literal ones to fmt; the two single pairs take the file list and the extra
  // text. The extra lands after the dependencies and so has to bring its own comma, as the
  // duplicate name does.
  auto with = [](const char* files, const char* extra = "") {
    return fmt::format(
        R"({{"formatVersion":2,"versionId":"v","name":"n","files":{},"dependencies":{{"minecraft":"1.20"}}{}}})", files,
        extra);
  };
  const Case cases[] = {
      {"format 2, no files", with("[]"), true},
      {"full entry",
       with(R"([{"path":"mods/a.jar","hashes":{"sha1":"ab"},"downloads":["u"],"env":{"client":"required"}}])"), true},
      {"env null", with(R"([{"path":"p","hashes":{"sha1":"ab","sha512":null},"downloads":[],"env":null}])"), true},
      {"negative format", R"({"formatVersion":-1,"versionId":"v","name":"n","files":[],"dependencies":{}})", false},
      {"no dependencies", R"({"formatVersion":1,"versionId":"v","name":"n","files":[]})", false},
      {"dependency not text",
       R"({"formatVersion":1,"versionId":"v","name":"n","files":[],"dependencies":{"minecraft":1}})", false},
      {"hashes without sha1", with(R"([{"path":"p","hashes":{},"downloads":[]}])"), false},
      {"download not text", with(R"([{"path":"p","hashes":{"sha1":"a"},"downloads":[1]}])"), false},
      {"duplicate key", with("[]", R"(,"name":"again")"), false},
      {"trailing text", with("[]") + " x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = modpack::parse_index(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message());
    if (!r) {
      // The kind is Json even where the text is valid JSON and only the record is wrong, such as a
      // formatVersion of -1 or a missing sha1.
      EXPECT_EQ(r.error().kind(), ErrorKind::Json);
    }
  }
}

TEST(ModpackArchiveReading, EntriesPassedOverAndRefused) {
  // Of the seven extra entries two are kept, with the overrides/ prefix cut off and in archive
  // order. Folders and the client and server override trees are passed over. The nested index
  // holds {}, which lacks the required keys, so taking it for the real one would make the reading
  // fail.
  json idx = index_json(json::array());
  auto read = modpack::read_archive(pack(idx, {{"overrides/", "", ZipItem::Kind::Dir},
                                               {"overrides/config/", "", ZipItem::Kind::Dir},
                                               {"overrides/config/a.txt", "A"},
                                               {"client-overrides/x", "x"},
                                               {"server-overrides/x", "x"},
                                               {"pack/modrinth.index.json", "{}"},
                                               {"overrides/options.txt", "O"}}));
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->overrides.size(), 2u);
  EXPECT_EQ(read->overrides[0].path, "config/a.txt");
  EXPECT_EQ(read->overrides[0].content, "A");
  EXPECT_EQ(read->overrides[1].path, "options.txt");
  EXPECT_EQ(read->index.name, "Pack Name");

  // When the index name occurs twice in the archive, the last entry is the one that counts.
  json later = idx;
  later["name"] = "Later";
  auto two = modpack::read_archive(
      test::make_zip({{"modrinth.index.json", idx.dump()}, {"modrinth.index.json", later.dump()}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->index.name, "Later");

  struct Case {
    const char* name;
    std::string bytes;
    // Left empty where the refusal alone matters and not its wording.
    std::string message;
  };
  const Case cases[] = {
      {"index only in a sub-folder", test::make_zip({{"pack/modrinth.index.json", idx.dump()}}),
       "mrpack: missing modrinth.index.json"},
      {"encrypted entry that would be passed over",
       pack(idx, {{"client-overrides/secret", "s", ZipItem::Kind::File, true}}),
       "zip: entry client-overrides/secret is encrypted"},
      {"link among the overrides", pack(idx, {{"overrides/evil", "/etc/passwd", ZipItem::Kind::Symlink}}),
       "zip: entry overrides/evil is not a regular file"},
      {"not an archive", "PK but not really", ""},
      {"index not json", test::make_zip({{"modrinth.index.json", "{nope"}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = modpack::read_archive(c.bytes);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  // The index is read into memory only up to its cap.
  auto long_index = modpack::read_archive(
      test::make_zip({{"modrinth.index.json", std::string(modpack::kMaxIndexBytes, ' ') + idx.dump()}}));
  // Leading spaces are valid in JSON, so this index would parse if it were read whole. It is over
  // the cap by exactly the length of the real index, which leaves the cap as the reason for the
  // refusal.
  ASSERT_FALSE(long_index);
  EXPECT_EQ(long_index.error().message(),
            fmt::format("zip: entry modrinth.index.json is larger than {} bytes", modpack::kMaxIndexBytes));
  // The override's 5000 bytes pass the total of 4000 by themselves, whatever the index adds.
  auto limited = modpack::read_archive(pack(idx, {{"overrides/a", std::string(5000, 'a')}}), {.max_total_bytes = 4000});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind(), ErrorKind::Zip);
}

TEST_F(ModpackTest, InstallsFilesAndOverridesIntoANewInstance) {
  server.put("/a.jar", "AAA");
  server.put("/b.jar", "BBB");
  server.put("/c.jar", "CCC");
  // One plain file, one the client does not support, and one optional file whose destination an
  // override takes as well. The second must not even be requested, and the third must end up with
  // the override's content because overrides are written after the downloads.
  json files =
      json::array({file_entry("mods/a.jar", server.url("/a.jar"), crypto::sha1_hex("AAA")),
                   file_entry("mods/srv.jar", server.url("/b.jar"), crypto::sha1_hex("BBB"),
                              {{"client", "unsupported"}, {"server", "required"}}),
                   file_entry("mods/c.jar", server.url("/c.jar"), crypto::sha1_hex("CCC"), {{"client", "optional"}})});
  server.put("/pack.mrpack",
             pack(index_json(files), {{"overrides/mods/c.jar", "override-wins"}, {"overrides/config/x.toml", "k=v"}}));
  auto r = install("/pack.mrpack");
  ASSERT_TRUE(r) << r.error();
  std::string id = r->get<std::string>();
  auto list = instances();
  ASSERT_EQ(list.size(), 1u);
  const Instance& inst = list[0];
  EXPECT_EQ(inst.id, id);
  EXPECT_EQ(inst.name, "Pack Name");
  EXPECT_EQ(inst.version_id, "1.20.1");
  EXPECT_EQ(inst.loader, Loader::Fabric);
  EXPECT_EQ(inst.min_ram_mb, 1024u);
  EXPECT_EQ(inst.max_ram_mb, 4096u);
  // The project, version and icon come from the request, the name from the index. The number is
  // the request's 1.0.0, not the index's versionId of 1.0.
  EXPECT_EQ(inst.modpack, (ModpackRef{"proj", "catver", "1.0.0", "Pack Name", "https://icon"}));
  // Saved, not only in memory.
  auto saved = InstanceStore::load(state->paths);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->instances.size(), 1u);
  EXPECT_EQ(saved->instances[0].modpack, inst.modpack);

  fs::path root = state->paths.instance_dir(id);
  EXPECT_EQ(tree(root), (std::vector<std::string>{"config/x.toml", "mods/a.jar", "mods/c.jar"}));
  EXPECT_EQ(test::read_file(root / "mods/c.jar"), "override-wins");
  EXPECT_EQ(server.hits("/b.jar"), 0);
  using P = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  // The skipped entry is part of the total of 3 but gets no event, so the current value goes from
  // 1 straight to 3.
  EXPECT_EQ(progress(), (std::vector<P>{{"modpack-download", 0, 1},
                                        {"modpack-download", 1, 1},
                                        {"modpack-files", 1, 3},
                                        {"modpack-files", 3, 3},
                                        {"modpack-overrides", 1, 2},
                                        {"modpack-overrides", 2, 2}}));
}

// Where a pack names two loaders, the order is fabric, quilt, forge, neoforge, shown here by
// neighbouring pairs. A request without a name takes the pack's name, while an empty name is kept
// as it is.
TEST_F(ModpackTest, LoaderChoiceAndName) {
  struct Case {
    const char* name;
    json deps;
    json request_name;
    Loader loader;
    std::string instance_name;
  };
  const Case cases[] = {
      {"fabric over quilt",
       {{"minecraft", "1.20.1"}, {"fabric-loader", "1"}, {"quilt-loader", "2"}},
       "Mine",
       Loader::Fabric,
       "Mine"},
      {"quilt over forge", {{"minecraft", "1.20.1"}, {"quilt-loader", "2"}, {"forge", "47"}}, "", Loader::Quilt, ""},
      {"forge over neoforge",
       {{"minecraft", "1.20.1"}, {"forge", "47"}, {"neoforge", "20"}},
       nullptr,
       Loader::Forge,
       "Pack Name"},
      {"neoforge alone", {{"minecraft", "1.20.1"}, {"neoforge", "20"}}, nullptr, Loader::NeoForge, "Pack Name"},
      {"no loader", {{"minecraft", "1.20.1"}}, nullptr, Loader::Vanilla, "Pack Name"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/p" + std::to_string(n++) + ".mrpack";
    server.put(path, pack(index_json(json::array(), c.deps)));
    auto r = install(path, c.request_name);
    ASSERT_TRUE(r) << r.error();
    auto list = instances();
    // Instances pile up in the same state from row to row, so the newest is the last. Its modpack
    // record keeps the pack's own name even when the request chose another for the instance.
    EXPECT_EQ(list.back().loader, c.loader);
    EXPECT_EQ(list.back().name, c.instance_name);
    EXPECT_EQ(list.back().modpack->name, "Pack Name");
  }
}

TEST_F(ModpackTest, FailuresBeforeTheInstanceCreateNothing) {
  json bad_version = index_json(json::array(), {{"minecraft", "../../evil"}});
  server.put("/no-mc.mrpack", pack(index_json(json::array(), {{"fabric-loader", "1"}})));
  server.put("/bad-version.mrpack", pack(bad_version));
  server.put("/encrypted.mrpack", pack(index_json(json::array()), {{"x/secret", "s", ZipItem::Kind::File, true}}));
  server.put("/bad-index.mrpack", test::make_zip({{"modrinth.index.json", "[1,2"}}));
  server.put("/junk.mrpack", "not a zip");
  server.put_status("/missing.mrpack", 404);
  struct Case {
    const char* name;
    std::string path;
    // Without a message the row checks just the prefix that belongs to its error kind.
    std::optional<std::string> message;
    ErrorKind kind;
    // A refused archive has already sent the two download events, 0 of 1 and 1 of 1. A 404 ends
    // the install after the first of them.
    std::size_t events;
  };
  const Case cases[] = {
      {"no minecraft", "/no-mc.mrpack", "mrpack: no minecraft version in dependencies", ErrorKind::Other, 2},
      {"version is a path", "/bad-version.mrpack", "mrpack: unsafe minecraft version: ../../evil", ErrorKind::Other, 2},
      {"encrypted entry", "/encrypted.mrpack", "zip: entry x/secret is encrypted", ErrorKind::Zip, 2},
      {"bad index", "/bad-index.mrpack", std::nullopt, ErrorKind::Json, 2},
      {"not an archive", "/junk.mrpack", std::nullopt, ErrorKind::Zip, 2},
      {"404", "/missing.mrpack", std::nullopt, ErrorKind::Http, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row keeps the event count to this install alone.
    app = std::make_shared<test::RecordingApp>();
    auto r = install(c.path);
    ASSERT_FALSE(r);
    if (c.message) {
      EXPECT_EQ(r.error(), *c.message);
    }
    // The command's reply holds only the error text, so the kind is told from how that text
    // begins. Rows of kind Other have no prefix checked here and give their whole message instead.
    switch (c.kind) {
      case ErrorKind::Json:
        EXPECT_TRUE(r.error().starts_with("json: ")) << r.error();
        break;
      case ErrorKind::Zip:
        EXPECT_TRUE(r.error().starts_with("zip: ")) << r.error();
        break;
      case ErrorKind::Http:
        EXPECT_TRUE(r.error().starts_with("http: ")) << r.error();
        break;
      default:
        break;
    }
    EXPECT_EQ(progress().size(), c.events);
    EXPECT_TRUE(instances().empty());
    EXPECT_FALSE(fs::exists(state->paths.root / "instances" / "evil"));
  }
}

// These refusals come after the instance was created, unlike those in the test before. Cutting the
// prefix from overrides//abs.txt leaves /abs.txt, which is why that entry counts as absolute.
TEST_F(ModpackTest, UnsafePathsStopTheInstallInsideTheFolder) {
  server.put("/a.jar", "AAA");
  struct Case {
    const char* name;
    json files;
    std::vector<ZipItem> extra;
    std::string message;
  };
  const std::string sha = crypto::sha1_hex("AAA");
  const Case cases[] = {
      {"file climbs out",
       json::array({file_entry("mods/a.jar", server.url("/a.jar"), sha),
                    file_entry("../escaped.jar", server.url("/a.jar"), sha)}),
       {},
       "unsafe path: ../escaped.jar"},
      {"absolute file",
       json::array({file_entry("/tmp/abs.jar", server.url("/a.jar"), sha)}),
       {},
       "unsafe path: /tmp/abs.jar"},
      {"override climbs out", json::array(), {{"overrides/../escaped.txt", "x"}}, "unsafe path: ../escaped.txt"},
      {"override absolute", json::array(), {{"overrides//abs.txt", "x"}}, "unsafe path: /abs.txt"},
      {"no downloads",
       json::array({file_entry("mods/a.jar", server.url("/a.jar"), sha),
                    {{"path", "mods/b.jar"}, {"hashes", {{"sha1", sha}}}, {"downloads", json::array()}}}),
       {},
       "mrpack: no downloads for mods/b.jar"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/u" + std::to_string(n++) + ".mrpack";
    server.put(path, pack(index_json(c.files), c.extra));
    auto r = install(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    // One step up from an instance's folder is the instances folder, so this is where
    // ../escaped.jar would have landed.
    EXPECT_FALSE(fs::exists(state->paths.root / "instances" / "escaped.jar"));
    EXPECT_FALSE(fs::exists(state->paths.root / "instances" / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/abs.jar"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
  }
  // The instances stay with the files written before the refusal.
  auto list = instances();
  ASSERT_EQ(list.size(), 5u);
  // Rows 0 and 4 list a valid mods/a.jar ahead of the refused entry, and that file has to be in
  // place although the install failed.
  EXPECT_TRUE(fs::exists(state->paths.instance_dir(list[0].id) / "mods/a.jar"));
  EXPECT_TRUE(fs::exists(state->paths.instance_dir(list[4].id) / "mods/a.jar"));
}

TEST_F(ModpackTest, HashMismatchAndRepeatedEntries) {
  server.put("/a.jar", "AAA");
  json files = json::array({file_entry("mods/a.jar", server.url("/a.jar"), crypto::sha1_hex("AAA")),
                            file_entry("mods/a.jar", server.url("/a.jar"), crypto::sha1_hex("AAA"))});
  server.put("/twice.mrpack", pack(index_json(files)));
  auto r = install("/twice.mrpack");
  ASSERT_TRUE(r) << r.error();
  // Two entries with the same path and hash cost one request, yet both count towards the progress:
  // 1 of 2, then 2 of 2.
  EXPECT_EQ(server.hits("/a.jar"), 1);
  using P = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  auto events = progress();
  // The first two events belong to the archive's download and are skipped.
  EXPECT_EQ(std::vector<P>(events.begin() + 2, events.end()),
            (std::vector<P>{{"modpack-files", 1, 2}, {"modpack-files", 2, 2}}));

  std::string upper = crypto::sha1_hex("AAA");
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The digest is right apart from its letter case. The comparison is exact, so capitals count as
  // a mismatch.
  server.put("/upper.mrpack", pack(index_json(json::array({file_entry("mods/a.jar", server.url("/a.jar"), upper)}))));
  r = install("/upper.mrpack");
  ASSERT_FALSE(r);
  auto id = instances().back().id;
  fs::path mods = state->paths.instance_dir(id) / "mods";
  EXPECT_EQ(r.error(), "hash mismatch for " + (mods / "a.jar").string());
  // The folder was made for the download, but nothing may remain in it, neither the rejected file
  // nor a temporary one.
  EXPECT_TRUE(fs::is_empty(mods));
}

TEST_F(ModpackTest, OverrideProgressCadence) {
  struct Case {
    std::size_t count;
    std::vector<std::uint64_t> currents;
  };
  // An event is due for the first override, for each sixteenth after it, and for the last. With 33
  // that gives 1, 17 and 33; with 16 the last one adds 16; with 17 the last falls on a due one and
  // is sent once.
  const Case cases[] = {{1, {1}}, {16, {1, 16}}, {17, {1, 17}}, {33, {1, 17, 33}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<ZipItem> extra;
    for (std::size_t i = 0; i < c.count; ++i) extra.push_back({"overrides/config/" + std::to_string(i) + ".txt", "x"});
    std::string path = "/o" + std::to_string(c.count) + ".mrpack";
    server.put(path, pack(index_json(json::array()), extra));
    app = std::make_shared<test::RecordingApp>();
    auto r = install(path);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::uint64_t> currents;
    for (auto& [stage, current, total] : progress()) {
      if (stage != "modpack-overrides") continue;
      EXPECT_EQ(total, c.count);
      currents.push_back(current);
    }
    EXPECT_EQ(currents, c.currents);
  }
}

// The first event already throws from emit. The install has to carry on and still write its
// override, because progress is only information for the window.
TEST_F(ModpackTest, UndeliverableProgressDoesNotStopTheInstall) {
  struct ClosedWindow : test::RecordingApp {
    void emit(std::string_view, const nlohmann::ordered_json&) override { throw std::runtime_error("window closed"); }
  };
  server.put("/quiet.mrpack", pack(index_json(json::array()), {{"overrides/options.txt", "fov:1"}}));
  auto r = test::call(state, "install_modpack",
                      {{"args",
                        {{"mrpack_url", server.url("/quiet.mrpack")},
                         {"project_id", "proj"},
                         {"version_id", "catver"},
                         {"version_number", "1.0.0"}}}},
                      std::make_shared<ClosedWindow>());
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(instances().size(), 1u);
  EXPECT_EQ(test::read_file(state->paths.instance_dir(r->get<std::string>()) / "options.txt"), "fov:1");
}

TEST_F(ModpackTest, ArchiveSizeLimitAppliesToTheDownload) {
  server.put("/big.mrpack", pack(index_json(json::array()), {{"overrides/a", std::string(4000, 'q')}}));
  InstanceStore store;
  // The request is filled by position, with the two optional values left out, and the empty braces
  // after it stand for no progress callback. The ZIP headers of two entries with 19-byte and
  // 11-byte names already come close to the limit of 100 bytes, and the index text takes the
  // archive past it.
  auto r = modpack::install_modpack(*state->http_client, state->paths, store,
                                    {server.url("/big.mrpack"), "p", "v", "1", std::nullopt, std::nullopt}, {},
                                    {.max_archive_bytes = 100});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "zip: archive is larger than 100 bytes");
  EXPECT_TRUE(store.instances.empty());
}

// The install waits on a gated download while a second thread asks for the list. An answer given
// during the download would show no instance; one that waited for the store shows the finished
// install.
TEST_F(ModpackTest, InstanceStoreIsHeldForTheWholeInstall) {
  server.put_gated("/slow.mrpack", pack(index_json(json::array())));
  std::thread installer([&] {
    auto r = install("/slow.mrpack");
    EXPECT_TRUE(r) << r.error();
  });
  // Makes sure that the install has begun and sent its request before the listing starts.
  server.wait_for_gated_request();
  // Started while the archive is still on its way: it can only answer once the install has ended.
  Reply listed;
  std::thread lister([&] { listed = test::call(state, "list_instances"); });
  server.open_gate();
  installer.join();
  lister.join();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

// Serves an archive and its files on loopback, counting the file requests answered at the same time.
// "/hold/<n>" answers after `hold`; the first ones wait (a few seconds at most) until `hold_goal` of them are
// there at once, so that a slow start does not hide side-by-side requests; "/stall/<n>" sends a first part of its body and then waits for the gate;
// "/fail" waits until `stall_goal` stalled bodies have begun, then fails as `failure` says.
struct PackServer {
  enum class Failure { Status404, WrongBody, CutBody };
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string archive;
  std::chrono::milliseconds hold{0};
  int hold_goal = 0;
  bool hold_goal_passed = false;
  Failure failure = Failure::Status404;
  int stall_goal = 0;
  // Guards the counters, the flags and the hit table, which several server threads change. The
  // settings, such as archive, hold, the goals and failure, are filled in by the test before the
  // install starts. The condition variable is signalled when a held request arrives, when a body
  // stalls and when the gate opens.
  std::mutex m;
  std::condition_variable cv;
  int in_flight = 0, max_in_flight = 0, stalled = 0;
  bool gate = false;
  std::map<std::string, int> hits;

  // Depends on the path alone, so a test can work out the SHA-1 without asking the server. The
  // 40000 dots make a body far longer than the first 1000 bytes that a stalled answer sends.
  static std::string body_of(const std::string& path) { return "content of " + path + std::string(40000, '.'); }

  PackServer() {
    // With 64 workers the server can take more requests at once than the 40 files of the largest
    // install here. The peak it sees is then set by the installer and not by the server's own
    // pool.
    http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req.path, res); });
    // The system picks the port. Binding before the thread starts means that the port is known by
    // the time url() is called.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
  }
  // The gate opens first because stalled bodies wait on it for up to 20 seconds, and joining the
  // server's thread would have to wait for them.
  ~PackServer() {
    {
      std::lock_guard lock(m);
      gate = true;
    }
    cv.notify_all();
    http.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port, path); }
  // Takes a reference so that the member is read under the lock. With a plain value the caller
  // would read it before the lock was taken.
  int count(const int& value) {
    std::lock_guard lock(m);
    return value;
  }
  int hits_of(const std::string& path) {
    std::lock_guard lock(m);
    return hits[path];
  }

  // Runs on a server thread and holds the mutex from the start. The waits release it, and the
  // sleeps come after an unlock, so other requests can be counted in the meantime.
  void answer(const std::string& path, httplib::Response& res) {
    std::unique_lock lock(m);
    ++hits[path];
    if (path == "/pack.mrpack") {
      res.set_content(archive, "application/zip");
    } else if (path.starts_with("/hold/")) {
      max_in_flight = std::max(max_in_flight, ++in_flight);
      cv.notify_all();
      // The wait looks at the highest count and not at the present one, so a request still gets
      // through when others have already left. If too few arrive, it ends after 3 seconds and the
      // test fails on the count instead of hanging. Once one wait has ended, later requests skip
      // it.
      if (!hold_goal_passed) {
        cv.wait_for(lock, std::chrono::seconds(3), [this] { return max_in_flight >= hold_goal; });
        hold_goal_passed = true;
      }
      lock.unlock();
      std::this_thread::sleep_for(hold);
      lock.lock();
      // The count drops before the body goes out. A client that starts its next request on
      // receiving this one cannot then be counted twice, which would push the peak above its real
      // limit.
      --in_flight;
      res.set_content(body_of(path), "application/java-archive");
    } else if (path.starts_with("/stall/")) {
      // The provider is called after this function has returned, so the body must be owned by the
      // lambda and not by this stack frame.
      auto body = std::make_shared<std::string>(body_of(path));
      res.set_content_provider(body->size(), "application/java-archive",
                               [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call sends 1000 bytes and counts the body as stalled.
                                 // The next one starts at a later offset, waits for the gate or
                                 // for 20 seconds, and returns false in both cases, so the body is
                                 // never completed.
                                 if (offset == 0) {
                                   sink.write(body->data(), 1000);
                                   std::lock_guard l(m);
                                   ++stalled;
                                   cv.notify_all();
                                   return true;
                                 }
                                 std::unique_lock l(m);
                                 cv.wait_for(l, std::chrono::seconds(20), [this] { return gate; });
                                 return false;
                               });
    } else if (path == "/fail") {
      // Waiting gives up the mutex, which the stalled bodies need in order to raise their count.
      // If the goal is not met, the 10 seconds go past the 8 that the test allows, so the
      // shortfall shows.
      cv.wait_for(lock, std::chrono::seconds(10), [this] { return stalled >= stall_goal; });
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stalled parts reach their files
      switch (failure) {
        case Failure::Status404:
          res.status = 404;
          break;
        case Failure::WrongBody:
          res.set_content("not the expected bytes", "application/java-archive");
          break;
        // The length announced is 500 bytes more than what is sent before the connection is
        // dropped. The bytes that do arrive are exactly the expected ones and would match the
        // SHA-1, so only the missing length gives the cut away.
        case Failure::CutBody: {
          auto body = std::make_shared<std::string>(body_of(path));
          res.set_content_provider(body->size() + 500, "application/java-archive",
                                   [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= body->size()) return false;
                                     sink.write(body->data() + offset, body->size() - offset);
                                     return true;
                                   });
          break;
        }
      }
    } else {
      res.status = 404;
    }
  }
};

// Every file and folder below `root`, links included, as relative paths.
std::vector<std::string> everything_below(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Highly compressible overrides unpack to many MiB from a small archive: an install must write them out chunk by
// chunk, holding neither the archive nor an override whole.
TEST_F(ModpackTest, OverridesAndTheArchiveAreStreamedNotHeldWhole) {
  // 48 MiB of one letter shrinks to very little, while 6 MiB of noise keeps the archive itself
  // large. Holding either the archive or the big override whole would go far beyond the 2 MiB
  // allowed below.
  constexpr std::size_t kBig = 48u << 20, kNoise = 6u << 20;
  std::string noise = crypto::random_bytes(kNoise);  // does not compress: the archive itself is over 6 MiB
  auto archive = std::make_shared<const std::string>(pack(
      index_json(json::array()), {{"overrides/world/big.bin", std::string(kBig, 'z')}, {"overrides/noise.bin", noise}}));
  // Served in slices straight from `archive`, so that the server holds no copy of its own.
  httplib::Server http;
  http.Get("/huge.mrpack", [archive](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(archive->size(), "application/zip",
                             [archive](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(archive->data() + offset, std::min<std::size_t>(length, 65536));
                             });
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::yield();
  InstanceStore store;
  // The archive, the noise and the running server exist by now and belong to the baseline. The
  // server shares this process, so what it allocates while sending still counts towards the peak.
  const std::int64_t before = heap_mark();
  auto r = modpack::install_modpack(*state->http_client, state->paths, store,
                                    {fmt::format("http://127.0.0.1:{}/huge.mrpack", port), "p", "v", "1",
                                     std::nullopt, std::nullopt},
                                    {});
  const std::int64_t held = g_heap_peak.load() - before;
  http.stop();
  listener.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_LT(held, std::int64_t{2} << 20) << "peak of bytes held during the install: " << held;
  fs::path root = state->paths.instance_dir(*r);
  EXPECT_EQ(fs::file_size(root / "world/big.bin"), kBig);
  EXPECT_EQ(test::read_file(root / "noise.bin"), noise);
  EXPECT_EQ(tree(root), (std::vector<std::string>{"noise.bin", "world/big.bin"}));
}

// An entry whose decoder would reserve gigabytes is refused while the archive is read, before the instance.
TEST_F(ModpackTest, DecoderAskingForTooMuchMemoryIsRefusedBeforeTheInstance) {
  const std::string index = index_json(json::array()).dump();
  struct Case {
    const char* name;
    // Written raw so that the compressed data can open with a header of the test's choosing. For
    // LZMA, 0xFFFFFFFF asks for a dictionary one byte short of 4 GiB, against an allowance of 64
    // MiB.
    test::RawEntry entry;
  };
  const Case cases[] = {
      {"LZMA, 4 GiB dictionary", {"overrides/big.bin", 14, test::lzma_data(0xFFFFFFFFu), 1u << 30}},
      {"XZ, 4 GiB dictionary",
       {"overrides/big.bin", 95, test::xz_stream_header() + test::xz_block_header(40) + std::string(64, 'x'),
        1u << 30}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/dict" + std::to_string(n++) + ".mrpack";
    server.put(path, test::raw_zip({test::stored("modrinth.index.json", index), c.entry}));
    // Compared again after the refusal, which shows that neither a folder nor a temporary file was
    // left behind.
    auto before = everything_below(state->paths.root);
    auto r = install(path);
    ASSERT_FALSE(r);
    // The start and the end of the message are fixed; the amount asked for stands between them and
    // is left open.
    EXPECT_TRUE(r.error().starts_with("zip: entry overrides/big.bin needs ")) << r.error();
    EXPECT_TRUE(r.error().ends_with("more than the 64 MiB allowed")) << r.error();
    EXPECT_TRUE(instances().empty());
    EXPECT_EQ(everything_below(state->paths.root), before);
  }
}

// Links planted at an override's destination and beside it are never written through.
TEST_F(ModpackTest, OverridesAreNotWrittenThroughLinks) {
  server.put("/a.jar", "AAA");
  fs::path outside = dir / "outside.txt";
  test::write_file(outside, "keep me");
  server.put("/links.mrpack",
             pack(index_json(json::array({file_entry("mods/a.jar", server.url("/a.jar"), crypto::sha1_hex("AAA"))})),
                  {{"overrides/config/a.toml", "new a"}, {"overrides/config/b.toml", "new b"}}));
  InstanceStore store;
  // Once the files are in place, before the overrides: plant the links.
  auto plant = [&](std::string_view stage, std::uint64_t, std::uint64_t) {
    if (stage != "modpack-files") return;
    fs::path config = state->paths.instance_dir(store.instances.back().id) / "config";
    fs::create_directories(config);
    fs::create_symlink(outside, config / "a.toml");
    fs::create_symlink(outside, config / "b.toml.override-part");
  };
  auto r = modpack::install_modpack(*state->http_client, state->paths, store,
                                    {server.url("/links.mrpack"), "p", "v", "1", std::nullopt, std::nullopt}, plant);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(test::read_file(outside), "keep me");
  fs::path config = state->paths.instance_dir(*r) / "config";
  for (const char* name : {"a.toml", "b.toml"}) {
    SCOPED_TRACE(name);
    // The planted link has to give way to a regular file. Writing through it would have changed
    // outside.txt and left the link standing.
    EXPECT_FALSE(fs::is_symlink(config / name));
    EXPECT_EQ(test::read_file(config / name), std::string("new ") + name[0]);
  }
  // A name beside an override is no temporary name of the install's: it stays as it stood, not written through.
  EXPECT_TRUE(fs::is_symlink(config / "b.toml.override-part"));
}

// Each override goes through a temporary file of its own: no override's real name is taken for another's.
TEST_F(ModpackTest, OverridesNamedLikeTemporaryFilesAreKept) {
  // The order of the entries matters. The file a comes right after a.override-part, so a temporary
  // name made by adding that suffix to a would overwrite content that was just written.
  server.put("/names.mrpack", pack(index_json(json::array()), {{"overrides/config/a.override-part", "first"},
                                                               {"overrides/config/a", "second"},
                                                               {"overrides/config/a.part", "third"}}));
  InstanceStore store;
  auto r = modpack::install_modpack(*state->http_client, state->paths, store,
                                    {server.url("/names.mrpack"), "p", "v", "1", std::nullopt, std::nullopt}, {});
  ASSERT_TRUE(r) << r.error().message();
  fs::path config = state->paths.instance_dir(*r) / "config";
  EXPECT_EQ(everything_below(config), (std::vector<std::string>{"a", "a.override-part", "a.part"}));
  EXPECT_EQ(test::read_file(config / "a.override-part"), "first");
  EXPECT_EQ(test::read_file(config / "a"), "second");
  EXPECT_EQ(test::read_file(config / "a.part"), "third");
}

// The catalogue's SHA-1 of the archive, when sent, is checked before anything is created.
TEST_F(ModpackTest, ArchiveIsCheckedAgainstTheCatalogueSha1) {
  const std::string archive = pack(index_json(json::array()), {{"overrides/options.txt", "fov:1"}});
  server.put("/checked.mrpack", archive);
  std::string upper = crypto::sha1_hex(archive);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Case {
    const char* name;
    json sha1;  // null: not sent
    bool ok;
  };
  const Case cases[] = {
      {"wrong digest", crypto::sha1_hex("something else"), false},
      {"digest in capitals", upper, false},
      {"matching digest", crypto::sha1_hex(archive), true},
      {"not sent", nullptr, true},
  };
  // Counts the successful rows, so a refused row is compared with the instances that should exist
  // at that point, whatever the order of the rows.
  std::size_t made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json args = {{"mrpack_url", server.url("/checked.mrpack")},
                 {"project_id", "proj"},
                 {"version_id", "catver"},
                 {"version_number", "1.0.0"}};
    if (!c.sha1.is_null()) args["sha1"] = c.sha1;
    auto before = everything_below(state->paths.root);
    auto r = test::call(state, "install_modpack", {{"args", args}}, app);
    if (!c.ok) {
      ASSERT_FALSE(r);
      // The message names the address, not a file path as the mismatch of a single mod does.
      EXPECT_EQ(r.error(), "hash mismatch for " + server.url("/checked.mrpack"));
      EXPECT_EQ(instances().size(), made);
      EXPECT_EQ(everything_below(state->paths.root), before);  // no instance, no folder, no temporary file
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    ++made;
    EXPECT_EQ(test::read_file(state->paths.instance_dir(r->get<std::string>()) / "options.txt"), "fov:1");
  }
  EXPECT_EQ(instances().size(), made);
}

// An install answered as failed because the store could not be saved leaves no instance in memory either, so
// the next save of another command does not bring it back.
TEST_F(ModpackTest, FailedSaveLeavesNoInstanceBehindInMemory) {
  server.put("/saved.mrpack", pack(index_json(json::array())));
  fs::path file = state->paths.root / "instances.json";
  fs::remove(file);
  // The folder is given a child because a non-empty directory cannot be replaced by a file, not
  // even by a rename.
  fs::create_directories(file / "blocker");  // a folder where the file should go: the save fails
  auto r = install("/saved.mrpack");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  auto listed = test::call(state, "list_instances");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 0u);
  EXPECT_TRUE(instances().empty());

  fs::remove_all(file);
  // The same install succeeds once the obstacle is gone. One saved instance, and not two, shows
  // that the failed attempt left nothing to be written along with it.
  ASSERT_TRUE(install("/saved.mrpack"));
  auto saved = InstanceStore::load(state->paths);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->instances.size(), 1u);
}

// Goes by the last suffix, so m5.jar.part is found while a.override-part is not, its extension
// being .override-part.
std::vector<std::string> part_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".part") out.push_back(e.path().string());
  return out;
}

TEST_F(ModpackTest, FilesArriveSideBySideWithAtMostSixteenInFlight) {
  PackServer files;
  files.hold = std::chrono::milliseconds(50);
  // Equal to the limit under test: the first 16 requests are held until all of them are there. A
  // client that allowed more would raise the peak above 16, and one that allowed fewer would fall
  // short of it.
  files.hold_goal = 16;
  constexpr int kFiles = 40;
  json entries = json::array();
  for (int i = 0; i < kFiles; ++i) {
    std::string route = "/hold/" + std::to_string(i);
    entries.push_back(
        file_entry("mods/m" + std::to_string(i) + ".jar", files.url(route), crypto::sha1_hex(PackServer::body_of(route))));
  }
  files.archive = pack(index_json(entries));
  json args = {{"mrpack_url", files.url("/pack.mrpack")},
               {"project_id", "proj"},
               {"version_id", "catver"},
               {"version_number", "1.0.0"}};
  auto r = test::call(state, "install_modpack", {{"args", args}}, app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files.count(files.max_in_flight), 16);

  fs::path root = state->paths.instance_dir(r->get<std::string>());
  // The first and last files, and the two on either side of the limit of 16.
  for (int i : {0, 15, 16, 39}) {
    EXPECT_EQ(test::read_file(root / fmt::format("mods/m{}.jar", i)),
              PackServer::body_of("/hold/" + std::to_string(i)));
  }
  EXPECT_EQ(tree(root).size(), static_cast<std::size_t>(kFiles));
  // One event per file in place, counted in the order they arrive.
  std::vector<std::uint64_t> currents;
  for (auto& [stage, current, total] : progress()) {
    if (stage != "modpack-files") continue;
    EXPECT_EQ(total, static_cast<std::uint64_t>(kFiles));
    currents.push_back(current);
  }
  std::vector<std::uint64_t> expected(kFiles);
  std::iota(expected.begin(), expected.end(), 1);
  // Files may finish in any order, but the reported count has to run from 1 to 40 without a gap, a
  // repeat or a step back.
  EXPECT_EQ(currents, expected);
}

TEST_F(ModpackTest, FailingEntryStopsTheRestAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    PackServer::Failure failure;
    std::string message_start;  // "" : the hash mismatch text for the failing entry's destination
  };
  const Case cases[] = {
      {"404", PackServer::Failure::Status404, "http: "},
      {"hash mismatch", PackServer::Failure::WrongBody, ""},
      {"body cut short", PackServer::Failure::CutBody, "http: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackServer files;
    files.failure = c.failure;
    // Five stalled entries, the failing one, then stalled entries enough to fill every slot and more.
    json entries = json::array();
    for (int i = 0; i < 30; ++i) {
      std::string route = i == 5 ? "/fail" : "/stall/" + std::to_string(i);
      entries.push_back(file_entry("mods/m" + std::to_string(i) + ".jar", files.url(route),
                                   crypto::sha1_hex(PackServer::body_of(route))));
    }
    // Entries 0 to 4 and 6 to 15 stall, which makes 15; with the failing entry 5 they take all 16
    // slots. The failure is sent once all of them are under way, so entry 16 could start only if
    // the install went on after it.
    files.stall_goal = 15;
    files.archive = pack(index_json(entries));
    app = std::make_shared<test::RecordingApp>();
    json args = {{"mrpack_url", files.url("/pack.mrpack")},
                 {"project_id", "proj"},
                 {"version_id", "catver"},
                 {"version_number", "1.0.0"}};
    auto start = std::chrono::steady_clock::now();
    auto r = test::call(state, "install_modpack", {{"args", args}}, app);
    // Ended by the failure, not by the stalled bodies (they wait for 20 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    ASSERT_FALSE(r);
    fs::path root = state->paths.instance_dir(instances().back().id);
    if (c.message_start.empty()) {
      EXPECT_EQ(r.error(), "hash mismatch for " + (root / "mods/m5.jar").string());
    } else {
      EXPECT_TRUE(r.error().starts_with(c.message_start)) << r.error();
    }
    EXPECT_EQ(files.count(files.stalled), 15);
    EXPECT_EQ(files.hits_of("/stall/16"), 0);  // never started
    // Each stalled download had been sent its first 1000 bytes, so there were partial files to
    // clear away when the install stopped.
    EXPECT_EQ(part_files(root), std::vector<std::string>{});
    EXPECT_EQ(tree(root), std::vector<std::string>{});
    // No file was completed, so the files stage must not have reported anything.
    for (auto& [stage, current, total] : progress()) EXPECT_NE(stage, "modpack-files");
  }
}

}  // namespace
}  // namespace morva
