/*
 * Tests Java discovery and the runtime download without a real Java: small shell scripts print
 * canned version texts, and a loopback server hands out the runtime list, the manifest and the
 * files. The tests climb from parsing the version text, through probing one program and choosing
 * among several, to ensure_java and ensure_mojang_jre. RuntimeTest hides the machine's own Java
 * first, since an installed one that qualifies would end the search before any download. A
 * download case must publish the list and the manifest before the call; afterwards the recorded
 * events and the server's hit counts show how much work was done.
 */
#include "java/java.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <tuple>

#include "file_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva::java {
namespace {

using Events = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

// A fake `java` that prints `line` on standard error (or standard output) for -version.
std::string java_script(const std::string& line, bool to_stdout = false) {
  // Both lines go to the same stream, so a probe that reads only the other one finds nothing. The
  // text sits in single quotes for the shell, which lets the double quotes around a version
  // through, but a single quote in it would end the string early.
  return fmt::format("#!/bin/sh\necho '{}'{}\necho 'OpenJDK Runtime Environment (build x)'{}\n", line,
                     to_stdout ? "" : " >&2", to_stdout ? "" : " >&2");
}

std::string openjdk(const std::string& version) { return fmt::format("openjdk version \"{}\" 2024-01-16", version); }

TEST(JavaVersionText, MajorTable) {
  // The first line containing "version" decides, even when it has no quote and a later line has.
  // The number after the quote is the major, except that 1.8 means 8, so a bare 1 gives nothing.
  // It must be a whole number that fits 32 bits: "22-ea" fails, and 4294967296 is one past the
  // largest value.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> major;
  } cases[] = {
      {"21.0.2", openjdk("21.0.2") + "\nOpenJDK Runtime", 21},
      {"1.8.0_392", "java version \"1.8.0_392\"\nJava(TM) SE", 8},
      {"17", openjdk("17"), 17},
      {"22-ea", openjdk("22-ea"), std::nullopt},
      {"plus sign", openjdk("+11.0.1"), 11},
      {"carriage returns", "Picked up _JAVA_OPTIONS\r\n" + openjdk("21.0.1") + "\r\n", 21},
      {"first version line has no quote", "version unknown\n" + openjdk("21"), std::nullopt},
      {"no version line", "Error: could not find libjava.so\n", std::nullopt},
      {"bare 1", openjdk("1"), std::nullopt},
      {"too large", openjdk("4294967296"), std::nullopt},
      {"unterminated quote", "openjdk version \"19.0.1", 19},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(major_from_version_output(c.text), c.major) << c.name;
}

struct JavaTest : ::testing::Test {
  test::TempDir dir;
  // Follows the layout of a Java home, name/bin/java, so going up two levels from the result gives
  // a value fit for JAVA_HOME.
  fs::path fake(const std::string& name, const std::string& script) {
    fs::path p = dir / name / "bin" / "java";
    test::write_script(p, script);
    return p;
  }
};

TEST_F(JavaTest, ProbeReadsBothStreamsAndIsBoundedInTime) {
  // The exit status doesn't matter as long as a version was printed: the script that ends with 3
  // still counts as 11. In the hanging case exec turns the shell itself into sleep, so no second
  // process is left holding the output pipes once the probe gives up after 1500 ms.
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::uint32_t> major;
  } cases[] = {
      {"stderr 21", java_script(openjdk("21.0.2")), 21},
      {"stdout only", java_script(openjdk("17.0.15"), true), 17},
      {"java 8", java_script("java version \"1.8.0_392\""), 8},
      {"early access", java_script(openjdk("22-ea")), std::nullopt},
      {"fails but prints", "#!/bin/sh\necho 'openjdk version \"11.0.2\"' >&2\nexit 3\n", 11},
      {"hangs", "#!/bin/sh\nexec sleep 60\n", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path java = fake(c.name, c.script);
    EXPECT_EQ(probe(java, std::chrono::milliseconds(1500)), c.major) << c.name;
  }
  // A program that can't be started gives no version, just like one that prints nothing useful.
  EXPECT_EQ(probe(dir / "missing" / "java"), std::nullopt);
}

TEST_F(JavaTest, FindCompatibleChoosesTheSmallestSufficientMajor) {
  // JAVA_HOME is 21, PATH's java is 17, the JVM folder holds one 21 and one broken entry.
  fs::path home = fake("home", java_script(openjdk("21.0.2"))).parent_path().parent_path();
  fs::path path_dir = dir / "pathbin";
  test::write_script(path_dir / "java", java_script(openjdk("17.0.15")));
  fs::path jvm = dir / "jvm";
  test::write_script(jvm / "zulu-21" / "bin" / "java", java_script(openjdk("21.0.1")));
  // Has no bin/java below it, so the scan must pass over it and still find zulu-21.
  fs::create_directories(jvm / "empty-entry");
  test::PathPrepend on_path(path_dir);
  test::EnvVar java_home("JAVA_HOME", home.string());

  // The Java from PATH is reported as the bare name "java", not as its full path. For 8 both 17
  // and 21 would do and 17 is the smaller; for 21 two candidates tie and the one from JAVA_HOME
  // comes first. The 0 in the last row is never compared.
  struct Case {
    const char* name;
    std::uint32_t required;
    std::optional<fs::path> path;
    std::uint32_t major;
  } cases[] = {
      {"17 wanted: PATH's 17", 17, fs::path("java"), 17},
      {"21 wanted: JAVA_HOME before the JVM folder", 21, home / "bin" / "java", 21},
      {"8 wanted: still the smallest", 8, fs::path("java"), 17},
      {"22 wanted: none", 22, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto found = find_compatible(c.required, jvm);
    // Checks both sides at once, so past the next line found and c.path are both known to hold a
    // value.
    ASSERT_EQ(found.has_value(), c.path.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->path, *c.path) << c.name;
    EXPECT_EQ(found->major, c.major) << c.name;
  }
}

TEST_F(JavaTest, FindCompatibleIgnoresRelativeJavaHomeAndMissingFolder) {
  fs::path path_dir = dir / "pathbin";
  test::write_script(path_dir / "java", java_script(openjdk("11.0.2")));
  test::PathPrepend on_path(path_dir);
  // A relative JAVA_HOME would name <cwd>/rel/bin/java: it must not be run.
  struct CwdGuard {
    // Read when the guard is built, which has to happen before the folder is changed below.
    fs::path old = fs::current_path();
    // Runs on an early return from an ASSERT too, and before the fixture's dir is destroyed, so
    // the process has left the temporary folder by the time that goes away.
    ~CwdGuard() { fs::current_path(old); }
  } guard;
  fs::current_path(dir.path());
  // Version 25 would satisfy the request for 21 below, so an empty result there shows that this
  // script was not used.
  test::write_script(dir / "rel" / "bin" / "java", java_script(openjdk("25")));
  // An empty value is no absolute path either and has to be ignored in the same way.
  for (const char* value : {"rel", ""}) {
    test::EnvVar java_home("JAVA_HOME", std::string(value));
    EXPECT_FALSE(find_compatible(21, dir / "no-such-jvm").has_value()) << value;
    auto eleven = find_compatible(11, dir / "no-such-jvm");
    ASSERT_TRUE(eleven.has_value()) << value;
    EXPECT_EQ(eleven->path, fs::path("java"));
  }
}

// The publisher's runtime list and a component manifest on loopback.
struct RuntimeTest : JavaTest {
  // No installed Java qualifies unless a test adds one.
  fs::path no_java = fake("no-java", "#!/bin/sh\nexit 1\n").parent_path();
  // Members are built in the order they are declared, so the failing script exists before PATH
  // leads to it. Standing first in PATH, it shadows the machine's own java.
  test::PathPrepend on_path{no_java};
  test::EnvVar java_home{"JAVA_HOME", std::nullopt};
  test::FileServer server;
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create("MorvaLauncher/test");
  net::Endpoints endpoints;
  Paths paths{dir.path() / "data"};
  Events events;

  RuntimeTest() {
    // Proxy settings from the surrounding environment could send the loopback requests elsewhere.
    // The variables stay unset for the rest of the process.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      ::unsetenv(v);
    endpoints.launcher_meta = server.url("/meta");
    // Names a folder that doesn't exist, which keeps Javas installed on this machine out of the
    // search.
    endpoints.jvm_root = dir / "no-jvm";
  }
  // Static so that the lambdas in FailureTable can call it without capturing the fixture.
  static std::string list_path() { return "/meta" + std::string(kRuntimeListPath); }
  void publish_list(const std::string& component) {
    // The nested braces make an array with one object under the component's name, and that
    // object's manifest entry carries the URL of the second request.
    nlohmann::json list = {
        {"linux", {{component, {{{"manifest", {{"url", server.url("/rt/manifest.json")}, {"sha1", "x"}}}}}}}},
        {"mac-os", nlohmann::json::object()}};
    server.put(list_path(), list.dump());
  }
  void publish_manifest(const nlohmann::json& files) {
    server.put("/rt/manifest.json", nlohmann::json{{"files", files}}.dump());
  }
  // Publishes the body and describes it in one step. Hash and size come from the same bytes, so
  // the entry passes verification; a case that wants a mismatch has to build its own entry.
  nlohmann::json file_entry(const std::string& route, const std::string& body, bool executable) {
    server.put(route, body);
    return {{"type", "file"},
            {"executable", executable},
            {"downloads",
             {{"raw", {{"url", server.url(route)}, {"sha1", crypto::sha1_hex(body)}, {"size", body.size()}}}}}};
  }
  ProgressFn recorder() {
    // Copies the stage name, because a string_view need not stay valid after the callback returns.
    // The callback holds this, so it must not outlive the fixture.
    return [this](std::string_view s, std::uint64_t c, std::uint64_t t) { events.emplace_back(std::string(s), c, t); };
  }
};

TEST_F(RuntimeTest, DownloadsTheComponentWithBitsLinksAndProgress) {
  publish_list("java-runtime-delta");
  nlohmann::json files = nlohmann::json::object();
  files["bin"] = {{"type", "directory"}};
  files["bin/java"] = file_entry("/rt/java", java_script(openjdk("21.0.3")), true);
  files["lib/readme.txt"] = file_entry("/rt/readme", "plain file", false);
  // Link targets are resolved from the folder of the link, here lib, so this one means
  // lib/readme.txt.
  files["lib/link-inside"] = {{"type", "link"}, {"target", "readme.txt"}};
  files["lib/link-up"] = {{"type", "link"}, {"target", "../bin/java"}};
  // The first ".." only reaches the top of the runtime; the other three leave it.
  files["lib/link-out"] = {{"type", "link"}, {"target", "../../../../outside"}};
  files["lib/link-abs"] = {{"type", "link"}, {"target", "/etc/passwd"}};
  files["lib/no-target"] = {{"type", "link"}};
  // An unknown type, like a missing one below, is passed over without failing the download.
  files["lib/odd"] = {{"type", "socket"}};
  files["lib/untyped"] = nlohmann::json::object();
  for (int i = 0; i < 10; ++i) files[fmt::format("legal/d{}", i)] = {{"type", "directory"}};  // 20 entries in all
  publish_manifest(files);
  // A file already in place where a link goes: the link replaces it.
  fs::path rt = paths.java() / "java-runtime-delta";
  test::write_file(rt / "lib" / "link-inside", "old file");

  auto r = ensure_java(*client, endpoints, paths, "java-runtime-delta", 21, recorder());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->path, rt / "bin" / "java");
  EXPECT_EQ(r->major, 21u);
  // Progress is reported at every eighth entry and at the end: 8, 16, then 20. The five entries
  // that leave nothing on disk are counted as well, otherwise the total would be 15.
  EXPECT_EQ(
      events,
      (Events{{"java-manifest", 0, 1}, {"java-manifest", 1, 1}, {"java", 8, 20}, {"java", 16, 20}, {"java", 20, 20}}));
  struct stat st {};
  ASSERT_EQ(::stat((rt / "bin" / "java").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((rt / "lib" / "readme.txt").c_str(), &st), 0);
  // Only the execute bits are checked here, since the other bits may depend on the umask.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_TRUE(fs::is_symlink(rt / "lib" / "link-inside"));
  EXPECT_EQ(test::read_file(rt / "lib" / "link-inside"), "plain file");
  EXPECT_TRUE(fs::is_symlink(rt / "lib" / "link-up"));
  // symlink_status looks at the link itself. A plain exists would follow it and miss a link whose
  // target is absent.
  for (const char* name : {"link-out", "link-abs", "no-target", "odd", "untyped"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(rt / "lib" / name))) << name;

  // The runtime answers now: the next call neither downloads nor reports.
  events.clear();
  int list_hits = server.hits(list_path());
  // Goes straight to the runtime step, so the silence comes from the folder filled above and not
  // from an installed Java.
  auto again = ensure_mojang_jre(*client, endpoints, paths, "java-runtime-delta", recorder());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.hits(list_path()), list_hits);
}

TEST_F(RuntimeTest, LinkRedirectedByALaterLinkIsDropped) {
  publish_list("c");
  nlohmann::json files = nlohmann::json::object();
  // JSON object keys are kept sorted, so a is handled before z. Once z points to its own folder,
  // "z/.." means the parent of that folder, and a link that was already accepted has changed its
  // meaning.
  files["a"] = {{"type", "link"}, {"target", "z/.."}};  // harmless while z does not exist
  files["z"] = {{"type", "link"}, {"target", "."}};     // turns a into the folder above the runtime
  publish_manifest(files);
  auto r = ensure_mojang_jre(*client, endpoints, paths, "c", {});
  // A dropped link is no error: the call still succeeds.
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths.java() / "c" / "a")));
  EXPECT_EQ(r->major, 21u);  // no bin/java: the probe gives nothing
}

