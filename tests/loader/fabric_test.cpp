/*
 * Tests the Fabric and Quilt loader installs on two levels. The MetaLoaderRecords tests call the
 * coordinate, decoding and selection functions directly with literal input. The install tests
 * build a MetaInstall, register a loader list, a launch profile and jars on its loopback server,
 * and then run an install. They judge it by the returned profile, the progress events, the
 * server's request log and the profile file cached on disk. Routes have to be registered before
 * the install that needs them, and the recorded events are those of the latest install.
 */
#include "loader/fabric.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

#include "fake_repo.hpp"
#include "loader/quilt.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva::loader {
namespace {

using nlohmann::json;
using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// Maps Maven coordinates to a path relative to the libraries folder and a download URL. For
// "a.b:c:1.0:natives" the group's dots become slashes, giving a/b, then c, then 1.0, and the file
// is c-1.0-natives.jar. Coordinates whose pieces are missing, empty or able to climb out of the
// folder are refused.
TEST(MetaLoaderRecords, MavenCoordsToUrl) {
  net::Endpoints e;
  // One base lacks the trailing slash and the other has it; both must join to the path with a
  // single slash.
  e.fabric_maven = "https://fabric.test/maven";
  e.quilt_maven = "https://quilt.test/repository/release/";
  struct Case {
    const char* name;
    std::string coords;
    // Unset picks the loader's own repository from the endpoints. An empty string counts as a
    // given base, so the URL is then just a slash and the path.
    std::optional<std::string> base;
    bool quilt;
    std::string path;  // empty: the coordinates are refused
    std::string url;
  } cases[] = {
      {"plain", "a.b:c:1.0", std::nullopt, false, "a/b/c/1.0/c-1.0.jar",
       "https://fabric.test/maven/a/b/c/1.0/c-1.0.jar"},
      {"quilt default base", "a.b:c:1.0", std::nullopt, true, "a/b/c/1.0/c-1.0.jar",
       "https://quilt.test/repository/release/a/b/c/1.0/c-1.0.jar"},
      {"classifier", "a.b:c:1.0:natives", std::nullopt, false, "a/b/c/1.0/c-1.0-natives.jar",
       "https://fabric.test/maven/a/b/c/1.0/c-1.0-natives.jar"},
      {"fifth piece ignored", "a.b:c:1.0:x:y", std::nullopt, false, "a/b/c/1.0/c-1.0-x.jar",
       "https://fabric.test/maven/a/b/c/1.0/c-1.0-x.jar"},
      {"at sign kept", "a.b:c:1.0@zip", std::nullopt, false, "a/b/c/1.0@zip/c-1.0@zip.jar",
       "https://fabric.test/maven/a/b/c/1.0@zip/c-1.0@zip.jar"},
      {"empty classifier", "a.b:c:1.0:", std::nullopt, false, "a/b/c/1.0/c-1.0-.jar",
       "https://fabric.test/maven/a/b/c/1.0/c-1.0-.jar"},
      {"base with slashes", "a:c:1", "https://m.test/repo///", false, "a/c/1/c-1.jar",
       "https://m.test/repo/a/c/1/c-1.jar"},
      {"empty base", "a:c:1", "", false, "a/c/1/c-1.jar", "/a/c/1/c-1.jar"},
      {"two pieces", "a.b:c", std::nullopt, false, "", ""},
      {"empty text", "", std::nullopt, false, "", ""},
      {"group starts with a dot", ".a:c:1", std::nullopt, false, "", ""},
      {"group ends with a dot", "a.:c:1", std::nullopt, false, "", ""},
      {"two dots in a row", "a..b:c:1", std::nullopt, false, "", ""},
      {"empty artifact", "a::1", std::nullopt, false, "", ""},
      {"empty version", "a:c:", std::nullopt, false, "", ""},
      {"artifact ..", "a:..:1", std::nullopt, false, "", ""},
      {"version ..", "a:c:..", std::nullopt, true, "", ""},
      {"artifact climbing out", "a:b/../../../x:1", std::nullopt, false, "", ""},
      {"classifier climbing out", "a:b:1:/../../../x", std::nullopt, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r =
        c.quilt ? quilt::maven_coords_to_url(c.coords, c.base, e) : fabric::maven_coords_to_url(c.coords, c.base, e);
    if (c.path.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::Other);
      // The message repeats the coordinates unchanged, which lets a failed install name the
      // offending library.
      EXPECT_EQ(r.error().message(), "bad maven coords: " + c.coords);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->first, c.path);
    EXPECT_EQ(r->second, c.url);
  }
}

// A main class comes from a string or from an object's string "client"; other shapes fall back to
// the default instead of failing. The argument lists are just as lenient and drop what they cannot
// use.
TEST(MetaLoaderRecords, MainClassAndStringArguments) {
  struct Case {
    const char* name;
    json value;
    std::string expected;
  } cases[] = {
      {"string", "a.Main", "a.Main"},
      {"object with client", json{{"client", "c.Main"}, {"server", "s.Main"}}, "c.Main"},
      {"object without client", json{{"server", "s.Main"}}, "Default"},
      {"client is a number", json{{"client", 3}}, "Default"},
      {"null", nullptr, "Default"},
      {"number", 5, "Default"},
      {"list", json::array({"a.Main"}), "Default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fabric::resolve_main_class(c.value, "Default"), c.expected);
  }
  // The object carries a usable string in "value" and the inner list holds one too, yet neither is
  // unpacked: just the top-level strings survive, in their order.
  std::vector<json> args = {
      "--a", json{{"rules", json::array()}, {"value", "--demo"}}, "--b", 1, nullptr, json::array({"--c"}), true};
  EXPECT_EQ(fabric::flatten_string_args(args), (std::vector<std::string>{"--a", "--b"}));
  EXPECT_EQ(quilt::flatten_string_args(args), (std::vector<std::string>{"--a", "--b"}));
}

// Fabric marks stable loaders with a flag, while for Quilt the version text decides. In both cases
// the first acceptable entry in list order wins, with no comparison of version numbers.
TEST(MetaLoaderRecords, LoaderChoice) {
  struct FabricCase {
    const char* name;
    std::string list;
    std::string expected;  // empty: decoding fails; "!" : no stable loader
  } fabric_cases[] = {
      {"first stable wins over a newer unstable one",
       R"([{"version":"0.17.0","stable":false},{"version":"0.16.9","stable":true},{"version":"0.16.8","stable":true}])",
       "0.16.9"},
      {"extra keys ignored", R"([{"version":"0.16.9","stable":true,"maven":"x","separator":"."}])", "0.16.9"},
      {"none stable", R"([{"version":"0.17.0","stable":false}])", "!"},
      {"empty list", "[]", "!"},
      {"entry without stable", R"([{"version":"0.16.9","stable":true},{"version":"0.1"}])", ""},
      {"stable given twice", R"([{"version":"0.16.9","stable":true,"stable":false}])", ""},
      {"not a list", R"({"version":"0.16.9","stable":true})", ""},
  };
  for (const auto& c : fabric_cases) {
    SCOPED_TRACE(c.name);
    auto list = fabric::parse_loader_list(c.list);
    // One bad entry spoils the whole list: the case without "stable" in its second entry fails
    // although the first entry could have been chosen.
    if (c.expected.empty()) {
      EXPECT_FALSE(list);
      continue;
    }
    ASSERT_TRUE(list) << list.error();
    auto chosen = fabric::choose_loader(*list);
    if (c.expected == "!") {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().message(), "no stable Fabric loader");
    } else {
      // If no loader was chosen, value_or yields "?" and the check fails with a readable mismatch
      // instead of reading a missing value.
      EXPECT_EQ(chosen.value_or("?"), c.expected);
    }
  }

  struct QuiltCase {
    const char* name;
    // The match is case-sensitive, so "0.26.0-Beta.1" passes as stable, while "pre" is also caught
    // behind another word, as in "0.26.0-rc.pre.1".
    std::vector<std::string> versions;
    std::string expected;  // "!": no stable loader
  } quilt_cases[] = {
      {"beta and pre passed over", {"0.26.0-beta.1", "0.26.0-pre.2", "0.25.1", "0.25.0"}, "0.25.1"},
      {"capital Beta counts as stable", {"0.26.0-Beta.1", "0.25.0"}, "0.26.0-Beta.1"},
      {"pre inside the last piece", {"0.26.0-rc.pre.1", "0.24.0"}, "0.24.0"},
      {"only betas and pres", {"0.26.0-beta.1", "0.26.0-pre.2"}, "!"},
  };
  for (const auto& c : quilt_cases) {
    SCOPED_TRACE(c.name);
    json list = json::array();
    // Entries carry nothing but a version, so decoding must not ask for a stable flag here.
    for (const auto& v : c.versions) list.push_back({{"version", v}});
    auto entries = quilt::parse_loader_list(list.dump());
    ASSERT_TRUE(entries) << entries.error();
    auto chosen = quilt::choose_loader(*entries);
    if (c.expected == "!") {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().message(), "no stable Quilt loader");
    } else {
      EXPECT_EQ(chosen.value_or("?"), c.expected);
    }
  }
  // The version is the key a Quilt entry cannot do without.
  EXPECT_FALSE(quilt::parse_loader_list(R"([{"stable":true}])"));
}

