/*
 * Drives the sync of an instance's mods folder against a manifest served by a fake catalogue, from
 * the bare JSON reader up to a full game launch. The fixture serves files and sends the install
 * command, and the tests then compare the reply, the folder listing and the instances read back
 * from disk. Some cases call sync_hardcore_mods directly to see its typed result. The server's
 * answers are shared by a whole test, so each case has to set its own before it runs a command.
 */
#include "tuning/hardcore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "commands/parts.hpp"
#include "tuning_fixture.hpp"
#include "util/crypto.hpp"
#include "util/unicode.hpp"

namespace morva {
namespace {

using nlohmann::json;

const std::string kManifest = "/maker/hardcore-mods/manifest.json";

class Hardcore : public test::CatalogueTest {
 protected:
  Hardcore() : CatalogueTest("/modrinth") {}

  // Registers the body and returns its address, so one expression inside a manifest both serves a
  // file and points to it. The served name need not be the installed one: sodium.jar here ends up
  // as sodium-fabric-0.6.0+mc1.21.4.jar.
  std::string file(const std::string& name, const std::string& body) {
    cat.answer("/maker/files/" + name, 200, body);
    return cat.url("/maker/files/" + name);
  }

  // Takes the arguments in another order than the base method it hides, and fixes the memory at
  // 512 and 1024 MB. FindsTheInstanceByItsExactName relies on that 512 to see that the sync leaves
  // an existing instance's memory alone.
  std::string add_instance(const std::string& name, Loader loader, const std::string& version) {
    return CatalogueTest::add_instance(loader, version, name, 512, 1024);
  }

  Reply install() { return test::call(state, "tuning_install_hardcore"); }
  // A set makes the comparison independent of the order in which the file system lists the folder.
  std::set<std::string> names(const std::string& id) { return test::listing(mods(id)); }
};

// The full manifest has eight entries, and each must end in exactly one outcome: three installed,
// one already there, four errors. A bad entry costs only itself; the command still succeeds and
// the entries after it are still handled.
TEST_F(Hardcore, GoldenRunCreatesTheInstanceAndSyncsIt) {
  {
    // The lock sits in its own block so that it is released before install() reads these defaults
    // for the new instance.
    auto s = state->settings->lock();
    s->default_min_ram_mb = 1536;
    s->default_max_ram_mb = 6144;
  }
  std::string sodium = "sodium bytes", fapi = "fabric api bytes";
  // Each entry takes its own branch. A null sha1 skips the hash check, and an upper-case one must
  // still match. Lithium's hash fits neither the served body nor the copy on disk, so comparing or
  // downloading it would show up as an error. The last four fail by a name that leaves the folder,
  // a file that is not served, a wrong hash and a scheme other than http or https.
  json manifest = {
      {"version", 3},
      {"mods",
       {{{"file", "sodium-fabric-0.6.0+mc1.21.4.jar"},
         {"url", file("sodium.jar", sodium)},
         {"sha1", crypto::sha1_hex(sodium)}},
        {{"file", "fabric-api.jar"}, {"url", file("fapi.jar", fapi)}, {"sha1", nullptr}},
        {{"file", "upper.jar"},
         {"url", file("upper.jar", "upper")},
         {"sha1", unicode::to_upper(crypto::sha1_hex("upper"))}},
        {{"file", "lithium.jar"}, {"url", file("lithium.jar", "new lithium")}, {"sha1", crypto::sha1_hex("x")}},
        {{"file", "../x.jar"}, {"url", file("x.jar", "x")}},
        {{"file", "gone.jar"}, {"url", cat.url("/maker/files/gone.jar")}},
        {{"file", "bad-hash.jar"}, {"url", file("bad.jar", "bad")}, {"sha1", crypto::sha1_hex("good")}},
        {{"file", "local.jar"}, {"url", "file:///etc/hostname"}}}}};
  cat.answer(kManifest, 200, manifest.dump());

  // A first run against an empty manifest creates the instance, so that its mods folder can be filled.
  cat.answer(kManifest, 200, R"({"mods":[]})");
  auto first = install();
  ASSERT_TRUE(first) << first.error();
  std::string id = (*first)["instance_id"];
  // The reply is compared as text, so the order of the keys and the empty arrays in place of nulls
  // are part of what callers get.
  EXPECT_EQ(first->dump(), R"({"instance_id":")" + id + R"(","installed":[],"already":0,"disabled":[],"errors":[]})");

  auto stored = InstanceStore::load(state->paths);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->instances.size(), 1u);
  const Instance& made = stored->instances[0];
  EXPECT_EQ(made.name, "Hardcore Server");
  EXPECT_EQ(made.version_id, "1.21.4");
  EXPECT_EQ(made.loader, Loader::Fabric);
  EXPECT_EQ(made.min_ram_mb, 1536u);
  EXPECT_EQ(made.max_ram_mb, 6144u);