TEST_F(RuntimeTest, NothingIsWrittenThroughALinkTurnedOutward) {
  // "a" points to "a-/..", harmless until "a-" (sorted between "a" and "a/...") makes it the folder above.
  struct Case {
    const char* name;
    std::string component;
    nlohmann::json entry;  // at "a/x"
    bool fails;
  } cases[] = {
      {"file", "c1", file_entry("/rt/x", "escaped", false), true},
      {"directory", "c2", {{"type", "directory"}}, true},
      {"link", "c3", {{"type", "link"}, {"target", "c3/bin"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish_list(c.component);
    nlohmann::json files = nlohmann::json::object();
    files["a"] = {{"type", "link"}, {"target", "a-/.."}};
    files["a-"] = {{"type", "link"}, {"target", "."}};
    files["a/x"] = c.entry;
    publish_manifest(files);
    auto r = ensure_mojang_jre(*client, endpoints, paths, c.component, {});
    EXPECT_EQ(r.has_value(), !c.fails);
    if (!r) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Other);
      EXPECT_NE(r.error().message().find("a/x"), std::string::npos) << r.error().message();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(paths.java() / "x")));
    // The place is checked before the request, so the body isn't even fetched.
    EXPECT_EQ(server.hits("/rt/x"), 0);
  }
}