// Decoding is strict about shape but tolerant of absence. "mainClass" must be present, even if
// null, while "libraries" and "arguments" may be missing. A present value of the wrong type, or a
// repeated key, rejects the whole profile.
TEST(MetaLoaderRecords, LaunchProfileDecoding) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::size_t libraries = 0;
    // Tells null arguments, which count as absent, from an empty object, which counts as present
    // with empty lists.
    bool has_arguments = false;
  } cases[] = {
      {"complete",
       R"({"id":"x","mainClass":"M","libraries":[{"name":"a:b:1","url":"https://m/","sha1":"ab"},{"name":"c:d:2","url":null,"sha1":null}],"arguments":{"game":["--a"],"jvm":[]}})",
       true, 2, true},
      {"null main class counts as present", R"({"mainClass":null})", true},
      {"without libraries", R"({"mainClass":"M"})", true},
      {"null arguments", R"({"mainClass":"M","arguments":null})", true},
      {"arguments without lists", R"({"mainClass":"M","arguments":{}})", true, 0, true},
      {"without mainClass", R"({"libraries":[]})", false},
      {"game list null", R"({"mainClass":"M","arguments":{"game":null}})", false},
      {"jvm not a list", R"({"mainClass":"M","arguments":{"jvm":"-Dx"}})", false},
      {"libraries null", R"({"mainClass":"M","libraries":null})", false},
      {"library without name", R"({"mainClass":"M","libraries":[{"url":"https://m/"}]})", false},
      {"library sha1 a number", R"({"mainClass":"M","libraries":[{"name":"a:b:1","sha1":5}]})", false},
      {"key twice", R"({"mainClass":"M","mainClass":"N"})", false},
      {"not JSON", "<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = fabric::parse_launch_profile(c.body);
    // Fatal on a mismatch, because the checks below read the decoded profile.
    ASSERT_EQ(p.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p->libraries.size(), c.libraries);
    EXPECT_EQ(p->arguments.has_value(), c.has_arguments);
  }
  auto p = fabric::parse_launch_profile(
      R"({"mainClass":"M","libraries":[{"name":"a:b:1","url":"https://m/","sha1":"ab"},{"name":"c:d:2"}]})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->libraries[0].url, "https://m/");
  EXPECT_EQ(p->libraries[0].sha1, "ab");
  // Missing keys stay unset rather than turning into empty strings, a difference that matters
  // because an empty base URL is used as given.
  EXPECT_FALSE(p->libraries[1].url);
  EXPECT_FALSE(p->libraries[1].sha1);
}

// One install against a fake metadata service and Maven repository on one loopback server.
struct MetaInstall {
  // Declared ahead of paths, which is initialised from it; members are built in declaration order.
  test::TempDir dir;
  test::FakeRepo repo;
  std::shared_ptr<net::HttpClient> client;
  net::Endpoints endpoints;
  Paths paths{dir / "data"};
  std::vector<Event> events;

  MetaInstall() {
    // Runs before the client is created, so a proxy set in the environment cannot come between the
    // client and the loopback server.
    test::clear_proxies();
    client = *net::HttpClient::create("MorvaLauncher/test");
    // Four prefixes on one server keep the services apart, so a request in the log shows which
    // service was asked.
    endpoints.fabric_meta = repo.url("/fabric-meta");
    endpoints.fabric_maven = repo.url("/fabric-maven");
    endpoints.quilt_meta = repo.url("/quilt-meta");
    endpoints.quilt_maven = repo.url("/quilt-maven/repository/release/");
  }
  ProgressFn progress() {
    // The callback captures this object, which must stay in place while an install runs. The stage
    // is copied into a string because a string_view does not own its text.
    return [this](std::string_view stage, std::uint64_t cur, std::uint64_t total) {
      events.emplace_back(std::string(stage), cur, total);
    };
  }
  Result<LoaderProfile> fabric(std::string_view mc) {
    // Cleared on every call, so a test can compare the complete event list of a single install.
    events.clear();
    return fabric::install_fabric(*client, endpoints, paths, mc, progress());
  }
  Result<LoaderProfile> quilt(std::string_view mc) {
    events.clear();
    return quilt::install_quilt(*client, endpoints, paths, mc, progress());
  }
  // A jar served at `target` and its library entry.
  json jar(const std::string& target, const std::string& name, std::optional<std::string> base, bool with_sha1) {
    // The body contains the library's name, so reading an installed file shows which library it
    // came from. The digest is taken from the same body and therefore matches what is served. The
    // target is not derived from the name: the caller must pass the one the coordinates lead to.
    std::string body = "jar " + name;
    repo.put(target, body);
    json lib = {{"name", name}};
    if (base) lib["url"] = *base;
    if (with_sha1) lib["sha1"] = crypto::sha1_hex(body);
    return lib;
  }
};

// Follows one profile through a first install, a reuse from disk and a rebuild after a jar is
// lost.
TEST(FabricInstall, InstallsInProfileOrderThenReusesItsProfile) {
  MetaInstall t;
  const std::string list = "/fabric-meta/v2/versions/loader";
  t.repo.put(list, R"([{"version":"0.17.0","stable":false},{"version":"0.16.9","stable":true}])");
  json libs = json::array();
  // The three libraries differ on purpose: a base with a trailing slash and a digest, no base and
  // no digest, and a foreign base without a slash plus a classifier.
  libs.push_back(t.jar("/fabric-maven/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
                       "net.fabricmc:fabric-loader:0.16.9", t.repo.url("/fabric-maven/"), true));
  libs.push_back(t.jar("/fabric-maven/org/ow2/asm/asm/9.6/asm-9.6.jar", "org.ow2.asm:asm:9.6", std::nullopt, false));
  libs.push_back(t.jar("/other/net/fabricmc/intermediary/1.20/intermediary-1.20-v2.jar",
                       "net.fabricmc:intermediary:1.20:v2", t.repo.url("/other"), true));
  // The first library finishes last.
  t.repo.hold("/fabric-maven/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
              "/other/net/fabricmc/intermediary/1.20/intermediary-1.20-v2.jar");
  // The main class is an object and the game arguments contain a rule object, so the decoding
  // leniency is exercised through a whole install.
  json profile = {{"id", "fabric-loader-0.16.9-1.20 x"},
                  {"mainClass", {{"client", "net.fabricmc.loader.impl.launch.knot.KnotClient"}, {"server", "S"}}},
                  {"libraries", libs},
                  {"arguments", {{"game", {"--a", {{"rules", json::array()}}, "--b"}}, {"jvm", {"-Dx=1"}}}}};
  // The space in the game version is percent-encoded in the request, and the fake matches the raw
  // target. The cache folder further down keeps the plain space.
  const std::string profile_path = "/fabric-meta/v2/versions/loader/1.20%20x/0.16.9/profile/json";
  t.repo.put(profile_path, profile.dump());

  // The first jar's answer waits for the third's, so the install needs both requests open at once;
  // fetching strictly one after another would not get past the first.
  auto p = t.fabric("1.20 x");
  ASSERT_TRUE(p) << p.error().message();
  const fs::path lib = t.paths.libraries();
  // The entries keep the profile's order, not the order in which downloads finish. Their keys drop
  // the version but keep the classifier: "net.fabricmc:intermediary:1.20:v2" becomes
  // "net.fabricmc:intermediary:v2".
  LoaderProfile expected{
      "0.16.9",
      "net.fabricmc.loader.impl.launch.knot.KnotClient",
      {{"net.fabricmc:fabric-loader", lib / "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
       {"org.ow2.asm:asm", lib / "org/ow2/asm/asm/9.6/asm-9.6.jar"},
       {"net.fabricmc:intermediary:v2", lib / "net/fabricmc/intermediary/1.20/intermediary-1.20-v2.jar"}},
      {"--a", "--b"},
      {"-Dx=1"},
      std::nullopt};
  EXPECT_EQ(*p, expected);
  EXPECT_EQ(test::read_file(lib / "org/ow2/asm/asm/9.6/asm-9.6.jar"), "jar org.ow2.asm:asm:9.6");
  // Library progress is not reported for every jar: with three libraries the reports come at 2 and
  // 3, and the first finished one stays silent.
  EXPECT_EQ(t.events, (std::vector<Event>{
                          {"fabric-meta", 0, 1}, {"fabric-meta", 1, 1}, {"fabric-libs", 2, 3}, {"fabric-libs", 3, 3}}));
  EXPECT_EQ(t.repo.hits(profile_path), 1);
  const fs::path cache = t.paths.root / "versions" / "1.20 x-fabric" / "fabric-version.json";
  // Reading the cache back must give the same profile that the install returned.
  auto stored = parse_loader_profile(test::read_file(cache));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, expected);
  // An unset override is written as an explicit null rather than left out.
  EXPECT_NE(test::read_file(cache).find("\"client_jar_override\": null"), std::string::npos);

  // Reused without a request; an unrelated file going away changes nothing.
  std::size_t requests = t.repo.requests().size();
  test::write_file(lib / "unrelated.jar", "x");
  fs::remove(lib / "unrelated.jar");
  auto again = t.fabric("1.20 x");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, expected);
  // Reuse reports a single ready event and no metadata or library stage.
  EXPECT_EQ(t.events, (std::vector<Event>{{"fabric-ready", 1, 1}}));
  EXPECT_EQ(t.repo.requests().size(), requests);

  // A missing jar makes the next install ask the service again.
  fs::remove(lib / "org/ow2/asm/asm/9.6/asm-9.6.jar");
  auto rebuilt = t.fabric("1.20 x");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(*rebuilt, expected);
  // One request from the first install and one from the rebuild; the reuse in between added none.
  EXPECT_EQ(t.repo.hits(list), 2);
  EXPECT_TRUE(fs::exists(lib / "org/ow2/asm/asm/9.6/asm-9.6.jar"));
}

// The stored profile says main class "M" and the server offers "K", so the returned main class
// reveals which of the two was used. A stored profile that cannot be decoded or that lists a
// missing library is replaced without an error.
TEST(FabricInstall, StoredProfileRules) {
  struct Case {
    const char* name;
    std::string stored;  // "@" stands for the library jar's path
    bool reused;
  } cases[] = {
      {"extra key",
       R"({"x":1,"loader_version":"0.1","main_class":"M","library_entries":[["a:b","@"]],"extra_game_args":[],"extra_jvm_args":[]})",
       true},
      {"override naming a missing file is not checked",
       R"({"loader_version":"0.1","main_class":"M","library_entries":[["a:b","@"]],"extra_game_args":[],"extra_jvm_args":[],"client_jar_override":"/nowhere.jar"})",
       true},
      {"without extra_jvm_args",
       R"({"loader_version":"0.1","main_class":"M","library_entries":[["a:b","@"]],"extra_game_args":[]})", false},
      {"library missing",
       R"({"loader_version":"0.1","main_class":"M","library_entries":[["a:b","@.gone"]],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MetaInstall t;
    t.repo.put("/fabric-meta/v2/versions/loader", R"([{"version":"0.16.9","stable":true}])");
    t.repo.put("/fabric-meta/v2/versions/loader/1.20.1/0.16.9/profile/json", R"({"mainClass":"K"})");
    fs::path jar = t.paths.libraries() / "a" / "b.jar";
    test::write_file(jar, "jar");
    std::string stored = c.stored;
    // Replaces the first "@" alone. "@.gone" turns into the jar's path with ".gone" appended, a
    // file that does not exist, and text without "@" stays as it is.
    if (auto at = stored.find('@'); at != std::string::npos) stored.replace(at, 1, jar.string());
    fs::path cache = t.paths.root / "versions" / "1.20.1-fabric" / "fabric-version.json";
    test::write_file(cache, stored);
    auto p = t.fabric("1.20.1");
    ASSERT_TRUE(p) << p.error().message();
    if (c.reused) {
      EXPECT_EQ(p->main_class, "M");
      EXPECT_TRUE(t.repo.requests().empty());
      // Reuse leaves the file untouched byte for byte, so even the unknown key survives.
      EXPECT_EQ(test::read_file(cache), stored);
    } else {
      EXPECT_EQ(p->main_class, "K");
      EXPECT_EQ(t.repo.hits("/fabric-meta/v2/versions/loader"), 1);
      auto rewritten = parse_loader_profile(test::read_file(cache));
      ASSERT_TRUE(rewritten);
      // The rebuilt profile must replace the unusable one, or the next install would have to ask
      // the service again.
      EXPECT_EQ(*rewritten, *p);
    }
  }
}

// Every failure must surface as an error and leave no cached profile, since a later install would
// take such a file as finished work. Metadata that arrives but cannot be decoded is reported as
// Http, like a refused request, while a bad loader choice or bad coordinates are reported as
// Other.
TEST(FabricInstall, FailuresEndTheInstallWithoutACache) {
  const std::string list = "/fabric-meta/v2/versions/loader";
  const std::string profile = "/fabric-meta/v2/versions/loader/1.20.1/0.16.9/profile/json";
  const std::string stable = R"([{"version":"0.16.9","stable":true}])";
  struct Case {
    const char* name;
    // The lambdas capture the strings above by reference, which holds because the cases are run
    // within this same function.
    std::function<void(MetaInstall&)> serve;
    ErrorKind kind;
    std::string message;  // empty: only the kind is checked
  } cases[] = {
      {"no stable loader", [&](MetaInstall& t) { t.repo.put(list, R"([{"version":"0.17","stable":false}])"); },
       ErrorKind::Other, "no stable Fabric loader"},
      {"loader list refused", [&](MetaInstall& t) { t.repo.put(list, "down", 503); }, ErrorKind::Http, ""},
      {"loader list entry without stable", [&](MetaInstall& t) { t.repo.put(list, R"([{"version":"0.16.9"}])"); },
       ErrorKind::Http, ""},
      {"profile without mainClass",
       [&](MetaInstall& t) {
         t.repo.put(list, stable);
         t.repo.put(profile, R"({"libraries":[]})");
       },
       ErrorKind::Http, ""},
      {"coordinates with two pieces",
       [&](MetaInstall& t) {
         t.repo.put(list, stable);
         // The valid library stands before the bad one, so a download begun while the list was
         // still being checked would show up in the request log.
         t.repo.put(profile,
                    json{{"mainClass", "M"},
                         {"libraries",
                          {t.jar("/fabric-maven/x/y/1/y-1.jar", "x:y:1", std::nullopt, false), {{"name", "a.b:c"}}}}}
                        .dump());
       },
       ErrorKind::Other, "bad maven coords: a.b:c"},
      {"coordinates leaving the libraries folder",
       [&](MetaInstall& t) {
         t.repo.put(list, stable);
         t.repo.put(profile, json{{"mainClass", "M"}, {"libraries", {{{"name", "a:..:1"}}}}}.dump());
       },
       ErrorKind::Other, "bad maven coords: a:..:1"},
      {"second of three downloads fails",
       [&](MetaInstall& t) {
         t.repo.put(list, stable);
         // The middle library has no route, so the fake answers it with 404 while its neighbours
         // are available.
         json libs = {t.jar("/fabric-maven/a/b/1/b-1.jar", "a:b:1", std::nullopt, true),
                      {{"name", "a:gone:1"}},
                      t.jar("/fabric-maven/a/c/1/c-1.jar", "a:c:1", std::nullopt, false)};
         t.repo.put(profile, json{{"mainClass", "M"}, {"libraries", libs}}.dump());
       },
       ErrorKind::Http, ""},
      {"library digest differs",
       [&](MetaInstall& t) {
         t.repo.put(list, stable);
         t.repo.put("/fabric-maven/a/b/1/b-1.jar", "tampered");
         // The digest belongs to "original" but the server sends "tampered", so the download
         // itself succeeds and the comparison must stop the install.
         json libs = {{{"name", "a:b:1"}, {"sha1", crypto::sha1_hex("original")}}};
         t.repo.put(profile, json{{"mainClass", "M"}, {"libraries", libs}}.dump());
       },
       ErrorKind::HashMismatch, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MetaInstall t;
    // Routes go in before the install starts; a target without one would answer 404 and change the
    // kind of failure.
    c.serve(t);
    auto p = t.fabric("1.20.1");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), c.kind) << p.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(p.error().message(), c.message);
    }
    EXPECT_FALSE(fs::exists(t.paths.root / "versions" / "1.20.1-fabric" / "fabric-version.json"));
    // Refused coordinates end the install before any download.
    if (c.kind == ErrorKind::Other) {
      for (const auto& r : t.repo.requests()) EXPECT_FALSE(r.starts_with("/fabric-maven/")) << r;
    }
  }
}