  // The first jar is the listed Sodium file in another spelling: letter case differs, and "_"
  // stands where the manifest has "+". The second is a conflicting mod. The third already carries
  // a disabled suffix and the fourth has an upper-case extension; both stay as they are. The last
  // matches a listed name exactly and counts as already present.
  test::write_file(mods(id) / "Sodium-Fabric-0.6.0_MC1.21.4.jar", "old sodium");
  test::write_file(mods(id) / "EnhancedBlockEntities-1.3.jar", "ebe");
  test::write_file(mods(id) / "frostiful.jar.disabled", "f");
  test::write_file(mods(id) / "THERMOO.JAR", "t");
  test::write_file(mods(id) / "lithium.jar", "old lithium");
  cat.answer(kManifest, 200, manifest.dump());

  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["instance_id"], id);
  EXPECT_EQ((*r)["installed"], json({"sodium-fabric-0.6.0+mc1.21.4.jar", "fabric-api.jar", "upper.jar"}));
  EXPECT_EQ((*r)["already"], 1);
  // Only membership is checked for the files set aside, while "installed" and "errors" are
  // expected in manifest order.
  auto disabled = (*r)["disabled"].get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(disabled.begin(), disabled.end()),
            (std::set<std::string>{"Sodium-Fabric-0.6.0_MC1.21.4.jar", "EnhancedBlockEntities-1.3.jar"}));
  ASSERT_EQ((*r)["errors"].size(), 4u) << r->dump();
  EXPECT_EQ((*r)["errors"][0], "../x.jar: invalid filename");
  EXPECT_TRUE((*r)["errors"][1].get<std::string>().starts_with("gone.jar: http: ")) << (*r)["errors"][1];
  EXPECT_EQ((*r)["errors"][2], "bad-hash.jar: hash mismatch for " + (mods(id) / "bad-hash.jar").string());
  EXPECT_EQ((*r)["errors"][3], "local.jar: http: unsupported address (only http and https): file:///etc/hostname");

  // The reply names set-aside files as they were before, but on disk they carry a suffix that
  // tells the reason: "duplikat" for another copy of a listed file, "konflikt" for a mod that must
  // not run beside the set.
  EXPECT_EQ(names(id), (std::set<std::string>{"Sodium-Fabric-0.6.0_MC1.21.4.jar.disabled-duplikat",
                                              "EnhancedBlockEntities-1.3.jar.disabled-konflikt",
                                              "frostiful.jar.disabled", "THERMOO.JAR", "lithium.jar",
                                              "sodium-fabric-0.6.0+mc1.21.4.jar", "fabric-api.jar", "upper.jar"}));
  EXPECT_EQ(test::read_file(mods(id) / "sodium-fabric-0.6.0+mc1.21.4.jar"), sodium);
  EXPECT_EQ(test::read_file(mods(id) / "lithium.jar"), "old lithium");  // present: not compared, not replaced
  // Joined to the mods folder, "../x.jar" would land one level up. The name is refused before any
  // download, so the next check finds no request for it either.
  EXPECT_FALSE(fs::exists(mods(id).parent_path() / "x.jar"));
  EXPECT_TRUE(cat.requests_to("/maker/files/x.jar").empty());
  EXPECT_EQ(cat.requests_to(kManifest).back().user_agent, "MorvaLauncher/0.17.3");

  // The instance is found by its exact name on the next run.
  ASSERT_TRUE(install());
  EXPECT_EQ(InstanceStore::load(state->paths)->instances.size(), 1u);
}

