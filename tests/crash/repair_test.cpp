/*
 * Runs the launcher's repair commands through test::call against an HTTP server on the loopback
 * address and checks the reply, the files on disk and the requests that were sent. The fixture
 * owns the server, a temporary data root and the application state, whose catalogue address points
 * at that server. A test usually adds an instance, sets routes for the version list and the
 * project, calls a command, then reads the mods folder, the stored metadata and the recorded
 * requests. Routes and recorded requests are shared between the test thread and the server's
 * threads under one mutex. The last test needs no server and feeds JSON straight to the record
 * readers.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crash/modrinth.hpp"
#include "mods/mods.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

using nlohmann::json;

// A loopback stand-in for the Modrinth API and its file host: answers by the raw request path, records requests.
class FakeModrinth {
 public:
  // Keeps the undecoded target, so that tests can tell %2F from a slash and %2520 from %20.
  struct Seen {
    std::string target;  // raw path and query as sent
    std::string user_agent;
  };

  // A single catch-all handler looks up the route at request time, so routes can be added or
  // replaced while the server runs. The port is bound before the thread starts, so base() is right
  // as soon as the constructor returns.
  FakeModrinth() {
    svr_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Recorded before the route lookup, so requests answered with 404 are counted too. Tests of
      // unknown mods depend on this.
      seen_.push_back({req.target, req.get_header_value("User-Agent")});
      // Routes are matched without the query: "/v2/project/sodium/version?loaders=..." finds
      // "/v2/project/sodium/version". Without a '?' find gives npos and substr keeps the whole
      // target.
      std::string path = req.target.substr(0, req.target.find('?'));
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content(R"({"error":"not_found"})", "application/json");
        return;
      }
      // The stored pair is status, then body. Jar contents go out as application/json as well.
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
  }
  // stop() has to come first, because join() waits for listen_after_bind to return. Leaving out
  // the join would end the process, since destroying a joinable std::thread calls std::terminate.
  ~FakeModrinth() {
    svr_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Setting a path again replaces its answer, which the table-driven tests use to change the
  // catalogue from case to case.
  void route(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = {status, std::move(body)};
  }
  // Returns a copy made under the lock, so a test can index it while the server may still be
  // recording.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Forgets the requests but keeps the routes, so a loop can count the requests of one call at a
  // time.
  void clear_seen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  // Guards routes_ and seen_, which the handler uses on the server's threads while the test
  // changes or reads them.
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::vector<Seen> seen_;
};

// A loopback port that was free a moment ago and has nobody listening now.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves sin_port at 0, which asks the kernel to pick a free port. getsockname then
  // reads back the one it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket address holds the port in network byte order, hence the conversion before it goes
  // into a URL.
  return ntohs(addr.sin_port);
}

// The host in brackets is that of maker_download_base in endpoints(), without its port 8443 and
// path. The two have to be changed together.
const std::string kAgent = "art.morva.launcher/0.6 (dl.example.org)";

// The order of the members matters, as they are built top to bottom: state is initialised from
// root and from endpoints(), which calls api.base(), so api and dir must come before it.
// Destruction runs backwards, so this reference to the state is dropped before the folder and the
// server go.
class Repairs : public ::testing::Test {
 protected:
  FakeModrinth api;
  test::TempDir dir;
  fs::path root = dir / "data";
  std::shared_ptr<AppState> state = test::make_state(root, endpoints());

  // Only the two addresses set here differ from the real ones, so a test that makes a command use
  // another service would leave the loopback.
  net::Endpoints endpoints() {
    net::Endpoints e = net::Endpoints::real();
    e.modrinth_api = api.base();
    e.maker_download_base = "https://dl.example.org:8443/launcher/";
    return e;
  }

  // Adds an instance and writes the store to disk, as some tests compare or reload instances.json.
  // The loader is set after create(), so the save has to follow it. The returned id is copied
  // while the store is still locked. EXPECT is used because gtest's ASSERT macros need a function
  // returning void.
  std::string add_instance(Loader loader, const std::string& version, std::uint32_t min = 1024,
                           std::uint32_t max = 4096) {
    auto store = state->instances->lock();
    Instance& i = store->create("Test", version, min, max);
    i.loader = loader;
    EXPECT_TRUE(store->save(state->paths));
    return i.id;
  }

  fs::path mods(const std::string& id) { return root / "instances" / id / "mods"; }

  // A file served by the fake; its JSON entry for a version's "files".
  json file(const std::string& name, const std::string& content, bool primary) {
    // Building the JSON entry also sets the download route, and the SHA-1 is taken from the same
    // content, so an unchanged entry passes the hash check. Tests that alter the returned entry
    // leave the route as it is.
    api.route("/files/" + name, 200, content);
    return {{"hashes", {{"sha1", crypto::sha1_hex(content)}, {"sha512", "ignored"}}},
            {"url", api.base() + "/files/" + name},
            {"filename", name},
            {"primary", primary},
            {"size", content.size()}};
  }
  // The project id is fixed and differs from the "sodium" that repair() asks for. This shows
  // whether the later project lookup uses the id from the version record: it must go to
  // /v2/project/AANobbMI.
  json version(const std::string& id, json files) {
    return {{"id", id}, {"project_id", "AANobbMI"}, {"version_number", "0.5.8"}, {"name", "Sodium"}, {"files", files}};
  }

  // fix_missing_mod and fix_outdated_mod take the same arguments, so one helper serves both.
  Reply repair(const std::string& command, const std::string& id, const std::string& mod = "sodium") {
    return test::call(state, command, json{{"instanceId", id}, {"modId", mod}});
  }

  // A missing mods folder gives an empty list, because the error code overload yields an end
  // iterator instead of throwing. The names are sorted since directory order is unspecified.
  std::vector<std::string> mod_files(const std::string& id) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(mods(id), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The stored maximum is the larger of the requested value and the instance's minimum: 512 with a
// minimum of 1024 gives 1024, while 2048 is kept although it lowers the former 4096. The last row
// is the largest std::uint32_t, which must be stored without clamping or wrapping.
TEST_F(Repairs, FixOomRaisesTheMaximumNotBelowTheMinimum) {
  struct Case {
    const char* name;
    std::uint32_t min, max, requested, want;
  } cases[] = {
      {"raised", 1024, 4096, 6144, 6144},
      {"below the minimum", 1024, 4096, 512, 1024},
      {"zero", 1024, 4096, 0, 1024},
      {"lowered but above the minimum", 1024, 4096, 2048, 2048},
      {"no upper bound", 256, 512, 4294967295u, 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = add_instance(Loader::Fabric, "1.20.1", c.min, c.max);
    auto r = test::call(state, "fix_oom", json{{"instanceId", id}, {"newMaxRamMb", c.requested}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    // Reads the store again from disk, so a change made only in memory would not pass. The minimum
    // must come back untouched.
    auto saved = InstanceStore::load(Paths(root));
    ASSERT_TRUE(saved);
    const Instance* inst = saved->get(id);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->max_ram_mb, c.want);
    EXPECT_EQ(inst->min_ram_mb, c.min);
  }
}

// The instance is looked up before anything is written or requested. One existing instance makes
// sure that instances.json has content to compare with.
TEST_F(Repairs, UnknownInstanceFailsWithoutWritingOrAsking) {
  add_instance(Loader::Fabric, "1.20.1");
  const std::string before = test::read_file(root / "instances.json");
  for (const char* command : {"fix_oom", "fix_missing_mod", "fix_outdated_mod"}) {
    SCOPED_TRACE(command);
    // One argument object carries the keys of all three commands, and each command must get past
    // the keys it does not use to report the unknown instance.
    auto r = test::call(state, command, json{{"instanceId", "nope"}, {"newMaxRamMb", 8192}, {"modId", "sodium"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "instance not found: nope");
  }
  EXPECT_EQ(test::read_file(root / "instances.json"), before);
  EXPECT_TRUE(api.seen().empty());

  auto bad = test::call(state, "fix_oom", json{{"instanceId", "x"}, {"newMaxRamMb", -1}});
  ASSERT_FALSE(bad);
}

// Switching off renames the jar by appending ".disabled", so its content stays in the mods folder.
TEST_F(Repairs, FixCrashingModSwitchesTheFileOff) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");
  test::write_file(mods(id) / "lithium-0.11.jar", "jar");
  auto r = test::call(state, "fix_crashing_mod", json{{"instanceId", id}, {"filename", "lithium-0.11.jar"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(mod_files(id), std::vector<std::string>{"lithium-0.11.jar.disabled"});

  // A file that is not there, or an instance that does not exist: nothing happens, no error.
  EXPECT_TRUE(test::call(state, "fix_crashing_mod", json{{"instanceId", id}, {"filename", "gone.jar"}}));
  EXPECT_TRUE(test::call(state, "fix_crashing_mod", json{{"instanceId", "nope"}, {"filename", "x.jar"}}));
  EXPECT_EQ(mod_files(id), std::vector<std::string>{"lithium-0.11.jar.disabled"});
  EXPECT_FALSE(fs::exists(root / "instances" / "nope"));

  auto bad_name = test::call(state, "fix_crashing_mod", json{{"instanceId", id}, {"filename", "../x.jar"}});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error(), "invalid filename");
  // From the instances folder, "../outside" leads to this very folder, so the file would be found
  // if the id were joined to the path unchecked. It must keep its name.
  test::write_file(root / "outside" / "mods" / "a.jar", "jar");
  auto bad_id = test::call(state, "fix_crashing_mod", json{{"instanceId", "../outside"}, {"filename", "a.jar"}});
  ASSERT_FALSE(bad_id);
  EXPECT_TRUE(fs::exists(root / "outside" / "mods" / "a.jar"));
}

// The primary flag decides which file is installed, not the position: the sources jar comes first
// in the list and is left alone. Among the versions the first one is taken, and the empty file
// list of the second does no harm.
TEST_F(Repairs, MissingModInstallsThePrimaryFileWithItsCatalogueData) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");
  json files = json::array({file("sodium-sources.jar", "sources", false), file("sodium-fabric-0.5.8.jar", "main", true)});
  api.route("/v2/project/sodium/version", 200,
            json::array({version("v-first", files), version("v-second", json::array())}).dump());
  api.route("/v2/project/AANobbMI", 200,
            json({{"title", "Sodium"}, {"icon_url", "https://cdn.example/sodium.png"}, {"slug", "sodium"}}).dump());

  auto r = repair("fix_missing_mod", id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, true);
  EXPECT_EQ(mod_files(id), std::vector<std::string>{"sodium-fabric-0.5.8.jar"});
  EXPECT_EQ(test::read_file(mods(id) / "sodium-fabric-0.5.8.jar"), "main");
  auto meta = mods::read_meta(state->paths, id);
  ASSERT_EQ(meta.mods.count("sodium-fabric-0.5.8.jar"), 1u);
  // Metadata is keyed by the installed file name. Project id, version id and version number come
  // from the version record, title and icon from the project lookup.
  EXPECT_EQ(meta.mods["sodium-fabric-0.5.8.jar"],
            (mods::ModEntryMeta{"AANobbMI", "v-first", "0.5.8", "Sodium", "https://cdn.example/sodium.png"}));

  auto seen = api.seen();
  // At least two, because the jar is downloaded from the same server and recorded as well. The
  // version list is asked for first, then the project.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v2/project/sodium/version?loaders=[%22fabric%22]&game_versions=[%221.20.1%22]");
  EXPECT_EQ(seen[0].user_agent, kAgent);
  EXPECT_EQ(seen[1].target, "/v2/project/AANobbMI");
  EXPECT_EQ(seen[1].user_agent, kAgent);
}

// An empty list ends a repair after one request with the answer false, which leaves just the query
// to compare. Vanilla instances ask for fabric; the other loaders send their own name in lower
// case.
TEST_F(Repairs, BothModRepairsAndLoadersAskTheSameWay) {
  api.route("/v2/project/sodium/version", 200, "[]");
  struct Case {
    Loader loader;
    const char* sent;
  } cases[] = {{Loader::Vanilla, "fabric"},
               {Loader::Fabric, "fabric"},
               {Loader::Forge, "forge"},
               {Loader::Quilt, "quilt"},
               {Loader::NeoForge, "neoforge"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string id = add_instance(c.loader, "1.21.4");
    for (const char* command : {"fix_missing_mod", "fix_outdated_mod"}) {
      // Cleared for each command, not for each loader, so that exactly one request is expected
      // below.
      api.clear_seen();
      auto r = repair(command, id);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, false);
      auto seen = api.seen();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].target, std::string("/v2/project/sodium/version?loaders=[%22") + c.sent +
                                    "%22]&game_versions=[%221.21.4%22]");
    }
  }
}

// The mod id is a single path segment, so its slash becomes %2F and the two UTF-8 bytes of the
// last letter become %C3%A4, while ~ . _ and - stay as they are. In the query, brackets are sent
// raw and quotes as %22.
TEST_F(Repairs, EncodingOfModIdAndGameVersion) {
  std::string id = add_instance(Loader::Fabric, "1.20 pre\"1");
  auto r = repair("fix_missing_mod", id, "a/b c~d.e_f-\xC3\xA4");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, false);  // the fake answers 404
  auto seen = api.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target,
            "/v2/project/a%2Fb%20c~d.e_f-%C3%A4/version?loaders=[%22fabric%22]&game_versions=[%221.20%20pre%221%22]");
}

// Each version holds a character that would change the query if sent raw: & and = would start
// another parameter, + can be read as a space and # begins a fragment. The last row shows that a
// percent sign is data: "1.21%20" becomes "1.21%2520", which decodes once to the original text.
TEST_F(Repairs, GameVersionIsEncodedOnceInTheQuery) {
  struct Case {
    const char* version;
    const char* query;
  } cases[] = {
      {"1.21.4 pre&x=1", "loaders=[%22fabric%22]&game_versions=[%221.21.4%20pre%26x%3D1%22]"},
      {"1.20+mod", "loaders=[%22fabric%22]&game_versions=[%221.20%2Bmod%22]"},
      {"1.21#b", "loaders=[%22fabric%22]&game_versions=[%221.21%23b%22]"},
      {"1.21%20", "loaders=[%22fabric%22]&game_versions=[%221.21%2520%22]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string id = add_instance(Loader::Fabric, c.version);
    api.clear_seen();
    auto r = repair("fix_missing_mod", id);
    ASSERT_TRUE(r) << r.error();
    auto seen = api.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, std::string("/v2/project/sodium/version?") + c.query);
  }
}

// Only the file that is installed needs a SHA-1; a version whose one lacks it is passed over.
TEST_F(Repairs, VersionsWithoutTheInstalledFilesSha1AreSkipped) {
  // Takes a complete entry with a working download route and replaces its whole hashes object, so
  // the lack of a SHA-1 is the sole reason not to install it.
  auto without_sha1 = [&](const std::string& name, bool primary, json hashes) {
    json f = file(name, "unused", primary);
    f["hashes"] = std::move(hashes);
    return f;
  };
  json sha512_only = {{"sha512", "abc"}};
  // Each case that succeeds ends with old.jar holding "old", so the loop can check one file name,
  // and the stored version id tells whether the newest version was used or passed over.
  struct Case {
    const char* name;
    json versions;
    std::optional<std::string> want_version;  // none: the repair answers false
  } cases[] = {
      {"newest lacks sha1",
       json::array({version("v-new", json::array({without_sha1("new.jar", true, sha512_only)})),
                    version("v-old", json::array({file("old.jar", "old", true)}))}),
       "v-old"},
      {"newest has a null sha1",
       json::array({version("v-new", json::array({without_sha1("new.jar", true, {{"sha1", nullptr}})})),
                    version("v-old", json::array({file("old.jar", "old", true)}))}),
       "v-old"},
      {"a side file without sha1 does not matter",
       json::array({version("v-new", json::array({without_sha1("src.jar", false, json::object()),
                                                   file("old.jar", "old", true)}))}),
       "v-new"},
      {"no version has one", json::array({version("v-new", json::array({without_sha1("new.jar", true, sha512_only)}))}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance for each case, so a jar from the case before cannot satisfy the checks.
    std::string id = add_instance(Loader::Fabric, "1.20.1");
    api.route("/v2/project/sodium/version", 200, c.versions.dump());
    auto r = repair("fix_missing_mod", id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.want_version.has_value());
    if (c.want_version) {
      EXPECT_EQ(mod_files(id), std::vector<std::string>{"old.jar"});
      EXPECT_EQ(test::read_file(mods(id) / "old.jar"), "old");
      EXPECT_EQ(mods::read_meta(state->paths, id).mods["old.jar"].version_id, *c.want_version);
    } else {
      // With nothing to install, not even the mods folder is created.
      EXPECT_FALSE(fs::exists(mods(id)));
    }
  }
}

// Answers that cannot be used count as "no version found", not as an error. The list is taken as a
// whole: one record without "files" spoils it even though the good record stands first. The 500
// case carries a good record too, so the status has to be looked at before the body.
TEST_F(Repairs, NoUsableVersionAnswersFalseAndInstallsNothing) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");
  json good = version("v1", json::array({file("sodium.jar", "main", true)}));
  json no_files = good;
  // The key is removed, not emptied. An empty file list is a valid record, as the second version
  // in MissingModInstallsThePrimaryFileWithItsCatalogueData shows.
  no_files.erase("files");
  struct Case {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"404 for an unknown mod", 404, R"({"error":"not_found"})"},
      {"empty list", 200, "[]"},
      {"one version without files", 200, json::array({good, no_files}).dump()},
      {"server error", 500, good.dump()},
      {"not a list", 200, good.dump()},
      {"not JSON", 200, "<html>"},
      {"duplicate key", 200, R"([{"id":"a","id":"b","project_id":"p","version_number":"1","files":[]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api.route("/v2/project/sodium/version", c.status, c.body);
    api.clear_seen();
    auto r = repair("fix_outdated_mod", id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, false);
    EXPECT_FALSE(fs::exists(mods(id)));
    EXPECT_FALSE(fs::exists(root / "instances" / id / "morva-meta.json"));
    EXPECT_EQ(api.seen().size(), 1u);  // no project lookup, no download
  }
}

// Title and icon are extras: whatever the project lookup answers, the mod is installed and its ids
// are recorded. A body sent with status 500 is ignored even if it has a title, and a record
// without a title loses its icon as well, while a null icon leaves the title in place.
TEST_F(Repairs, ProjectLookupFailureStillInstalls) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> title, icon;
  } cases[] = {
      {"server error", 500, R"({"title":"Sodium"})", std::nullopt, std::nullopt},
      {"no title", 200, R"({"icon_url":"https://cdn.example/i.png"})", std::nullopt, std::nullopt},
      {"not found", 404, "{}", std::nullopt, std::nullopt},
      {"null icon", 200, R"({"title":"Sodium","icon_url":null})", "Sodium", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = add_instance(Loader::Quilt, "1.20.1");
    api.route("/v2/project/sodium/version",
              200, json::array({version("v1", json::array({file("sodium.jar", "main", true)}))}).dump());
    api.route("/v2/project/AANobbMI", c.status, c.body);
    auto r = repair("fix_missing_mod", id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, true);
    auto meta = mods::read_meta(state->paths, id);
    ASSERT_EQ(meta.mods.count("sodium.jar"), 1u);
    EXPECT_EQ(meta.mods["sodium.jar"], (mods::ModEntryMeta{"AANobbMI", "v1", "0.5.8", c.title, c.icon}));
  }
}

// Without a primary file there is no fallback to the first one. The reply is an error, unlike the
// plain false for a list with no usable version, and the jar already there is not touched.
TEST_F(Repairs, NoPrimaryFileFailsAndLeavesTheFolder) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");
  test::write_file(mods(id) / "sodium-old.jar", "old");
  api.route("/v2/project/sodium/version", 200,
            json::array({version("v1", json::array({file("a.jar", "a", false), file("b.jar", "b", false)}))}).dump());
  api.route("/v2/project/AANobbMI", 200, R"({"title":"Sodium"})");
  auto r = repair("fix_missing_mod", id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no files");
  EXPECT_EQ(mod_files(id), std::vector<std::string>{"sodium-old.jar"});
  auto seen = api.seen();
  ASSERT_EQ(seen.size(), 2u);  // the project lookup has been made
  EXPECT_EQ(seen[1].target, "/v2/project/AANobbMI");
}

// The new jar is added and the old one is neither removed nor switched off. No project route is
// set, so that lookup gets a 404 and the install goes on without a title.
TEST_F(Repairs, OutdatedModKeepsTheOldFileBeside) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");
  test::write_file(mods(id) / "sodium-fabric-0.4.10.jar", "old");
  api.route("/v2/project/sodium/version", 200,
            json::array({version("v1", json::array({file("sodium-fabric-0.5.8.jar", "new", true)}))}).dump());
  auto r = repair("fix_outdated_mod", id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, true);
  EXPECT_EQ(mod_files(id), (std::vector<std::string>{"sodium-fabric-0.4.10.jar", "sodium-fabric-0.5.8.jar"}));
  EXPECT_EQ(test::read_file(mods(id) / "sodium-fabric-0.4.10.jar"), "old");
}

TEST_F(Repairs, TransportAndInstallFailuresAreErrors) {
  std::string id = add_instance(Loader::Fabric, "1.20.1");

  // A file whose digest does not match what the catalogue says.
  json bad = file("sodium.jar", "main", true);
  // The server still sends "main", but the entry now promises the digest of "other", so the
  // download completes and fails the comparison.
  bad["hashes"]["sha1"] = crypto::sha1_hex("other");
  api.route("/v2/project/sodium/version", 200, json::array({version("v1", json::array({bad}))}).dump());
  auto mismatch = repair("fix_missing_mod", id);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().starts_with("hash mismatch for ")) << mismatch.error();
  EXPECT_FALSE(fs::exists(mods(id) / "sodium.jar"));

  // A catalogue file name that would leave the mods folder.
  json escape = file("x.jar", "main", true);
  // Only the name is changed. The URL still leads to a served file with the right digest, so the
  // name alone causes the refusal.
  escape["filename"] = "../x.jar";
  api.route("/v2/project/sodium/version", 200, json::array({version("v1", json::array({escape}))}).dump());
  auto invalid = repair("fix_missing_mod", id);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "invalid filename");

  // No service listening.
  net::Endpoints offline = endpoints();
  offline.modrinth_api = "http://127.0.0.1:" + std::to_string(closed_port());
  auto client = net::HttpClient::create("MorvaLauncher/test");
  ASSERT_TRUE(client);
  // Called directly to show that a failed connection is an error from the lookup itself, where an
  // HTTP status such as 404 merely means that no version was found. The command below must pass
  // the same kind of error on.
  auto none = crash::find_modrinth_version(**client, offline, "sodium", "fabric", "1.20.1");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message().starts_with("http: ")) << none.error().message();

  auto offline_state = test::make_state(dir / "offline", offline);
  std::string other;
  {
    // The braces release the store before the command runs, since the command has to look up the
    // instance in it.
    auto store = offline_state->instances->lock();
    other = store->create("T", "1.20.1", 1024, 2048).id;
  }
  auto r = test::call(offline_state, "fix_missing_mod", json{{"instanceId", other}, {"modId", "sodium"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("http: ")) << r.error();
}

// Unknown keys such as "extra" are ignored, but required keys must be present with the right type.
// A record may also be written as an array, with its fields in order: title, then icon.
TEST(ModrinthRecords, ReadStrictly) {
  auto ok = crash::modrinth_version_lite_from_json(json::parse(
      R"({"id":"v","project_id":"p","version_number":"1","files":[{"hashes":{"sha1":"ab"},"url":"u","filename":"f.jar","primary":true}],"extra":1})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->files.at(0), (crash::ModrinthFileLite{{"ab"}, "u", "f.jar", true}));
  auto as_array = crash::modrinth_project_lite_from_json(json::parse(R"(["Sodium", null])"));
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->title, "Sodium");

  // Each row breaks one rule. A missing "primary" is refused, not read as false. A file without
  // sha1 fails the record here, whereas a repair just passes over a version whose installed file
  // lacks it.
  struct Case {
    const char* name;
    const char* text;
  } bad[] = {
      {"file without primary", R"({"id":"v","project_id":"p","version_number":"1","files":[{"hashes":{"sha1":"ab"},"url":"u","filename":"f"}]})"},
      {"hashes without sha1", R"({"id":"v","project_id":"p","version_number":"1","files":[{"hashes":{},"url":"u","filename":"f","primary":true}]})"},
      {"files not a list", R"({"id":"v","project_id":"p","version_number":"1","files":{}})"},
      {"number as id", R"({"id":1,"project_id":"p","version_number":"1","files":[]})"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    auto r = crash::modrinth_version_lite_from_json(json::parse(c.text));
    ASSERT_FALSE(r);
  }
  // An empty array has no value for the first field, and the error has to name the record type.
  EXPECT_NE(crash::modrinth_version_lite_from_json(json::array()).error().find("struct ModrinthVersionLite"),
            std::string::npos);
}

}  // namespace
}  // namespace morva
