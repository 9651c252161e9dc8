// Shared pieces of the tuning tests: golden files, folder listings, a state served by a fake catalogue and a
// state with one instance.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_catalogue.hpp"
#include "mods/mods.hpp"
#include "test_env.hpp"

namespace morva::test {

// A golden file under fixtures/tuning.
inline std::string tuning_fixture(const std::string& name) {
  return read_file(fs::path(MORVA_TEST_FIXTURES) / "tuning" / name);
}

// The names in a folder.
inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().native());
  return out;
}

// A state whose mod catalogue (under `modrinth_prefix`) and maker downloads (under /maker) are one fake.
class CatalogueTest : public ::testing::Test {
 protected:
  explicit CatalogueTest(std::string modrinth_prefix = "") : modrinth_prefix_(std::move(modrinth_prefix)) {}

  TempDir dir;
  FakeCatalogue cat;
  std::shared_ptr<AppState> state;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();

  void SetUp() override {
    auto e = net::Endpoints::real();
    e.modrinth_api = cat.url(modrinth_prefix_);
    e.maker_download_base = cat.url("/maker");
    state = make_state(dir / "data", e);
  }

  std::string add_instance(Loader loader, const std::string& version = "1.21.4", const std::string& name = "Boost",
                           std::uint32_t min_ram_mb = 1024, std::uint32_t max_ram_mb = 2048) {
    auto store = state->instances->lock();
    Instance& i = store->create(name, version, min_ram_mb, max_ram_mb);
    i.loader = loader;
    return i.id;
  }

  fs::path mods(const std::string& id) { return mods::mods_dir(state->paths, id); }

  // The "install:progress" payloads sent to `app`, in order.
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (auto& [e, p] : app->events())
      if (e == "install:progress") out.push_back(nlohmann::json::parse(p.dump()));
    return out;
  }

 private:
  std::string modrinth_prefix_;
};

// A state with one instance made by `create_instance`.
class InstanceTest : public ::testing::Test {
 protected:
  explicit InstanceTest(std::string name) : name_(std::move(name)) {}

  TempDir dir;
  std::shared_ptr<AppState> state = make_state(dir / "data");
  std::string id;
  fs::path inst;

  void SetUp() override {
    auto r = call(state, "create_instance", {{"name", name_}, {"versionId", "1.21.4"}});
    ASSERT_TRUE(r) << r.error();
    id = (*r)["id"];
    inst = state->paths.instance_dir(id);
  }

 private:
  std::string name_;
};

}  // namespace morva::test