// The near match is added first, so a search that ignored case would pick it. The instance that is
// found is switched from Quilt to Fabric, but keeps its game version and memory: 1.20.1 is not
// raised to the 1.21.4 a new instance gets.
TEST_F(Hardcore, FindsTheInstanceByItsExactName) {
  std::string other = add_instance("hardcore server", Loader::Quilt, "1.20.1");
  std::string existing = add_instance("Hardcore Server", Loader::Quilt, "1.20.1");
  cat.answer(kManifest, 200, R"({"mods":[]})");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["instance_id"], existing);
  auto stored = InstanceStore::load(state->paths);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->instances.size(), 2u);
  EXPECT_EQ(stored->get(existing)->loader, Loader::Fabric);
  EXPECT_EQ(stored->get(existing)->version_id, "1.20.1");
  EXPECT_EQ(stored->get(existing)->min_ram_mb, 512u);
  EXPECT_EQ(stored->get(other)->loader, Loader::Quilt);
}

// A manifest that cannot be read as a whole is an error of the whole command, unlike a bad entry
// in a readable one. Reading is strict: one entry without a url, or a key given twice, refuses the
// entire document.
TEST_F(Hardcore, ManifestsThatStopTheSync) {
  std::string id = add_instance("Hardcore Server", Loader::Fabric, "1.21.4");
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error_prefix;
  } cases[] = {
      {"404", 404, "missing", "http: HTTP status client error (404 Not Found)"},
      {"500", 500, "", "http: "},
      {"not json", 200, "<html>", "http: error decoding response body"},
      {"no mods key", 200, R"({"files":[]})", "http: error decoding response body"},
      {"mods not a list", 200, R"({"mods":{}})", "http: error decoding response body"},
      {"entry without url", 200, R"({"mods":[{"file":"a.jar"}]})", "http: error decoding response body"},
      {"key given twice", 200, R"({"mods":[],"mods":[]})", "http: error decoding response body"},
      {"wrong sha1 type", 200, R"({"mods":[{"file":"a.jar","url":"http://x","sha1":1}]})",
       "http: error decoding response body"},
  };
  // The thermoo jar is the probe. It counts as a conflict, so if the folder were touched before
  // the manifest had been read in full, it would show up here under its suffixed name.
  for (const auto& c : cases) {
    test::write_file(mods(id) / "thermoo-1.0.jar", "t");
    cat.answer(kManifest, c.status, c.body);
    auto r = install();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.name << ": " << r.error();
    EXPECT_EQ(names(id), std::set<std::string>{"thermoo-1.0.jar"}) << c.name;  // nothing renamed
  }
  // The direct call returns a typed error whose kind can be checked; the command passes on text
  // only.
  cat.drop(kManifest);
  auto dropped = tuning::sync_hardcore_mods(commands::hardcore_parts(*state), id);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), ErrorKind::Http);

  // An empty list only sets conflicts aside.
  cat.answer(kManifest, 200, R"({"mods":[]})");
  auto r = tuning::sync_hardcore_mods(commands::hardcore_parts(*state), id);
  ASSERT_TRUE(r);
  // The fields are, in order: installed, already present, set aside, errors.
  EXPECT_EQ(*r, (tuning::HardcoreSync{{}, 0, {"thermoo-1.0.jar"}, {}}));
  EXPECT_EQ(names(id), std::set<std::string>{"thermoo-1.0.jar.disabled-konflikt"});
}