TEST_F(RuntimeTest, InstalledJavaOrPresentRuntimeNeedsNoNetwork) {
  fs::path jvm = dir / "jvm";
  test::write_script(jvm / "temurin-21" / "bin" / "java", java_script(openjdk("21.0.5")));
  endpoints.jvm_root = jvm;
  auto installed = ensure_java(*client, endpoints, paths, "java-runtime-delta", 21, recorder());
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->path, jvm / "temurin-21" / "bin" / "java");

  // Nothing installed qualifies for 25: the present runtime folder answering 17 is used without a download.
  test::write_script(paths.java() / "java-runtime-gamma" / "bin" / "java", java_script(openjdk("17.0.9")));
  // The required version only filters installed Javas. A runtime already in the component's folder
  // is accepted with whatever version it reports, here 17 although 25 was asked for.
  auto present = ensure_java(*client, endpoints, paths, "java-runtime-gamma", 25, recorder());
  ASSERT_TRUE(present.has_value()) << present.error().message();
  EXPECT_EQ(present->major, 17u);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.hits(list_path()), 0);
}

TEST_F(RuntimeTest, FailureTable) {
  // Wraps a raw download object into a full file entry, so a case spells out only the fields it is
  // about.
  auto raw = [](nlohmann::json r) { return nlohmann::json{{"type", "file"}, {"downloads", {{"raw", std::move(r)}}}}; };
  struct Case {
    const char* name;
    std::string component;
    // Publishes what the case needs. It gets the fixture as an argument because the table is built
    // before the loop that resets the server.
    std::function<void(RuntimeTest&)> setup;
    ErrorKind kind;
    std::string message;  // exact, or a part when it begins with "~"
  };
  const Case cases[] = {
      {"no runtime list", "java-runtime-delta", [](RuntimeTest&) {}, ErrorKind::Http, "~404"},
      {"list not JSON", "java-runtime-delta", [](RuntimeTest& t) { t.server.put(list_path(), "<html>"); },
       ErrorKind::Http, "~error decoding"},
      {"component missing", "java-runtime-delta", [](RuntimeTest& t) { t.publish_list("java-runtime-gamma"); },
       ErrorKind::Other, "no Mojang JRE for component=java-runtime-delta platform=linux"},
      {"manifest without files", "c",
       [](RuntimeTest& t) {
         t.publish_list("c");
         // Here files is present but is an array; it is reported in the same words as a missing
         // one.
         t.server.put("/rt/manifest.json", R"({"files":[]})");
       },
       ErrorKind::Other, "Mojang JRE manifest missing files"},
      {"file without downloads", "c",
       [](RuntimeTest& t) {
         t.publish_list("c");
         t.publish_manifest({{"bin/java", {{"type", "file"}}}});
       },
       ErrorKind::Other, "no downloads for bin/java"},
      {"file without raw", "c",
       [](RuntimeTest& t) {
         t.publish_list("c");
         t.publish_manifest({{"bin/java", {{"type", "file"}, {"downloads", {{"lzma", {}}}}}}});
       },
       ErrorKind::Other, "no raw download for bin/java"},
      {"raw without url", "c",
       [&](RuntimeTest& t) {
         t.publish_list("c");
         t.publish_manifest({{"x", raw({{"sha1", "s"}})}});
       },
       ErrorKind::Other, "no url for x"},
      {"raw with numeric sha1", "c",
       [&](RuntimeTest& t) {
         t.publish_list("c");
         // A sha1 of the wrong type counts as absent.
         t.publish_manifest({{"x", raw({{"url", "u"}, {"sha1", 5}})}});
       },
       ErrorKind::Other, "no sha1 for x"},
      {"file of the wrong hash", "c",
       [&](RuntimeTest& t) {
         t.publish_list("c");
         t.server.put("/rt/x", "body");
         // The served bytes are "body" but the hash belongs to "other", so the download works and
         // the verification fails.
         t.publish_manifest({{"x", raw({{"url", t.server.url("/rt/x")}, {"sha1", crypto::sha1_hex("other")}})}});
       },
       ErrorKind::HashMismatch, "~/c/x"},
      {"path climbs out", "c",
       [](RuntimeTest& t) {
         t.publish_list("c");
         t.publish_manifest({{"../../evil", {{"type", "directory"}}}});
       },
       ErrorKind::Other, "~../../evil"},
      {"component climbs out", "../c", [](RuntimeTest&) {}, ErrorKind::Other, "~../c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeTest& t = *this;
    // Both routes go back to 404, so nothing published by an earlier case helps a later one. The
    // last case publishes nothing and still expects Other instead of Http, which shows that the
    // component name is refused before the list is requested.
    server.put_status(list_path(), 404);
    server.put_status("/rt/manifest.json", 404);
    c.setup(t);
    // A data folder of its own keeps files left by one case from satisfying the next.
    Paths p{dir.path() / ("data-" + std::string(c.name))};
    auto r = ensure_mojang_jre(*client, endpoints, p, c.component, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    if (c.message.starts_with("~"))
      EXPECT_NE(r.error().message().find(c.message.substr(1)), std::string::npos) << r.error().message();
    else
      EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_FALSE(fs::exists(dir / "evil"));
  EXPECT_FALSE(fs::exists(dir / "c"));
}

}  // namespace
}  // namespace morva::java
