/*
 * Covers what happens before the launcher is usable: finding the data root from the environment,
 * creating its folders, loading the stored files into AppState and setting up the log filter. The
 * path and state tests work on temporary folders or on pure path values. The environment and the
 * loggers belong to the whole process, so the tests that change them put them back afterwards.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "core/paths.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "net/http.hpp"
#include "test_env.hpp"

namespace morva {
namespace {

// Sets or unsets environment variables for one scope.
class EnvGuard {
 public:
  // A null value unsets the variable, which is not the same as setting it to "". The old value has
  // to be saved before the change.
  void set(const char* k, const char* v) {
    remember(k);
    if (v)
      ::setenv(k, v, 1);
    else
      ::unsetenv(k);
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved_)
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
  }

 private:
  void remember(const char* k) {
    const char* old = std::getenv(k);
    // The value is copied because the pointer from getenv may no longer hold after setenv. nullopt
    // records that the variable was not set, so the destructor removes it instead of leaving it
    // empty.
    saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataRoot, ComesFromXdgOrHome) {
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"absolute xdg", "/data/x", "/home/u", "/data/x/MorvaLauncher"},
      {"relative xdg ignored", "x", "/home/u", "/home/u/.local/share/MorvaLauncher"},
      {"no xdg", nullptr, "/home/u", "/home/u/.local/share/MorvaLauncher"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each case ends with the environment restored and none
    // inherits the values of the one before.
    EnvGuard env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(Paths::from_env().root.string(), c.expected) << c.name;
  }
  EnvGuard env;
  env.set("XDG_DATA_HOME", nullptr);
  // With no XDG folder and an empty HOME, the path depends on the account that runs the test, so
  // only its form and last part are checked.
  env.set("HOME", "");
  auto root = Paths::from_env().root;
  EXPECT_TRUE(root.is_absolute()) << root;  // from the user database
  EXPECT_EQ(root.filename(), "MorvaLauncher");
}

TEST(DataRoot, DerivedPathsOnlyJoin) {
  // /r need not exist: these functions build names and must not create or look up anything.
  Paths p("/r");
  EXPECT_EQ(p.version_dir("1.21.4"), fs::path("/r/versions/1.21.4"));
  EXPECT_EQ(p.instance_dir("abc"), fs::path("/r/instances/abc"));
  EXPECT_EQ(p.assets_indexes(), fs::path("/r/assets/indexes"));
  EXPECT_EQ(p.assets_objects(), fs::path("/r/assets/objects"));
}

TEST(DataRoot, EnsureParentCreatesAndFailsOnFiles) {
  test::TempDir dir;
  auto file = dir / "a/b/c/file.json";
  ASSERT_TRUE(paths::ensure_parent(file));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(paths::ensure_parent(file));
  // The root is its own parent and already exists, so there is nothing to create and the call
  // succeeds.
  EXPECT_TRUE(paths::ensure_parent("/"));
  test::write_file(dir / "plain", "x");
  // `plain` is a file, so it cannot serve as the parent folder.
  auto r = paths::ensure_parent(dir / "plain/sub.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
}

TEST(StateInit, FreshRootCreatesFoldersOnly) {
  test::TempDir dir;
  auto root = dir / "MorvaLauncher";
  auto s = AppState::init(Paths(root), net::Endpoints::real());
  ASSERT_TRUE(s);
  for (const char* d : {"instances", "versions", "libraries", "assets/indexes", "assets/objects", "natives", "java"})
    EXPECT_TRUE(fs::is_directory(root / d)) << d;
  // The JSON files appear only once something is saved. Until then a missing file stands for empty
  // lists and default settings.
  for (const char* f : {"accounts.json", "instances.json", "settings.json"}) EXPECT_FALSE(fs::exists(root / f)) << f;
  EXPECT_TRUE((*s)->instances->lock()->instances.empty());
  EXPECT_TRUE((*s)->accounts->lock()->accounts.empty());
  EXPECT_EQ(*(*s)->settings->lock(), AppSettings{});
}

// The line runs between access and content. A path of the wrong kind stops start-up with an Io
// error, while a file that can be read but not parsed lets it go on.
TEST(StateInit, FailuresAndLenientFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool ok;
  } cases[] = {
      {"versions is a file", [](const fs::path& r) { test::write_file(r / "versions", "x"); }, false},
      {"accounts.json is a folder", [](const fs::path& r) { fs::create_directories(r / "accounts.json"); }, false},
      {"instances.json is a folder", [](const fs::path& r) { fs::create_directories(r / "instances.json"); }, false},
      {"empty accounts.json", [](const fs::path& r) { test::write_file(r / "accounts.json", ""); }, true},
      {"garbage instances.json", [](const fs::path& r) { test::write_file(r / "instances.json", "[[["); }, true},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto root = dir / "root";
    // The root has to exist first, because prepare puts its obstacle inside it.
    fs::create_directories(root);
    c.prepare(root);
    auto s = AppState::init(Paths(root), net::Endpoints::real());
    EXPECT_EQ(s.has_value(), c.ok) << c.name;
    if (!s) {
      EXPECT_EQ(s.error().kind(), ErrorKind::Io) << c.name;
    }
  }
}

// A filter is a comma-separated list of either a level or name=level. An empty entry, an unknown
// level or a missing side of the equals sign makes the whole text invalid, so "info,,debug" fails
// although both levels are known.
TEST(Logging, DirectiveValidation) {
  struct Case {
    const char* spec;
    bool ok;
  } cases[] = {{"info", true},        {"debug,morva_launcher_lib=trace", true}, {"warn,x=off", true},
               {"", false},           {"loud", false},                          {"x=", false},
               {"=info", false},      {"info,,debug", false}};
  for (const auto& c : cases) EXPECT_EQ(valid_log_directives(c.spec), c.ok) << c.spec;
}

TEST(Logging, ShellAndHttpSourcesAtInfoUnlessTheFilterSaysOtherwise) {
  // An invalid filter acts like none: own messages at debug, shell and http at info. A valid one
  // replaces these defaults, so "shell=debug" alone drops the launcher's own debug lines, and a
  // bare "debug" raises all three sources.
  struct Case {
    const char* name;
    std::optional<std::string> filter;  // MORVA_LOG
    bool own_debug, shell_debug, http_debug;
  } cases[] = {
      {"no filter", std::nullopt, true, false, false},
      {"invalid filter", "loud", true, false, false},
      {"shell=debug", "shell=debug", false, true, false},
      {"info,http=debug", "info,http=debug", false, false, true},
      {"debug", "debug", true, true, true},
  };
  for (const auto& c : cases) {
    test::EnvVar env("MORVA_LOG", c.filter);
    std::ostringstream out;
    init_logging(std::make_shared<spdlog::sinks::ostream_sink_st>(out));
    spdlog::debug("own debug");
    // The named loggers are looked up only after init_logging has run, since get returns null for
    // a name that is not registered.
    spdlog::get(kShellLog)->debug("bridge: list_instances answered (ok)");
    spdlog::get(kShellLog)->info("shell info");
    spdlog::get(net::kHttpLog)->debug("http debug");
    spdlog::get(net::kHttpLog)->info("http info");
    auto text = out.str();
    auto has = [&](std::string_view line) { return text.find(line) != std::string::npos; };
    // The pattern includes the level, the logger's name and the line end, so a message logged
    // under the wrong source does not count.
    EXPECT_EQ(has(" debug morva_launcher_lib: own debug\n"), c.own_debug) << c.name << "\n" << text;
    EXPECT_EQ(has(" debug shell: bridge: list_instances answered (ok)\n"), c.shell_debug) << c.name << "\n" << text;
    EXPECT_EQ(has(" debug http: http debug\n"), c.http_debug) << c.name << "\n" << text;
    EXPECT_TRUE(has(" info shell: shell info\n")) << c.name << "\n" << text;
    EXPECT_TRUE(has(" info http: http info\n")) << c.name << "\n" << text;
  }
  // The loggers were last given a sink that writes to a stream local to the loop, which is gone by
  // now. Setting up logging again keeps later tests from writing to it.
  init_logging();
}

}  // namespace
}  // namespace morva