// Unknown keys are ignored at both levels and a null sha1 reads as no hash. An empty want means
// the document must be refused.
TEST_F(Hardcore, ManifestReading) {
  struct Case {
    const char* name;
    json doc;
    std::optional<tuning::HardcoreManifest> want;
  } cases[] = {
      {"full", json{{"mods", {{{"file", "a.jar"}, {"url", "u"}, {"sha1", "ab"}, {"extra", 1}}}}, {"x", true}},
       tuning::HardcoreManifest{{{"a.jar", "u", "ab"}}}},
      {"null sha1", json{{"mods", {{{"file", "a.jar"}, {"url", "u"}, {"sha1", nullptr}}}}},
       tuning::HardcoreManifest{{{"a.jar", "u", std::nullopt}}}},
      {"empty", json{{"mods", json::array()}}, tuning::HardcoreManifest{}},
      {"no file", json{{"mods", {{{"url", "u"}}}}}, std::nullopt},
      {"file not text", json{{"mods", {{{"file", 3}, {"url", "u"}}}}}, std::nullopt},
      {"not an object", json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = tuning::hardcore_manifest_from_json(c.doc);
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.name;
    } else {
      EXPECT_FALSE(r) << c.name;
    }
  }
}

// A listed jar whose download fails: the user's differently written copy of it stays in use under its own name.
TEST_F(Hardcore, AFailedDownloadKeepsTheUsersCopyEnabled) {
  const std::string listed = "sodium-fabric-0.6.0+mc1.21.4.jar";
  const std::string users = "Sodium-Fabric-0.6.0_MC1.21.4.jar";
  // Three ways for a download to fail, each run through the command and through the direct call,
  // since both must leave the folder alike.
  struct Case {
    const char* name;
    std::function<std::string()> serve;  // the url of the listed file
    std::optional<std::string> sha1;
    bool through_command;
  } cases[] = {
      {"503, command", [&] { cat.answer("/maker/files/s.jar", 503, "busy"); return cat.url("/maker/files/s.jar"); },
       std::nullopt, true},
      {"cut body, command", [&] { cat.drop("/maker/files/s.jar"); return cat.url("/maker/files/s.jar"); },
       std::nullopt, true},
      {"hash mismatch, command", [&] { return file("s.jar", "tampered"); }, crypto::sha1_hex("sodium"), true},
      {"503, sync", [&] { cat.answer("/maker/files/s.jar", 503, "busy"); return cat.url("/maker/files/s.jar"); },
       std::nullopt, false},
      {"cut body, sync", [&] { cat.drop("/maker/files/s.jar"); return cat.url("/maker/files/s.jar"); },
       std::nullopt, false},
      {"hash mismatch, sync", [&] { return file("s.jar", "tampered"); }, crypto::sha1_hex("sodium"), false},
  };
  std::string id = add_instance("Hardcore Server", Loader::Fabric, "1.21.4");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a folder that holds just the user's copy, so nothing left by the case
    // before can count as already present.
    fs::remove_all(mods(id));
    test::write_file(mods(id) / users, "users sodium");
    // The answer is registered here and not while the table is built: the cases share one path on
    // the server, so registering them all up front would leave only the last in force.
    json entry = {{"file", listed}, {"url", c.serve()}};
    if (c.sha1) entry["sha1"] = *c.sha1;
    cat.answer(kManifest, 200, json{{"mods", {entry}}}.dump());

    std::vector<std::string> disabled, installed;
    std::size_t errors = 0;
    if (c.through_command) {
      auto r = install();
      ASSERT_TRUE(r) << r.error();
      disabled = (*r)["disabled"].get<std::vector<std::string>>();
      installed = (*r)["installed"].get<std::vector<std::string>>();
      errors = (*r)["errors"].size();
    } else {
      auto r = tuning::sync_hardcore_mods(commands::hardcore_parts(*state), id);
      ASSERT_TRUE(r) << r.error().message();
      disabled = r->disabled;
      installed = r->installed;
      errors = r->errors.size();
    }
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(disabled.empty());
    // The failure is reported as one entry error inside a successful result. That the user's copy
    // keeps its name shows that duplicates are set aside only once the listed file is in place.
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(names(id), std::set<std::string>{users});
    EXPECT_EQ(test::read_file(mods(id) / users), "users sodium");
  }

  // Once the listed file arrives, the user's copy is set aside.
  cat.answer(kManifest, 200,
             json{{"mods", {{{"file", listed}, {"url", file("s.jar", "sodium")}, {"sha1", crypto::sha1_hex("sodium")}}}}}
                 .dump());
  auto r = tuning::sync_hardcore_mods(commands::hardcore_parts(*state), id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (tuning::HardcoreSync{{listed}, 0, {users}, {}}));
  EXPECT_EQ(names(id), (std::set<std::string>{listed, users + ".disabled-duplikat"}));

  // A listed file that is already there replaces its copy as well.
  test::write_file(mods(id) / users, "users sodium again");
  r = tuning::sync_hardcore_mods(commands::hardcore_parts(*state), id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (tuning::HardcoreSync{{}, 1, {users}, {}}));
}

