/*
 * Drives the launch command from request to game exit against loopback servers and a shell script
 * that stands in for Java. The fixture publishes two game versions, points the endpoints at its
 * servers and stores an account with an expired token; each test then creates instances, launches
 * them and inspects what was left behind. Evidence comes from three places: the files the script
 * writes, the events the recording application collects and the request counts of the servers. The
 * game runs as a separate process, so tests wait for its events before reading the script's files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "fake_ms.hpp"
#include "file_server.hpp"
#include "game_version.hpp"
#include "launch/running.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

using nlohmann::json;

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two strings, and empty
// text gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The publisher's metadata, library and asset servers, the sign-in services and the maker's server on loopback;
// a fake `java` first on PATH that records its arguments and working folder, prints to both streams and exits 3.
class LaunchPipeline : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FileServer files;
  test::FakeMs ms;
  test::EnvVar no_java_home{"JAVA_HOME", std::nullopt};
  std::unique_ptr<test::PathPrepend> path;
  std::shared_ptr<AppState> state;
  // Tests may swap in a new recorder between launches; the helpers below read whichever one is
  // current.
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();

  void SetUp() override {
    fs::create_directories(dir / "jvm");
    // The version query is answered on stderr, as a real Java does, and exits before the recording
    // part, so it leaves no cwd.txt or args.txt. The exec in the stay branch replaces the shell
    // with sleep, so a signal sent to the started process ends the sleeping one directly and
    // leaves no child behind.
    test::write_script(dir / "bin" / "java",
                       "#!/bin/sh\n"
                       "if [ \"$1\" = -version ]; then\n"
                       "  echo 'openjdk version \"21.0.2\" 2024-01-16' >&2; exit 0\n"
                       "fi\n"
                       "D='" +
                           dir.path().string() +
                           "'\n"
                           "pwd > \"$D/cwd.txt\"\n"
                           "printf '%s\\n' \"$@\" > \"$D/args.txt\"\n"
                           "if [ -f \"$D/stay\" ]; then exec sleep 60; fi\n"
                           "echo 'hello from the game'\n"
                           "echo 'warning: low fps' >&2\n"
                           "exit 3\n");
    path = std::make_unique<test::PathPrepend>(dir / "bin");

    std::vector<json> entries;
    for (std::string id : {"1.20.1", "1.21.4"}) {
      test::GameVersionSpec spec;
      spec.id = id;
      // The last entry is a conditional argument with an empty rule list. The end-to-end test
      // expects --demo to be absent from the command line.
      spec.game_args = {"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken",
                        "${auth_access_token}", "--gameDir", "${game_directory}", "--assetIndex",
                        "${assets_index_name}", json{{"rules", json::array()}, {"value", "--demo"}}};
      spec.library = "org.lwjgl:lwjgl:3.3.3";
      spec.library_path = "org/lwjgl/lwjgl.jar";
      spec.library_body = "library bytes";
      spec.client_body = "client jar bytes";
      spec.object_body = "sound bytes";
      auto v = test::game_version(files.url(""), spec);
      for (auto& [path, body] : v.files) files.put(path, body);
      entries.push_back(v.manifest_entry);
    }
    files.put(test::kVersionManifestPath, test::version_manifest(entries).dump());

    // Starts from the fake sign-in service's endpoints, then redirects the download addresses to
    // the file server; replacing the whole struct instead would lose the sign-in addresses.
    auto endpoints = ms.endpoints();
    endpoints.launcher_meta = files.url("");
    endpoints.assets = files.url("/assets");
    endpoints.maker_download_base = files.url("/maker");
    endpoints.jvm_root = dir / "jvm";
    // Loader services answer 404 here: a loader install fails at once and never leaves the machine.
    for (auto* e : {&endpoints.fabric_meta, &endpoints.fabric_maven, &endpoints.quilt_meta, &endpoints.quilt_maven,
                    &endpoints.forge_files, &endpoints.forge_maven, &endpoints.neoforge_api, &endpoints.neoforge_maven,
                    &endpoints.modrinth_api})
      *e = files.url("/no-loader-service");
    state = test::make_state(dir / "data", endpoints);

    // A signed-in account whose game token has run out.
    auto accounts = state->accounts->lock();
    // An expiry one second in the past makes the first launch renew the token. The stored value
    // old-token differs from the fake service's token, so a skipped renewal would show in the game
    // arguments.
    accounts->accounts.push_back(auth::Account{test::FakeMs::profile_uuid, "Steve", "old-token",
                                               timeutil::now() - std::chrono::seconds(1), "refresh-1"});
    accounts->active_uuid = test::FakeMs::profile_uuid;
    // Saved to disk as well as held in memory, because the end-to-end test later reloads the store
    // from its file. The lock guard lives until SetUp returns, and a failed ASSERT here makes
    // GoogleTest skip the test body.
    ASSERT_TRUE(accounts->save(state->paths));
  }

  // The loader is set by a second command, since the create request carries only a name and a
  // version. The returned id is what the other commands and the instance folder are keyed by.
  std::string create(const std::string& name, const std::string& version, const std::string& loader = "vanilla") {
    auto r = test::call(state, "create_instance", json{{"name", name}, {"versionId", version}});
    EXPECT_TRUE(r);
    std::string id = (*r)["id"];
    EXPECT_TRUE(test::call(state, "set_instance_loader", json{{"id", id}, {"loader", loader}}));
    return id;
  }

  // A null server leaves the key out of the request altogether instead of sending an explicit
  // null.
  Reply launch(const std::string& id, json server = nullptr) {
    json args = {{"instanceId", id}};
    if (!server.is_null()) args["server"] = server;
    return test::call(state, "launch_instance", args, app);
  }

  // The recorder holds ordered JSON; dumping and parsing it again gives plain json, whose objects
  // compare equal whatever their key order.
  std::vector<json> events(const std::string& name) {
    std::vector<json> out;
    for (auto& [e, p] : app->events())
      if (e == name) out.push_back(json::parse(p.dump()));
    return out;
  }

  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (auto& e : events("install:progress")) out.push_back(e["stage"]);
    return out;
  }

  // Waits for log lines as well as exits, because the last lines may arrive after the exit event.
  // The script prints one line to each stream, so n = 1 needs one exit and two log events. A game
  // that prints nothing would run into the 30 second deadline.
  void wait_for_exits(std::size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events("game:exit").size() < n || events("game:log").size() < 2 * n) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no game:exit";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The script overwrites args.txt on every start, so this gives the arguments of the latest game,
  // one per line.
  std::vector<std::string> game_args() { return split_lines(test::read_file(dir / "args.txt")); }
};

TEST_F(LaunchPipeline, VanillaLaunchEndToEnd) {
  std::string id = create("Survival", "1.20.1");
  // The temporary lock is released at the end of this statement, before the launch needs the
  // settings.
  state->settings->lock()->gc = GcKind::Zgc;

  auto r = launch(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  wait_for_exits(1);

  // The expired token was renewed once, before the game started, and stored.
  EXPECT_EQ(ms.requests_to(test::FakeMs::token).size(), 1u);
  auto stored = auth::AccountStore::load(state->paths);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accounts.at(0).mc_access_token, test::FakeMs::mc_token);

  // The list is compared whole, so a repeated, missing or reordered stage fails the test.
  EXPECT_EQ(stages(), (std::vector<std::string>{"manifest", "client", "libraries", "assets"}));
  for (auto& e : events("install:progress")) EXPECT_EQ(e["instance_id"], id);

  fs::path game_dir = state->paths.instance_dir(id);
  // canonical() resolves links in the temp path to match the folder the shell reports; pwd adds
  // the newline.
  EXPECT_EQ(test::read_file(dir / "cwd.txt"), fs::canonical(game_dir).string() + "\n");
  auto root = state->paths.root.string();
  // The full command line in order: heap limits, collector flags, library path, class path, main
  // class, then the game's own arguments. -XX:+ZGenerational fits the Java 21 that the script
  // claims to be. On the class path the library comes before the client jar, and the token is the
  // renewed one.
  std::vector<std::string> want = {"-Xms1024M",
                                   "-Xmx4096M",
                                   "-XX:+UnlockExperimentalVMOptions",
                                   "-XX:+UseZGC",
                                   "-XX:+ZGenerational",
                                   "-Djava.library.path=" + root + "/natives",
                                   "-cp",
                                   root + "/libraries/org/lwjgl/lwjgl.jar:" + root + "/versions/1.20.1/1.20.1.jar",
                                   "net.minecraft.client.main.Main",
                                   "--username",
                                   "Steve",
                                   "--uuid",
                                   test::FakeMs::profile_uuid,
                                   "--accessToken",
                                   test::FakeMs::mc_token,
                                   "--gameDir",
                                   game_dir.string(),
                                   "--assetIndex",
                                   "5"};
  EXPECT_EQ(game_args(), want);

  auto logs = events("game:log");
  // A set, because lines from the two streams can arrive in either order.
  std::set<std::string> seen;
  for (auto& l : logs) seen.insert(l["stream"].get<std::string>() + ":" + l["line"].get<std::string>());
  EXPECT_EQ(seen, (std::set<std::string>{"stdout:hello from the game", "stderr:warning: low fps"}));
  EXPECT_EQ(events("game:exit")[0], (json{{"instance_id", id}, {"code", 3}}));
  EXPECT_FALSE(launch::is_running(*state->running, id));

  // Reloaded from disk, so this proves that the play time was saved and not just changed in
  // memory.
  auto instances = InstanceStore::load(state->paths);
  ASSERT_TRUE(instances);
  EXPECT_TRUE(instances->get(id)->last_played.has_value());

  // The second launch finds everything in place: no renewal, version ready, no new downloads.
  int client_hits = files.hits("/client.jar");
  // A fresh recorder makes wait_for_exits(1) and stages() count only the second launch; with the
  // old one the wait would return at once on the first launch's events.
  app = std::make_shared<test::RecordingApp>();
  ASSERT_TRUE(launch(id, json{{"host", "10.0.0.5"}, {"port", 25565}}));
  wait_for_exits(1);
  EXPECT_EQ(stages(), std::vector<std::string>{"ready"});
  EXPECT_EQ(ms.requests_to(test::FakeMs::token).size(), 1u);
  EXPECT_EQ(files.hits("/client.jar"), client_hits);
  auto args = game_args();
  // The server address goes after the version's own arguments, so it is the last four entries.
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--server", "10.0.0.5", "--port", "25565"}));
}

TEST_F(LaunchPipeline, FailuresBeforeAnyWork) {
  std::string id = create("Survival", "1.20.1");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    json args;
    std::string error;
  } cases[] = {
      {"unknown instance", [] {}, json{{"instanceId", "nope"}}, "instance not found: nope"},
      {"server without port", [] {}, json{{"instanceId", id}, {"server", {{"host", "h"}}}},
       "invalid args `server` for command `launch_instance`: missing field `port`"},
      {"active account no longer stored", [&] { state->accounts->lock()->active_uuid = "someone-else"; },
       json{{"instanceId", id}}, "no account selected"},
      {"no active account", [&] { state->accounts->lock()->active_uuid.reset(); }, json{{"instanceId", id}},
       "no account selected"},
  };
  // The cases share one state and run in order. The account changes stay in place, so the two
  // cases that expect other errors must come before them.
  for (const auto& c : cases) {
    c.prepare();
    auto r = test::call(state, "launch_instance", c.args, app);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The stored token is expired, so an empty request list also shows that each refusal came before
  // any renewal.
  EXPECT_EQ(files.hits("/mc/game/version_manifest_v2.json"), 0);
  EXPECT_TRUE(ms.requests().empty());
  EXPECT_TRUE(app->events().empty());
}

TEST_F(LaunchPipeline, FabricAdjustmentsComeBeforeTheLoader) {
  files.put("/maker/morva-client.jar", "NEW CLIENT");
  std::string on_1214 = create("Fabric", "1.21.4", "fabric");
  std::string on_1201 = create("Older", "1.20.1", "fabric");
  // The first four names are the ones removed on 1.21.4. The rest are near misses: a capital
  // letter, no extension, a different extension and an unrelated jar. On 1.20.1 only the two
  // cosmetics names go.
  const std::vector<std::string> names = {"morva-cosmetics.jar", "morva-cosmetics.jar.disabled",
                                          "morva-client.jar",    "morva-client-1.2.jar.disabled",
                                          "Morva-client.jar",    "morva-client",
                                          "morva-client.zip",    "other.jar"};
  for (auto& inst : {on_1214, on_1201})
    for (auto& n : names) test::write_file(state->paths.instance_dir(inst) / "mods" / n, "x");

  // The loader install itself fails (its services are unreachable), after the adjustments.
  auto r = launch(on_1214);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("http: ")) << r.error();
  EXPECT_EQ(test::read_file(state->paths.root / "morva-client.jar"), "NEW CLIENT");
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(state->paths.instance_dir(on_1214) / "mods"))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Morva-client.jar", "morva-client", "morva-client.zip", "other.jar"}));

  // Without the maker's server the old client jar stays; another version gets no download and keeps its jars.
  files.put_status("/maker/morva-client.jar", 503);
  ASSERT_FALSE(launch(on_1214));
  EXPECT_EQ(test::read_file(state->paths.root / "morva-client.jar"), "NEW CLIENT");
  // Taken after the failed download, so the next comparison measures only the launch on 1.20.1.
  int maker_hits = files.hits("/maker/morva-client.jar");
  ASSERT_FALSE(launch(on_1201));
  EXPECT_EQ(files.hits("/maker/morva-client.jar"), maker_hits);
  left.clear();
  for (auto& e : fs::directory_iterator(state->paths.instance_dir(on_1201) / "mods"))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"morva-client.jar", "morva-client-1.2.jar.disabled", "Morva-client.jar",
                                         "morva-client", "morva-client.zip", "other.jar"}));
  EXPECT_TRUE(events("game:exit").empty());
}

TEST_F(LaunchPipeline, InstanceDeletedWhileInstallingStillStarts) {
  std::string id = create("Survival", "1.20.1");
  // The gate holds back the client jar, which stops the launch at a known point in the middle of
  // its install.
  files.put_gated("/client.jar", "client jar bytes");
  std::optional<Reply> result;
  std::thread launcher([&] { result = launch(id); });
  files.wait_for_gated_request();
  // No lock is held while the launch installs: the instance commands still answer.
  ASSERT_TRUE(test::call(state, "delete_instance", json{{"id", id}}));
  files.open_gate();
  // The join must come before result is read, since the launcher thread writes it without a lock.
  launcher.join();
  ASSERT_TRUE(*result) << result->error();
  wait_for_exits(1);
  auto stored = InstanceStore::load(state->paths);
  ASSERT_TRUE(stored);
  // Finishing the launch must not write the deleted instance back to the store, although the game
  // still runs in that instance's folder.
  EXPECT_TRUE(stored->instances.empty());
  EXPECT_EQ(test::read_file(dir / "cwd.txt"), fs::canonical(state->paths.instance_dir(id)).string() + "\n");
}

TEST_F(LaunchPipeline, FailedLastPlayedSaveStillTracksTheGame) {
  std::string id = create("Survival", "1.20.1");
  // With this file present the script sleeps instead of exiting, so the game is still alive when
  // is_running is checked.
  test::write_file(dir / "stay", "");
  // instances.json cannot be replaced: a non-empty folder stands in its place.
  fs::remove(state->paths.root / "instances.json");
  test::write_file(state->paths.root / "instances.json" / "blocker", "");

  auto r = launch(id);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  EXPECT_TRUE(launch::is_running(*state->running, id));
  // The time is set in memory even though writing it to disk failed.
  EXPECT_TRUE(state->instances->lock()->get(id)->last_played.has_value());

  ASSERT_TRUE(test::call(state, "stop_instance", json{{"instanceId", id}}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // wait_for_exits does not fit here: the sleeping game prints nothing, and that helper also waits
  // for two log lines.
  while (events("game:exit").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A process ended by a signal has no exit code, so the event carries null.
  EXPECT_EQ(events("game:exit")[0], (json{{"instance_id", id}, {"code", nullptr}}));
}

}  // namespace
}  // namespace morva
