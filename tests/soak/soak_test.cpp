// Thousands of mixed commands fired at once through the dispatcher: nothing hangs, nothing fails inside,
// and afterwards every store file reads back to exactly the state held in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "core/settings.hpp"
#include "file_server.hpp"
#include "instance/instance.hpp"
#include "mods/mods.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "zip_builder.hpp"

namespace morva {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each client waits for its answer before it sends again, so at most eight commands are open at a
// time, 8 * 300 = 2400 in all.
constexpr int kClients = 8;
constexpr int kCallsPerClient = 300;
constexpr auto kAnswerLimit = 120s;  // one command; far above any honest answer, so a miss is a hang

// Shared by all client threads. The counters are atomic because `hung` is raised without the
// mutex; the mutex guards the map and the error list.
struct Outcome {
  std::atomic<int> ok{0}, refused{0}, internal{0}, hung{0};
  std::mutex mutex;
  std::map<std::string, int> per_command;
  std::vector<std::string> internal_errors;
};

class Soak : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FileServer server;
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();

  std::mutex ids_mutex;
  std::vector<std::string> ids;  // every id ever created (deleted ones stay: commands must cope)

  void SetUp() override {
    for (int k = 0; k < 4; ++k) server.put("/mod-" + std::to_string(k) + ".jar", "mod bytes " + std::to_string(k));
    for (int k = 0; k < 3; ++k) server.put("/pack-" + std::to_string(k) + ".zip", "pack bytes " + std::to_string(k));
    // json::array is spelled out because a brace list with one element may be read as that element
    // itself.
    json index = {{"formatVersion", 1},
                  {"game", "minecraft"},
                  {"versionId", "1.0"},
                  {"name", "Soak Pack"},
                  {"files", json::array({{{"path", "mods/packed.jar"},
                                          {"hashes", {{"sha1", crypto::sha1_hex("packed")}}},
                                          {"downloads", json::array({server.url("/packed.jar")})}}})},
                  {"dependencies", {{"minecraft", "1.20.1"}}}};
    // The index names this file's address and hash, so these bytes must match the "packed" that
    // was hashed above.
    server.put("/packed.jar", "packed");
    server.put("/soak.mrpack", test::make_zip({{"modrinth.index.json", index.dump()},
                                               {"overrides/options.txt", "fov:0.5\n"}}));
  }

  std::string pick_id(std::mt19937& rng) {
    std::lock_guard lock(ids_mutex);
    // An id that no instance has. This path takes no number from `rng`, so the moment the first id
    // appears shifts all later draws of that client.
    if (ids.empty()) return "none";
    // Returned as a copy: another thread may grow the vector as soon as the lock is gone.
    return ids[rng() % ids.size()];
  }
  // Keeps the id of a reply that is an object with an "id" and passes over anything else.
  void remember(const Reply& r) {
    if (!r || !r->is_object() || !r->contains("id")) return;
    std::lock_guard lock(ids_mutex);
    ids.push_back((*r)["id"].get<std::string>());
  }