// A set-aside name that is taken already gets the next free number; every copy is kept.
TEST_F(Hardcore, SetAsideNeverReplacesAnEarlierCopy) {
  std::string id = add_instance("Hardcore Server", Loader::Fabric, "1.21.4");
  const std::string listed = "sodium-fabric-0.6.0+mc1.21.4.jar";
  const std::string users = "Sodium-Fabric-0.6.0_MC1.21.4.jar";
  const std::string ebe = "EnhancedBlockEntities-1.3.jar";
  // The contents are numbered in the order the suffixes should end up. For Sodium the plain suffix
  // is taken, so the active jar becomes ".disabled-duplikat.2". For the other mod both the plain
  // suffix and ".2" are taken, so it becomes ".disabled-konflikt.3". The numbers start at 2
  // because the plain suffix is the first copy.
  test::write_file(mods(id) / users, "sodium 3");
  test::write_file(mods(id) / (users + ".disabled-duplikat"), "sodium 1");
  test::write_file(mods(id) / ebe, "ebe 3");
  test::write_file(mods(id) / (ebe + ".disabled-konflikt"), "ebe 1");
  test::write_file(mods(id) / (ebe + ".disabled-konflikt.2"), "ebe 2");
  cat.answer(kManifest, 200,
             json{{"mods", {{{"file", listed}, {"url", file("s.jar", "sodium")}, {"sha1", crypto::sha1_hex("sodium")}}}}}
                 .dump());
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  auto disabled = (*r)["disabled"].get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(disabled.begin(), disabled.end()), (std::set<std::string>{users, ebe}));
  EXPECT_EQ((*r)["installed"], json({listed}));
  struct Want {
    std::string name, content;
  } want[] = {
      {users + ".disabled-duplikat", "sodium 1"},   {users + ".disabled-duplikat.2", "sodium 3"},
      {ebe + ".disabled-konflikt", "ebe 1"},        {ebe + ".disabled-konflikt.2", "ebe 2"},
      {ebe + ".disabled-konflikt.3", "ebe 3"},      {listed, "sodium"},
  };
  std::set<std::string> want_names;
  // Names alone would not reveal an earlier copy that was overwritten, so the content behind each
  // name is read as well.
  for (const auto& w : want) {
    want_names.insert(w.name);
    EXPECT_EQ(test::read_file(mods(id) / w.name), w.content) << w.name;
  }
  EXPECT_EQ(names(id), want_names);
}

// A just-created instance that fails to be set up (its folder or the store cannot be written) is not kept: a
// later save of another command must not bring it in.
TEST_F(Hardcore, FailedNewInstanceIsDropped) {
  const fs::path root = state->paths.root;
  struct Case {
    const char* name;
    fs::path blocked;  // a folder or file put where the install needs to write
    bool as_folder;
  };
  const Case cases[] = {
      {"store cannot be saved", root / "instances.json", true},  // no file can be written over a folder
      {"folder cannot be made", root / "instances", false},       // no folder can be made below a file
  };
  // This instance must survive both rounds. The first round deletes instances.json from disk, so
  // the copy held in memory is what the later save writes back.
  std::string other = add_instance("Other", Loader::Vanilla, "1.20.1");
  cat.answer(kManifest, 200, R"({"mods":[]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Whatever sits at the path goes first, because a folder cannot be made over an existing file,
    // nor a file written over a folder.
    fs::remove_all(c.blocked, ec);
    if (c.as_folder)
      fs::create_directories(c.blocked);
    else
      test::write_file(c.blocked, "x");
    auto r = install();
    ASSERT_FALSE(r);
    // The block is lifted before the save below; otherwise that save would fail too and prove
    // nothing about a leftover instance.
    fs::remove_all(c.blocked);
    {
      auto store = state->instances->lock();
      ASSERT_EQ(store->instances.size(), 1u);
      EXPECT_EQ(store->instances[0].id, other);
      ASSERT_TRUE(store->save(state->paths));  // the next command's save
    }
    auto stored = InstanceStore::load(state->paths);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->instances.size(), 1u);
    // The instance is created and stored before the manifest is asked for, so a failed setup never
    // reaches the network.
    EXPECT_TRUE(cat.requests_to(kManifest).empty());
  }

  // With both writable again, the next run creates it once.
  auto again = install();
  ASSERT_TRUE(again) << again.error();
  auto stored = InstanceStore::load(state->paths);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->instances.size(), 2u);
}

