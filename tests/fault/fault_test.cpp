// Faults from outside: servers that stall or hang up mid-body, a full disk, a launcher killed mid-install.
// Each ends in a clear error, a released instance store, whole store files and no partial download.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

#include "auth/store.hpp"
#include "game_version.hpp"
#include "stall_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "util/process.hpp"
#include "util/time.hpp"
#include "versions/install.hpp"
#include "zip_builder.hpp"

namespace morva {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Mode = test::StallServer::Mode;

// A proxy named in the environment could otherwise come between the client and the local server.
// This changes the environment of the whole process, so it runs before a test starts any threads.
void clear_proxies() {
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
}

// The answer of a command, or none when it did not come within `limit`.
std::optional<Reply> call_within(const std::shared_ptr<AppState>& state, const std::string& name, json args,
                                 std::chrono::seconds limit) {
  // The promise is shared with the callback because the answer may arrive after the time limit,
  // when this function has already returned. A promise on the stack would be gone by then.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  auto app = std::make_shared<test::RecordingApp>();
  // An unknown command is reported as an error reply, not as none, so that none means a time-out
  // and nothing else. Callers therefore check twice: the optional for an answer, then the reply
  // inside it for success.
  if (!dispatch_command(command_table(), state, app, name, Payload{std::move(args), false},
                        [promise](Reply r) { promise->set_value(std::move(r)); }))
    return Reply(std::unexpected(command_not_found(name)));
  // Giving up does not cancel the command, which keeps running with its own reference to the
  // promise.
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Files left half-written: temporary files of atomic writes and, with `parts`, ".part" downloads.
std::vector<std::string> leftovers(const fs::path& root, bool parts = true) {
  std::vector<std::string> out;
  std::error_code ec;
  // A root that does not exist gives an empty list, and an error while walking ends the loop
  // instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto name = it->path().filename().string();
    // ".part" has to end the name, while ".tmp-" may stand anywhere in it, as more text follows
    // it.
    if ((parts && name.ends_with(".part")) || name.find(".tmp-") != std::string::npos)
      out.push_back(it->path().string());
  }
  return out;
}

// Builds a modpack archive with one override and one file to download. file_body is only hashed,
// not packed, so the index promises the digest of the whole file and a shortened download could
// not match it.
std::string mrpack(const std::string& name, const std::string& file_url, const std::string& file_body) {
  json index = {{"formatVersion", 1},
                {"game", "minecraft"},
                {"versionId", "1.0"},
                {"name", name},
                {"files", json::array({{{"path", "mods/big.jar"},
                                        {"hashes", {{"sha1", crypto::sha1_hex(file_body)}}},
                                        {"downloads", json::array({file_url})}}})},
                {"dependencies", {{"minecraft", "1.20.1"}}}};
  return test::make_zip({{"modrinth.index.json", index.dump()}, {"overrides/options.txt", "fov:0.5\n"}});
}

json modpack_args(const std::string& url) {
  return {{"args", {{"mrpack_url", url}, {"project_id", "p"}, {"version_id", "v"}, {"version_number", "1.0"}}}};
}

// Each test creates its own server before the state that uses it, so the state is destroyed first.
class ServerFaults : public ::testing::Test {
 protected:
  void SetUp() override { clear_proxies(); }

  std::shared_ptr<AppState> state_on(test::StallServer& server, const fs::path& root) {
    auto endpoints = net::Endpoints::real();
    endpoints.launcher_meta = server.url();
    endpoints.assets = server.url("/assets");
    auto s = test::make_state(root, endpoints);
    // This short idle limit is what ends a stalled transfer. It has to stay well below the 60
    // seconds the tests wait for an install, or a stall would look like a command that never
    // answers.
    s->http_client->set_idle_timeout(2s);
    return s;
  }