  // One random command and its arguments.
  std::pair<std::string, json> next_command(std::mt19937& rng, int client, int n) {
    auto id = pick_id(rng);
    auto mod = "mod-" + std::to_string(rng() % 4);
    auto pack = "pack-" + std::to_string(rng() % 3);
    bool flag = rng() % 2;
    // Creating has three of the 24 numbers, about 300 of the 2400 commands, against one for
    // deleting, so instances build up during the run.
    switch (rng() % 24) {
      case 0: case 1: case 2:
        return {"create_instance", {{"name", "I" + std::to_string(client) + "-" + std::to_string(n)},
                                    {"versionId", "1.20.1"}}};
      case 3: return {"rename_instance", {{"id", id}, {"name", "R" + std::to_string(n)}}};
      case 4: return {"duplicate_instance", {{"id", id}}};
      case 5: return {"delete_instance", {{"id", id}}};
      // The minimum runs from 512 to 4607 against a fixed maximum of 2048, so it is often the
      // larger of the two.
      case 6: return {"update_instance_ram", {{"id", id}, {"minRamMb", 512 + rng() % 4096}, {"maxRamMb", 2048}}};
      case 7: return {"set_instance_loader", {{"id", id}, {"loader", flag ? "fabric" : "vanilla"}}};
      case 8: return {"list_instances", json::object()};
      case 9: return {"get_settings", json::object()};
      case 10: {
        AppSettings s;
        s.default_max_ram_mb = 1024 + static_cast<std::uint32_t>(rng() % 8192);
        // The detour through text gives the plain json type that the arguments use, whatever type
        // to_json returns.
        return {"save_settings", {{"settings", json::parse(to_json(s).dump())}}};
      }
      case 11:
        return {"install_mod",
                {{"args",
                  {{"instance_id", id}, {"url", server.url("/" + mod + ".jar")}, {"filename", mod + ".jar"},
                   {"sha1", crypto::sha1_hex("mod bytes " + mod.substr(4))}, {"project_id", "p" + mod},
                   {"version_id", "v1"}, {"version_number", "1.0"}, {"project_title", mod}, {"icon_url", nullptr}}}}};
      case 12: return {"set_mod_enabled", {{"instanceId", id}, {"filename", mod + ".jar"}, {"enabled", flag}}};
      case 13: return {"remove_instance_mod", {{"instanceId", id}, {"filename", mod + ".jar"}}};
      case 14: return {"list_instance_mods", {{"instanceId", id}}};
      case 15:
        return {"install_resource", {{"instanceId", id}, {"subdir", "resourcepacks"},
                                     {"url", server.url("/" + pack + ".zip")}, {"filename", pack + ".zip"},
                                     {"sha1", crypto::sha1_hex("pack bytes " + pack.substr(5))}}};
      case 16:
        return {"set_resource_enabled",
                {{"instanceId", id}, {"subdir", "resourcepacks"}, {"filename", pack + ".zip"}, {"enabled", flag}}};
      case 17: return {"list_instance_resources", {{"instanceId", id}, {"subdir", "resourcepacks"}}};
      case 18: return {"set_pvp_settings", {{"instanceId", id}, {"enable", flag}}};
      case 19: return {"tuning_set_fast_start", {{"enabled", flag}}};
      case 20: return {"tuning_set_aikar_flags", {{"enabled", flag}}};
      case 21: return {"tuning_set_resourcepack_enabled", {{"instanceId", id}, {"filename", pack + ".zip"},
                                                           {"enabled", flag}}};
      case 22: return {"tuning_disable_all_resourcepacks", {{"instanceId", id}}};
      default:
        // One in eight of one in 24, or about 12 modpack installs in a run; the rest of this
        // branch lists resource packs.
        if (rng() % 8 == 0)
          return {"install_modpack", {{"args", {{"mrpack_url", server.url("/soak.mrpack")}, {"project_id", "soak"},
                                                 {"version_id", "v"}, {"version_number", "1.0"}}}}};
        return {"tuning_list_resourcepacks", {{"instanceId", id}}};
    }
  }