TEST_F(Hardcore, NoStoreIsHeldWhileTheNetworkIsAwaited) {
  std::string fabric = add_instance("Boost", Loader::Fabric, "1.21.4");
  // One held answer for each command below, on the first address where that command has to wait.
  cat.hold(kManifest, 200, R"({"mods":[]})");
  cat.hold("/modrinth/v2/project/sodium/version", 200, "[]");
  cat.hold("/modrinth/v2/project/moreculling/version", 200, "[]");
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"tuning_install_hardcore", json::object()},
      {"fps_boost", json{{"instanceId", fabric}}},
      {"tuning_install_lag_fix", json{{"instanceId", fabric}}},
  };
  // A future from std::async waits for its thread when it is destroyed. Locals are destroyed in
  // reverse order, so let_go, declared after this vector, releases the server first. Declared
  // before it, an early end of the test would wait for commands that are still held.
  std::vector<std::future<Reply>> running;
  // The threads refer to the entries of the table by reference, which holds because the table is
  // declared before the futures and so outlives them.
  for (const auto& c : cases)
    running.push_back(std::async(std::launch::async, [&] { return test::call(state, c.command, c.args); }));
  // Held answers are let go before the futures are waited for, also when an assertion below ends the test.
  std::unique_ptr<test::FakeCatalogue, void (*)(test::FakeCatalogue*)> let_go(
      &cat, [](test::FakeCatalogue* m) { m->release(); });
  // Without this wait the stores could be probed before the commands had reached the network, and
  // the check would pass without testing anything.
  cat.wait_for_held(3);

  // Every command waits on the network now; the stores stay free for everything else.
  auto other = std::async(std::launch::async, [&] {
    // Each lock is a temporary that ends with its statement, so the probe never holds both stores
    // together.
    std::size_t n = state->instances->lock()->instances.size();
    (void)state->settings->lock()->default_max_ram_mb;
    return n;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), 2u);  // the new "Hardcore Server" is already stored
  EXPECT_TRUE(test::call(state, "list_instances"));

  cat.release();
  for (std::size_t i = 0; i < running.size(); ++i) {
    ASSERT_EQ(running[i].wait_for(std::chrono::seconds(30)), std::future_status::ready) << cases[i].command;
    auto r = running[i].get();
    EXPECT_TRUE(r) << cases[i].command << ": " << r.error();
  }
}

// A launch of the instance named "Hardcore Server": version files, the hardcore manifest and its jars on one
// loopback server; a fake `java` that notes the mods folder when it is probed, then runs as the game.
class HardcoreLaunch : public Hardcore {
 protected:
  // Cleared, and the JVM folder left empty in SetUp, so that a Java installed on the test machine
  // is not picked before the fake one on PATH.
  test::EnvVar no_java_home{"JAVA_HOME", std::nullopt};
  std::unique_ptr<test::PathPrepend> path;
  std::string id;