  test::TempDir dir;
  const std::string big = std::string(256 * 1024, 'x');
};

// A stall ends through the idle limit, a cut through the closed connection, and both must lead to
// the same state. Each label gets a data root of its own.
TEST_F(ServerFaults, ModpackInstallEndsCleanlyWhenAFileStallsOrIsCut) {
  for (auto [label, mode] : {std::pair{"stall", Mode::StallMidBody}, std::pair{"cut", Mode::CloseMidBody}}) {
    SCOPED_TRACE(label);
    test::StallServer server;
    auto state = state_on(server, dir / label);
    server.put("/big.jar", big, mode);
    server.put("/pack.mrpack", mrpack("Fault Pack", server.url("/big.jar"), big));

    auto r = call_within(state, "install_modpack", modpack_args(server.url("/pack.mrpack")), 60s);
    ASSERT_TRUE(r) << "the install did not end";
    ASSERT_FALSE(*r) << "a broken download was reported as success";
    EXPECT_FALSE(r->error().empty());
    EXPECT_FALSE(r->error().starts_with("internal error")) << r->error();

    // The store is free again, the half-made instance is listed and can be removed.
    auto list = call_within(state, "list_instances", json::object(), 5s);
    ASSERT_TRUE(list) << "the instance store stayed locked";
    ASSERT_TRUE(*list);
    // The instance is created before its files are fetched and is not rolled back on failure, so
    // exactly one is listed.
    ASSERT_EQ((*list)->size(), 1u);
    std::string id = (**list)[0]["id"];
    EXPECT_FALSE(fs::exists(state->paths.instance_dir(id) / "mods" / "big.jar"));
    // Partial downloads count here too: a modpack install must not leave a ".part" file behind,
    // unlike the game's own downloads further down.
    EXPECT_EQ(leftovers(state->paths.root), std::vector<std::string>{});
    auto removed = call_within(state, "delete_instance", {{"id", id}}, 5s);
    ASSERT_TRUE(removed && *removed);
    EXPECT_FALSE(fs::exists(state->paths.instance_dir(id)));
  }
}

TEST_F(ServerFaults, ModpackArchiveThatStallsCreatesNothing) {
  test::StallServer server;
  auto state = state_on(server, dir / "data");
  // The padding makes the body much longer than the small archive alone. The transfer never
  // completes, so the install fails before there is an index to create an instance from.
  server.put("/pack.mrpack", mrpack("Never", server.url("/big.jar"), big) + big, Mode::StallMidBody);
  auto r = call_within(state, "install_modpack", modpack_args(server.url("/pack.mrpack")), 60s);
  ASSERT_TRUE(r) << "the install did not end";
  EXPECT_FALSE(*r);
  auto list = call_within(state, "list_instances", json::object(), 5s);
  ASSERT_TRUE(list && *list) << "the instance store stayed locked";
  EXPECT_TRUE((*list)->empty());
}

// A launch installs its game version without holding the instance store: other commands go on while a
// download hangs, and the launch ends with an error once the transfer is given up.
TEST_F(ServerFaults, VersionInstallEndsCleanlyWhenAFileStallsOrIsCut) {
  // A library and the client jar are each tried with both faults; the file named by path breaks
  // and the others are served whole.
  struct Case {
    const char* name;
    const char* path;  // the file that breaks
    Mode mode;
  } cases[] = {{"library stalls", "/lib/big.jar", Mode::StallMidBody},
               {"library cut", "/lib/big.jar", Mode::CloseMidBody},
               {"client jar stalls", "/client.jar", Mode::StallMidBody},
               {"client jar cut", "/client.jar", Mode::CloseMidBody}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StallServer server;
    auto state = state_on(server, dir / c.name);
    test::GameVersionSpec spec;
    spec.library_path = "big.jar";
    spec.library_body = big;
    // The added text makes the client jar differ from the library, so the two files have different
    // digests.
    spec.client_body = big + "client";
    auto v = test::game_version(server.url(), spec);
    for (auto& [path, body] : v.files) server.put(path, body, path == c.path ? c.mode : Mode::Whole);
    server.put(test::kVersionManifestPath, test::version_manifest({v.manifest_entry}).dump());
    {
      // Puts an active account, with a token that runs out an hour from now, straight into memory.
      // The braces release the account store before the commands run.
      auto accounts = state->accounts->lock();
      accounts->accounts.push_back(
          auth::Account{"01234567-89ab-cdef-0123-456789abcdef", "Steve", "token", timeutil::now() + 1h, "refresh"});
      accounts->active_uuid = accounts->accounts.back().uuid;
    }
    auto created = call_within(state, "create_instance", {{"name", "Survival"}, {"versionId", "1.20.1"}}, 5s);
    ASSERT_TRUE(created && *created);
    std::string id = (**created)["id"];

    // Runs on a thread of its own, because call_within blocks until the launch answers. Capturing
    // by reference holds even if an ASSERT below returns early: the future of std::async waits in
    // its destructor, and it is destroyed before the id, the state and the server.
    auto launch = std::async(std::launch::async, [&] {
      return call_within(state, "launch_instance", {{"instanceId", id}}, 60s);
    });
    // Only a stall leaves a moment in which the download is known to hang. Waiting for the server
    // to reach it makes sure the rename is sent during the transfer and not before it.
    if (c.mode == Mode::StallMidBody) {
      ASSERT_TRUE(server.wait_stalled(30s));
      auto renamed = call_within(state, "rename_instance", {{"id", id}, {"name", "Renamed"}}, 5s);
      ASSERT_TRUE(renamed) << "the instance store is held during the download";
      EXPECT_TRUE(*renamed);
    }
    auto r = launch.get();
    ASSERT_TRUE(r) << "the launch did not end";
    ASSERT_FALSE(*r) << "a broken download was reported as success";
    EXPECT_FALSE(r->error().starts_with("internal error")) << r->error();
    // Wrapped in std::string so that the text is compared and not two pointers.
    auto jar = c.path == std::string("/client.jar") ? state->paths.version_dir("1.20.1") / "1.20.1.jar"
                                                    : state->paths.libraries() / "big.jar";
    // The target is never the half file; the game's downloads keep their ".part" files for the next try.
    EXPECT_FALSE(fs::exists(jar));
    // Passing false leaves out the ".part" files that are kept on purpose. Temporary files of
    // atomic writes must still be gone.
    EXPECT_EQ(leftovers(state->paths.root, false), std::vector<std::string>{});
  }
}

// A small tmpfs that is full: every write on it fails with ENOSPC.
class FullDisk : public ::testing::Test {
 protected:
  // Mounting needs privileges that many environments lack, so the tests are skipped there instead
  // of failing. gtest calls TearDown even after a skip in SetUp, which is why mounted records
  // whether there is anything to unmount.
  void SetUp() override {
    clear_proxies();
    mount_point = dir / "disk";
    fs::create_directories(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); full-disk cases skipped";
    mounted = true;
  }
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree even if something on it is still in use. It has
    // to happen before the destructor of dir removes the folder.
    if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
  }
  // Call it after everything the test needs is on the disk, as nothing more can be stored
  // afterwards. On an empty 2 MiB disk the first loop ends after at most 512 chunks of 4096 bytes.
  void fill() {
    std::ofstream f(mount_point / "filler", std::ios::binary);
    std::string chunk(4096, 'f');
    // Without the flush the data could sit in the stream's buffer and the lack of space would show
    // up late.
    while (f.write(chunk.data(), chunk.size()) && f.flush()) {
    }
    // What a 4 KiB write could not take, a byte at a time.
    f.clear();
    // The failed write left the stream in an error state in which it refuses further output, so
    // this loop works only after the clear() above.
    while (f.put('f') && f.flush()) {
    }
  }