  void client(int c, Outcome& out) {
    // Fixed seeds, 1000 to 1007, give every client its own stream. Runs still differ, because the
    // ids to choose from depend on how the threads interleave.
    std::mt19937 rng(1000 + c);
    for (int n = 0; n < kCallsPerClient; ++n) {
      auto [name, args] = next_command(rng, c, n);
      // Shared with the callback, so an answer that comes after this client has given up still
      // finds a live promise. It also makes the lambda copyable, which a promise alone is not.
      auto promise = std::make_shared<std::promise<Reply>>();
      auto answer = promise->get_future();
      bool taken = dispatch_command(command_table(), state, app, name, Payload{args, false},
                                    [promise](Reply r) { promise->set_value(std::move(r)); });
      ASSERT_TRUE(taken) << name;
      if (answer.wait_for(kAnswerLimit) != std::future_status::ready) {
        ++out.hung;
        ADD_FAILURE() << name << " gave no answer within the limit";
        // The client stops here and its remaining calls are not made, so the total checked at the
        // end falls short as well.
        return;
      }
      auto r = answer.get();
      std::lock_guard lock(out.mutex);
      ++out.per_command[name];
      if (r) {
        ++out.ok;
        if (name == "create_instance" || name == "duplicate_instance") remember(r);
        // This command answers with the bare id as a string, which remember() would skip.
        if (name == "install_modpack") {
          // Taken while out.mutex is held. pick_id and remember hold ids_mutex without asking for
          // another lock, so the two cannot wait for each other in a circle.
          std::lock_guard l(ids_mutex);
          ids.push_back(r->get<std::string>());
        }
      } else if (r.error().starts_with("internal error") || r.error().starts_with("invalid args")) {
        ++out.internal;
        out.internal_errors.push_back(name + ": " + r.error());
      } else {
        ++out.refused;
      }
    }
  }
};

TEST_F(Soak, MixedCommandsKeepStoresWholeAndEqualToMemory) {
  Outcome out;
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  // `c` is captured by value because the loop changes it while the threads start.
  for (int c = 0; c < kClients; ++c) clients.emplace_back([this, c, &out] { client(c, out); });
  // After the joins no client is left, so `out` can be read without its mutex.
  for (auto& t : clients) t.join();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::string summary;
  for (auto& [name, count] : out.per_command) summary += " " + name + "=" + std::to_string(count);
  std::printf("soak: %d commands in %.1f s (answered %d, refused %d, internal %d, hung %d);%s\n",
              kClients * kCallsPerClient, seconds, out.ok.load(), out.refused.load(), out.internal.load(),
              out.hung.load(), summary.c_str());
  EXPECT_EQ(out.hung, 0);
  EXPECT_EQ(out.internal, 0) << (out.internal_errors.empty() ? "" : out.internal_errors.front());
  EXPECT_EQ(out.ok + out.refused + out.internal, kClients * kCallsPerClient);
  // Were most commands refused, the checks below would pass without much having been written.
  EXPECT_GT(out.ok, kClients * kCallsPerClient / 2);

  // The files on disk are what memory holds, and each reads strictly.
  const auto& paths = state->paths;
  for (const char* file : {"instances.json", "settings.json"}) {
    auto text = fsx::read_file(paths.root / file);
    ASSERT_TRUE(text) << file;
    EXPECT_TRUE(sjson::parse(*text)) << file;
  }
  // Loaded by the store's own code and compared as text, so a lost update or a different order of
  // instances shows up.
  auto disk_instances = InstanceStore::load(paths);
  ASSERT_TRUE(disk_instances);
  EXPECT_EQ(to_json(*disk_instances).dump(), to_json(*state->instances->lock()).dump());
  auto disk_settings = AppSettings::load(paths);
  ASSERT_TRUE(disk_settings);
  EXPECT_EQ(to_json(*disk_settings).dump(), to_json(*state->settings->lock()).dump());
  // Two empty stores would also be equal, which would prove nothing.
  EXPECT_FALSE(state->instances->lock()->instances.empty());

  // Every instance's catalogue of mods reads, and no temporary file of a store write was left behind. (A
  // download's ".part" file may stay: a duplicate made while a download runs copies it.)
  for (const auto& inst : state->instances->lock()->instances) {
    auto meta = mods::meta_path(paths, inst.id);
    // The file may be missing, as for an instance that never had a mod; if it is there, it must
    // parse.
    if (auto text = fsx::read_file(meta)) EXPECT_TRUE(sjson::parse(*text)) << meta;
  }
  for (const auto& e : fs::recursive_directory_iterator(paths.root)) {
    auto name = e.path().filename().string();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace morva