  // The state is rebuilt with the changed endpoints before the instance and the account are added.
  // Added earlier, they would go into the state that is being replaced.
  void SetUp() override {
    Hardcore::SetUp();
    auto e = state->endpoints;
    e.launcher_meta = cat.url("/meta");
    e.assets = cat.url("/assets");
    e.jvm_root = dir / "jvm";
    fs::create_directories(dir / "jvm");
    state = test::make_state(dir / "data", e);

    std::string client = "client jar bytes";
    std::string index = json{{"objects", json::object()}}.dump();
    cat.answer("/meta/client.jar", 200, client);
    cat.answer("/meta/index.json", 200, index);
    // A small version document that can still be launched: no libraries and an asset index without
    // objects, so the client jar and the index are the only game files to fetch. Hashes and sizes
    // are computed from the served bytes, so they stay right when the bytes change.
    json version = {
        {"id", "1.21.4"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"arguments", {{"game", {"--gameDir", "${game_directory}"}}}},
        {"downloads",
         {{"client",
           {{"url", cat.url("/meta/client.jar")}, {"sha1", crypto::sha1_hex(client)}, {"size", client.size()}}}}},
        {"libraries", json::array()},
        {"assetIndex",
         {{"id", "5"},
          {"sha1", crypto::sha1_hex(index)},
          {"size", index.size()},
          {"totalSize", 0},
          {"url", cat.url("/meta/index.json")}}},
        {"type", "release"}};
    cat.answer("/meta/v/1.21.4.json", 200, version.dump());
    json manifest = {
        {"latest", {{"release", "1.21.4"}, {"snapshot", "1.21.4"}}},
        {"versions",
         {{{"id", "1.21.4"}, {"type", "release"}, {"url", cat.url("/meta/v/1.21.4.json")}, {"sha1", "0"}}}}};
    cat.answer("/meta/mc/game/version_manifest_v2.json", 200, manifest.dump());

    // Vanilla here, so that the launch reaches the game without a loader service.
    id = add_instance("Hardcore Server", Loader::Vanilla, "1.21.4");
    // The first argument decides the role. The version text goes to stderr, where a real java
    // prints it. Each probe overwrites mods-at-java.txt, so the file shows the folder as the
    // latest probe saw it; errors from ls are dropped because the mods folder may not exist.
    test::write_script(dir / "bin" / "java",
                       "#!/bin/sh\n"
                       "D='" +
                           dir.path().string() +
                           "'\n"
                           "if [ \"$1\" = -version ]; then\n"
                           "  ls '" +
                           mods(id).string() +
                           "' > \"$D/mods-at-java.txt\" 2>/dev/null\n"
                           "  echo 'openjdk version \"21.0.2\" 2024-01-16' >&2; exit 0\n"
                           "fi\n"
                           "touch \"$D/game-ran\"\n"
                           "exit 0\n");
    path = std::make_unique<test::PathPrepend>(dir / "bin");

    // The active uuid has to match the account's own. The token expires an hour from now, so it is
    // still valid when the launch reads it.
    auto accounts = state->accounts->lock();
    accounts->accounts.push_back(
        auth::Account{"uuid-1", "Steve", "token", timeutil::now() + std::chrono::hours(1), "refresh"});
    accounts->active_uuid = "uuid-1";
  }

  Reply launch(const std::string& instance) {
    return test::call(state, "launch_instance", json{{"instanceId", instance}}, app);
  }

  // The launch returns before the game has ended, so this polls the recorded events, every 5 ms
  // for up to 30 seconds. It looks at all events so far: a second launch in the same test needs a
  // fresh RecordingApp, or the earlier exit would end the wait at once. A timeout fails the test
  // but leaves only this helper; the caller runs on.
  void wait_for_exit() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      for (auto& [e, p] : app->events())
        if (e == "game:exit") return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no game:exit";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Gives the position of the first request for the path, or the number of requests if there was
  // none. A path that was never asked for therefore sorts after every real one.
  std::size_t index_of(const std::string& path) {
    auto seen = cat.requests();
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i].path == path) return i;
    return seen.size();
  }
};