// Quilt's counterpart to the Fabric install test, with the unstable versions listed first and the
// jars fetched from the default release repository.
TEST(QuiltInstall, InstallsFromTheReleaseRepositoryAndReuses) {
  MetaInstall t;
  t.repo.put("/quilt-meta/v3/versions/loader",
             R"([{"version":"0.26.0-beta.1"},{"version":"0.26.0-pre.2"},{"version":"0.25.1"}])");
  json libs = json::array();
  for (std::string a : {"a", "b", "c", "d"})
    libs.push_back(t.jar("/quilt-maven/repository/release/org/quiltmc/" + a + "/1/" + a + "-1.jar",
                         "org.quiltmc:" + a + ":1", std::nullopt, a != "d"));
  // A present jar without a SHA-1 is used as it is.
  const fs::path present = t.paths.libraries() / "org/quiltmc/d/1/d-1.jar";
  // The content differs from what the server would send, so an unwanted download would be visible
  // in the file as well as in the hit count.
  test::write_file(present, "already here");
  // A null main class is accepted by the decoder and then replaced by Quilt's built-in default,
  // checked below.
  t.repo.put("/quilt-meta/v3/versions/loader/1.20.1/0.25.1/profile/json",
             json{{"mainClass", nullptr}, {"libraries", libs}}.dump());

  auto p = t.quilt("1.20.1");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->loader_version, "0.25.1");
  EXPECT_EQ(p->main_class, "org.quiltmc.loader.impl.launch.knot.KnotClient");
  ASSERT_EQ(p->library_entries.size(), 4u);
  EXPECT_EQ(p->library_entries[0].first, "org.quiltmc:a");
  EXPECT_EQ(p->library_entries[3].second, present);
  EXPECT_TRUE(p->extra_game_args.empty());
  EXPECT_TRUE(p->extra_jvm_args.empty());
  EXPECT_EQ(test::read_file(present), "already here");
  EXPECT_EQ(t.repo.hits("/quilt-maven/repository/release/org/quiltmc/d/1/d-1.jar"), 0);
  // The jar already on disk counts as finished too: the total is 4 although three jars are
  // downloaded.
  EXPECT_EQ(t.events, (std::vector<Event>{
                          {"quilt-meta", 0, 1}, {"quilt-meta", 1, 1}, {"quilt-libs", 2, 4}, {"quilt-libs", 4, 4}}));
  // The file name differs from Fabric's fabric-version.json, and the folder ends in -quilt, so
  // both loaders can be cached for one game version.
  const fs::path cache = t.paths.root / "versions" / "1.20.1-quilt" / "loader-profile.json";
  ASSERT_TRUE(fs::exists(cache));

  auto again = t.quilt("1.20.1");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *p);
  EXPECT_EQ(t.events, (std::vector<Event>{{"quilt-ready", 1, 1}}));
  // Still one request for the list after two installs, so the second was served from the cache.
  EXPECT_EQ(t.repo.hits("/quilt-meta/v3/versions/loader"), 1);
}

// Runs a failing and then a succeeding install on the same data folder, so the failure must leave
// nothing that disturbs the next attempt.
TEST(QuiltInstall, NoStableVersionAndNoLibraries) {
  MetaInstall t;
  t.repo.put("/quilt-meta/v3/versions/loader", R"([{"version":"0.26.0-beta.1"},{"version":"0.26.0-pre.2"}])");
  auto p = t.quilt("1.20.1");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "no stable Quilt loader");

  // Replaces the earlier answer for the same target.
  t.repo.put("/quilt-meta/v3/versions/loader", R"([{"version":"0.25.1"}])");
  t.repo.put("/quilt-meta/v3/versions/loader/1.20.1/0.25.1/profile/json", R"({"mainClass":"Q"})");
  p = t.quilt("1.20.1");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->library_entries.empty());
  // With no libraries there is no library stage, not even a 0 of 0 report.
  EXPECT_EQ(t.events, (std::vector<Event>{{"quilt-meta", 0, 1}, {"quilt-meta", 1, 1}}));
}

}  // namespace
}  // namespace morva::loader