  test::TempDir dir;
  fs::path mount_point;
  bool mounted = false;
};

// Both stores are written once while there is room, which gives the contents that every failed
// save must leave in place.
TEST_F(FullDisk, StoreSaveFailsAndKeepsTheOldFile) {
  auto state = test::make_state(mount_point / "data");
  auto first = call_within(state, "create_instance", {{"name", "Kept"}, {"versionId", "1.20.1"}}, 10s);
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(call_within(state, "save_settings", {{"settings", {{"default_min_ram_mb", 1024}, {"default_max_ram_mb", 3000}}}}, 10s).value());
  auto instances_before = fsx::read_file(state->paths.root / "instances.json");
  auto settings_before = fsx::read_file(state->paths.root / "settings.json");
  ASSERT_TRUE(instances_before && settings_before);
  fill();

  // The texts of 8192 bytes make each new file larger than two 4 KiB pages, so it cannot squeeze
  // into space left over in a page. The settings case also asks for 5000 where 3000 is stored, so
  // a save that got through would show.
  struct Case {
    const char* command;
    json args;
  } cases[] = {{"create_instance", {{"name", std::string(8192, 'n')}, {"versionId", "1.20.1"}}},
               {"rename_instance", {{"id", (**first)["id"]}, {"name", std::string(8192, 'r')}}},
               {"save_settings", {{"settings", {{"default_min_ram_mb", 1024}, {"default_max_ram_mb", 5000}, {"java_path", std::string(8192, 'l')}}}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = call_within(state, c.command, c.args, 10s);
    ASSERT_TRUE(r) << "no answer";
    ASSERT_FALSE(*r) << "a write to a full disk was reported as success";
    // The system's own text for ENOSPC has to reach the user, not just a general failure.
    EXPECT_NE(r->error().find("No space left on device"), std::string::npos) << r->error();
    EXPECT_EQ(fsx::read_file(state->paths.root / "instances.json").value(), *instances_before);
    EXPECT_EQ(fsx::read_file(state->paths.root / "settings.json").value(), *settings_before);
    EXPECT_EQ(leftovers(state->paths.root), std::vector<std::string>{});
  }
}

TEST_F(FullDisk, DownloadFailsAndLeavesNoPartialFile) {
  test::StallServer server;
  // At 512 KiB the file would fit on the empty 2 MiB disk, so the download fails because of fill()
  // and not because of its size.
  std::string body(512 * 1024, 'm');
  server.put("/mod.jar", body);
  auto state = test::make_state(mount_point / "data");
  auto created = call_within(state, "create_instance", {{"name", "A"}, {"versionId", "1.20.1"}}, 10s);
  ASSERT_TRUE(created && *created);
  std::string id = (**created)["id"];
  // Comes after the instance is created, since that step has to write to the disk itself.
  fill();

  auto mod = call_within(state, "install_mod",
                         {{"args",
                           {{"instance_id", id}, {"url", server.url("/mod.jar")}, {"filename", "mod.jar"},
                            {"sha1", crypto::sha1_hex(body)}, {"project_id", nullptr}, {"version_id", nullptr},
                            {"version_number", nullptr}, {"project_title", nullptr}, {"icon_url", nullptr}}}},
                         30s);
  ASSERT_TRUE(mod) << "no answer";
  ASSERT_FALSE(*mod) << "a download onto a full disk was reported as success";
  // Resources are installed by a different command from mods, so the same promise is checked for
  // both: an error, no target file and no ".part" file.
  auto pack = call_within(state, "install_resource",
                          {{"instanceId", id}, {"subdir", "resourcepacks"}, {"url", server.url("/mod.jar")},
                           {"filename", "pack.zip"}, {"sha1", crypto::sha1_hex(body)}},
                          30s);
  ASSERT_TRUE(pack) << "no answer";
  ASSERT_FALSE(*pack);
  EXPECT_FALSE(fs::exists(state->paths.instance_dir(id) / "mods" / "mod.jar"));
  EXPECT_FALSE(fs::exists(state->paths.instance_dir(id) / "resourcepacks" / "pack.zip"));
  EXPECT_EQ(leftovers(state->paths.root), std::vector<std::string>{});
}

// The child half of the kill test: a launcher process installing a modpack whose file never arrives.
TEST(FaultChild, InstallModpackUntilKilled) {
  // In an ordinary run of the whole suite these variables are not set and the test skips itself.
  // KilledInstall starts it again with both of them.
  const char* root = std::getenv("MORVA_FAULT_CHILD_ROOT");
  const char* url = std::getenv("MORVA_FAULT_CHILD_PACK");
  if (!root || !url) GTEST_SKIP() << "run by KilledInstall only";
  // Does not set the 2 second idle limit of state_on, which would soon end the install by itself,
  // before the parent has had its chance to kill it.
  auto state = test::make_state(root);
  (void)test::call(state, "install_modpack", modpack_args(url));
  ADD_FAILURE() << "the install ended although its download never finishes";
}

// The install has to run in a process of its own, because SIGKILL gives it no chance to run
// destructors or tidy up. What the next start finds is then just what had reached the disk by that
// moment.
TEST(KilledInstall, NextStartWorksAndTheHalfMadeInstanceCanBeRemoved) {
  clear_proxies();
  test::TempDir dir;
  test::StallServer server;
  std::string big(256 * 1024, 'k');
  server.put("/big.jar", big, Mode::StallMidBody);
  server.put("/pack.mrpack", mrpack("Killed Pack", server.url("/big.jar"), big));
  fs::path root = dir / "data";

  proc::SpawnOptions o;
  // /proc/self/exe leads to this test binary, and the filter makes the new process run only the
  // child test.
  o.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FaultChild.InstallModpackUntilKilled"};
  o.set_env = {{"MORVA_FAULT_CHILD_ROOT", root.string()}, {"MORVA_FAULT_CHILD_PACK", server.url("/pack.mrpack")}};
  o.null_stdin = o.null_stdout = true;
  auto child = proc::spawn(o);
  ASSERT_TRUE(child);
  // The result is kept and checked only after the kill and the wait, so a child that never got as
  // far as the download is still ended and reaped.
  bool stalled = server.wait_stalled(60s);
  child->kill();
  auto status = child->wait();
  ASSERT_TRUE(stalled) << "the child never reached the file download";
  // A child that had ended by itself would show no SIGKILL here, so this also proves that the
  // install was still going on.
  EXPECT_EQ(status.signal, SIGKILL);

  // Opens the same root through the launcher's own start-up. The real endpoints do not matter, as
  // the commands that follow only list and delete instances.
  auto state = AppState::init(Paths(root), net::Endpoints::real());
  ASSERT_TRUE(state) << "the next start failed: " << state.error().message();
  auto list = call_within(*state, "list_instances", json::object(), 5s);
  ASSERT_TRUE(list && *list);
  // The instance must have been saved before its files were fetched, otherwise the killed install
  // would leave a folder that no command lists.
  ASSERT_EQ((*list)->size(), 1u) << "the half-made instance is not listed";
  EXPECT_EQ((**list)[0]["name"], "Killed Pack");
  std::string id = (**list)[0]["id"];
  EXPECT_TRUE(fs::is_directory((*state)->paths.instance_dir(id)));
  auto removed = call_within(*state, "delete_instance", {{"id", id}}, 5s);
  ASSERT_TRUE(removed && *removed);
  EXPECT_FALSE(fs::exists((*state)->paths.instance_dir(id)));
  EXPECT_TRUE(call_within(*state, "list_instances", json::object(), 5s).value()->empty());
}

}  // namespace
}  // namespace morva