TEST_F(HardcoreLaunch, SyncsAfterTheVersionAndBeforeJava) {
  test::write_file(mods(id) / "Frostiful-2.0.jar", "conflict");
  cat.answer(
      kManifest, 200,
      json{{"mods", {{{"file", "hc-core.jar"}, {"url", file("core.jar", "core")}, {"sha1", crypto::sha1_hex("core")}}}}}
          .dump());
  auto r = launch(id);
  ASSERT_TRUE(r) << r.error();
  wait_for_exit();
  EXPECT_TRUE(fs::exists(dir / "game-ran"));

  EXPECT_EQ(test::read_file(mods(id) / "hc-core.jar"), "core");
  EXPECT_TRUE(fs::exists(mods(id) / "Frostiful-2.0.jar.disabled-konflikt"));
  // The version's files came first, the manifest next, and the Java probe already saw the synced folder.
  EXPECT_LT(index_of("/meta/client.jar"), index_of(kManifest));
  // A manifest that was never requested would have the request count as its index and still pass
  // the check above, so this line proves that it was fetched.
  EXPECT_LT(index_of(kManifest), cat.requests().size());
  std::string at_java = test::read_file(dir / "mods-at-java.txt");
  EXPECT_NE(at_java.find("hc-core.jar"), std::string::npos) << at_java;
  EXPECT_NE(at_java.find("Frostiful-2.0.jar.disabled-konflikt"), std::string::npos) << at_java;
}

TEST_F(HardcoreLaunch, AFailedDownloadStartsTheGameWithTheUsersCopy) {
  test::write_file(mods(id) / "HC-Core.jar", "users core");
  cat.answer(kManifest, 200,
             json{{"mods", {{{"file", "hc-core.jar"}, {"url", cat.url("/maker/files/core.jar")}}}}}.dump());
  cat.answer("/maker/files/core.jar", 503, "busy");
  auto r = launch(id);
  ASSERT_TRUE(r) << r.error();
  wait_for_exit();
  EXPECT_TRUE(fs::exists(dir / "game-ran"));
  std::string at_java = test::read_file(dir / "mods-at-java.txt");
  // The exact listing rules out a suffix on the user's copy as well as a partial download beside
  // it at the moment Java is probed.
  EXPECT_EQ(at_java, "HC-Core.jar\n");
  EXPECT_EQ(test::read_file(mods(id) / "HC-Core.jar"), "users core");
}

TEST_F(HardcoreLaunch, AFailedSyncNeverStopsTheLaunch) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"manifest 404", [&] { cat.answer(kManifest, 404, "no"); }},
      {"manifest cut off", [&] { cat.drop(kManifest); }},
      {"download cut off",
       [&] {
         cat.answer(kManifest, 200,
                      json{{"mods", {{{"file", "cut.jar"}, {"url", cat.url("/maker/files/cut.jar")}}}}}.dump());
         cat.drop("/maker/files/cut.jar");
       }},
  };
  for (const auto& c : cases) {
    c.prepare();
    // A new recorder and a removed marker file keep the exit event and the game-ran proof of the
    // previous round from counting for this one.
    app = std::make_shared<test::RecordingApp>();
    fs::remove(dir / "game-ran");
    auto r = launch(id);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    wait_for_exit();
    EXPECT_TRUE(fs::exists(dir / "game-ran")) << c.name;
  }
  // The cut download left no jar and no partial file behind.
  std::error_code ec;
  std::set<std::string> left;
  // The mods folder may never have been made. With the error code the iterator is then simply at
  // its end, and the set stays empty. The dereference in the message below is evaluated only when
  // the check fails, that is, when the set has an entry.
  for (auto& e : fs::directory_iterator(mods(id), ec)) left.insert(e.path().filename());
  EXPECT_TRUE(left.empty()) << *left.begin();

  // Only the exact name syncs.
  std::string other = add_instance("hardcore Server", Loader::Vanilla, "1.21.4");
  // The rounds above have already asked for the manifest, so the count before this launch is
  // compared with the count after it. The name differs from the synced one only in its first
  // letter.
  std::size_t asked = cat.requests_to(kManifest).size();
  app = std::make_shared<test::RecordingApp>();
  ASSERT_TRUE(launch(other));
  wait_for_exit();
  EXPECT_EQ(cat.requests_to(kManifest).size(), asked);
}

}  // namespace
}  // namespace morva
