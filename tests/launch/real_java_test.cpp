// Launches through the whole pipeline with a real Java: a tiny game class, compiled here, reports the collector
// that its JVM runs, for every combination of collector, Aikar set and fast start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "file_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "util/process.hpp"
#include "util/time.hpp"
#include "zip_builder.hpp"

namespace morva {
namespace {

using nlohmann::json;

// The Debian JDK that scripts/deps.sh installs.
const fs::path kJdk17 = "/usr/lib/jvm/java-17-openjdk-amd64";

// Prints a single line with a fixed prefix, which lets the test pick it out of whatever else the
// JVM logs.
constexpr std::string_view kGameSource = R"(import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;

public class Game {
  public static void main(String[] args) {
    StringBuilder names = new StringBuilder();
    for (GarbageCollectorMXBean b : ManagementFactory.getGarbageCollectorMXBeans()) {
      if (names.length() > 0) names.append(',');
      names.append(b.getName());
    }
    System.out.println("collectors=" + names);
  }
}
)";

// Compiles Game.java and packs Game.class into a jar.
std::string build_game_jar(const fs::path& work) {
  test::write_file(work / "src" / "Game.java", kGameSource);
  proc::SpawnOptions o;
  // Targets Java 8 class files, which the newer JDK 17 can run. The class goes to its own folder,
  // from where it is packed.
  o.argv = {(kJdk17 / "bin" / "javac").string(), "--release", "8", "-d", (work / "classes").string(),
            (work / "src" / "Game.java").string()};
  auto out = proc::run_capture(o, std::chrono::seconds(60));
  // An empty string stands for failure, whether javac could not be run, timed out or rejected the
  // source; the caller checks for it.
  if (!out || !out->status.success()) return {};
  return test::make_zip({{"Game.class", test::read_file(work / "classes" / "Game.class")}});
}

// Returns a copy, because the pointer from getenv may stop being valid once the variable is
// changed. An unset variable gives nullopt, which differs from one set to an empty string.
std::optional<std::string> env_value(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

TEST(RealJava, EverySettingStartsTheGame) {
  ASSERT_TRUE(fs::exists(kJdk17 / "bin" / "javac")) << "the JDK 17 of scripts/deps.sh is missing";
  test::TempDir dir;
  std::string jar = build_game_jar(dir.path());
  ASSERT_FALSE(jar.empty()) << "javac failed";

  // Only the JDK 17 is offered: no JAVA_HOME, no `java` on PATH.
  auto old_home = env_value("JAVA_HOME");
  auto old_path = env_value("PATH");
  ::unsetenv("JAVA_HOME");
  ::setenv("PATH", "/nonexistent", 1);
  fs::create_directories(dir / "jvm");
  // The link makes the installed JDK appear under the test's own JVM folder, which jvm_root names
  // below.
  fs::create_directory_symlink(kJdk17, dir / "jvm" / "jdk-17");

  test::FileServer files;
  std::string index = json{{"objects", json::object()}}.dump();
  files.put("/client.jar", jar);
  files.put("/indexes/1.json", index);
  // The hashes and sizes of the client jar and the asset index are computed from the very bytes
  // served. Empty library and object lists leave the small game jar as the only code to fetch.
  json version = {{"id", "1.20.4"},
                  {"mainClass", "Game"},
                  {"arguments", {{"game", {"--username", "${auth_player_name}"}}}},
                  {"downloads",
                   {{"client", {{"url", files.url("/client.jar")}, {"sha1", crypto::sha1_hex(jar)}, {"size", jar.size()}}}}},
                  {"libraries", json::array()},
                  {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
                  {"assetIndex",
                   {{"id", "1"},
                    {"sha1", crypto::sha1_hex(index)},
                    {"size", index.size()},
                    {"totalSize", 0},
                    {"url", files.url("/indexes/1.json")}}},
                  {"type", "release"}};
  files.put("/v/1.20.4.json", version.dump());
  json manifest = {{"latest", {{"release", "1.20.4"}, {"snapshot", "1.20.4"}}},
                   {"versions", {{{"id", "1.20.4"}, {"type", "release"}, {"url", files.url("/v/1.20.4.json")}, {"sha1", "0"}}}}};
  files.put("/mc/game/version_manifest_v2.json", manifest.dump());

  // Only the three download addresses are replaced. The instance keeps its default loader and the
  // token below is valid for another hour, so the launch has no cause to contact a loader service
  // or renew the sign-in.
  auto endpoints = net::Endpoints::real();
  for (auto* e : {&endpoints.launcher_meta, &endpoints.assets, &endpoints.maker_download_base})
    *e = files.url("");
  endpoints.jvm_root = dir / "jvm";
  auto state = test::make_state(dir / "data", endpoints);
  {
    auto accounts = state->accounts->lock();
    accounts->accounts.push_back(auth::Account{"01234567-89ab-cdef-0123-456789abcdef", "Steve", "token",
                                               timeutil::now() + std::chrono::hours(1), "refresh"});
    accounts->active_uuid = "01234567-89ab-cdef-0123-456789abcdef";
  }
  auto created = test::call(state, "create_instance", json{{"name", "Real"}, {"versionId", "1.20.4"}});
  ASSERT_TRUE(created) << created.error();
  std::string id = (*created)["id"];
  // A small heap keeps the JVMs light, as one is started for every case.
  ASSERT_TRUE(test::call(state, "update_instance_ram", json{{"id", id}, {"minRamMb", 256}, {"maxRamMb", 512}}));

  struct Case {
    GcKind gc;
    bool aikar;
    bool fast_start;
    std::string_view collector;  // a part of the name of the JVM's first collector bean
  };
  std::vector<Case> cases;
  // Two Aikar values, two fast start values and three collectors give 12 cases. The Aikar set
  // brings its own collector, so with it G1 is expected whatever the setting says: Zgc with aikar
  // true must still report G1.
  for (bool aikar : {false, true})
    for (bool fast : {false, true}) {
      cases.push_back({GcKind::G1, aikar, fast, "G1"});
      cases.push_back({GcKind::Zgc, aikar, fast, aikar ? "G1" : "ZGC"});
      cases.push_back({GcKind::Parallel, aikar, fast, aikar ? "G1" : "PS"});
    }

  for (const auto& c : cases) {
    std::string name = fmt::format("gc {} aikar {} fast start {}", static_cast<int>(c.gc), c.aikar, c.fast_start);
    {
      // The inner scope releases the settings before the launch command runs.
      auto settings = state->settings->lock();
      settings->gc = c.gc;
      settings->aikar_flags = c.aikar;
      settings->fast_start = c.fast_start;
    }
    // A new recorder for each case, so the exit or collector line of an earlier game cannot be
    // taken for this one's.
    auto app = std::make_shared<test::RecordingApp>();
    auto r = test::call(state, "launch_instance", json{{"instanceId", id}}, app);
    ASSERT_TRUE(r) << name << ": " << r.error();

    std::optional<json> exit;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Leaves the loop on the exit event or after 60 seconds; the ASSERT below tells the two apart.
    while (!exit && std::chrono::steady_clock::now() < deadline) {
      for (auto& [e, p] : app->events())
        if (e == "game:exit") exit = json::parse(p.dump());
      if (!exit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(exit) << name << ": the game did not end";
    std::string out;
    std::string collectors;
    // the log readers may deliver their last lines just after the exit event
    for (int i = 0; i < 100 && collectors.empty(); ++i) {
      // Each pass reads all events from the start, so the text is cleared to avoid repeated lines.
      // With 100 passes of 20 ms the wait lasts about two seconds at most.
      out.clear();
      for (auto& [e, p] : app->events())
        if (e == "game:log") {
          std::string line = p["line"];
          out += line + "\n";
          // The prefix is 11 characters long, so "collectors=G1 Young Generation,G1 Old
          // Generation" leaves the comma-separated bean names.
          if (line.starts_with("collectors=")) collectors = line.substr(11);
        }
      if (collectors.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A JVM that rejects a flag exits with a nonzero code before main runs, so this catches option
    // sets that do not work together. The captured output is added to show the JVM's own message.
    EXPECT_EQ((*exit)["code"], 0) << name << ":\n" << out;
    EXPECT_NE(collectors.find(c.collector), std::string::npos) << name << ": collectors " << collectors << "\n" << out;
  }

  // A variable that was unset before the test stays unset.
  if (old_home) ::setenv("JAVA_HOME", old_home->c_str(), 1);
  if (old_path) ::setenv("PATH", old_path->c_str(), 1);
}

}  // namespace
}  // namespace morva
