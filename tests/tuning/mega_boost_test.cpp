#include "tuning/mega_boost.hpp"

#include <gtest/gtest.h>

#include "tuning/pvp_boost.hpp"
#include "tuning_fixture.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

using nlohmann::json;

constexpr const char* kRtx = R"(01:00.0 "VGA compatible controller" "NVIDIA Corporation" "AD104 [GeForce RTX 4070]")";
constexpr const char* kGtx = R"(01:00.0 "VGA compatible controller" "NVIDIA Corporation" "GP104 [GeForce GTX 1070]")";
constexpr const char* kAmd =
    R"(03:00.0 "VGA compatible controller" "Advanced Micro Devices, Inc. [AMD/ATI]" "Navi 22")";

class MegaBoost : public test::CatalogueTest {
 protected:
  std::unique_ptr<test::PathPrepend> path;

  void SetUp() override {
    CatalogueTest::SetUp();
    state->settings->lock()->aikar_flags = true;
    adapter(kRtx);
    path = std::make_unique<test::PathPrepend>(dir / "bin");
    serve_mod("nvidium", "Nvidium");
    serve_mod("sodium", "Sodium");
  }

  // A fake `lspci` that answers with `line` and notes, when it runs, which mods the instance folders hold.
  void adapter(const std::string& line) {
    test::write_script(dir / "bin" / "lspci", "#!/bin/sh\nls -R '" + (dir / "data" / "instances").string() + "' > '" +
                                                  (dir / "lspci-saw.txt").string() + "' 2>/dev/null\ncat <<'EOF'\n" +
                                                  line + "\nEOF\n");
  }

  void serve_mod(const std::string& slug, const std::string& title) {
    std::string body = slug + " jar";
    cat.answer("/files/" + slug + ".jar", 200, body);
    json file = {{"url", cat.url("/files/" + slug + ".jar")},
                 {"filename", slug + "-1.0.jar"},
                 {"primary", true},
                 {"hashes", {{"sha1", crypto::sha1_hex(body)}}}};
    cat.answer(
        "/v2/project/" + slug + "/version", 200,
        json::array({{{"id", "v"}, {"project_id", "P-" + slug}, {"version_number", "1"}, {"files", {file}}}}).dump());
    cat.answer("/v2/project/P-" + slug, 200, json{{"title", title}}.dump());
  }

  Reply mega(const std::string& id) { return test::call(state, "tuning_mega_boost", json{{"instanceId", id}}, app); }
  fs::path inst(const std::string& id) { return state->paths.instance_dir(id); }
};

TEST_F(MegaBoost, MeshShaderAdapterOnFabricRunsEveryStepInOrder) {
  std::string id = add_instance(Loader::Fabric);
  const std::string hostile = "voicechat-fabric-2.5.jar";
  ASSERT_TRUE(tuning::is_pvp_hostile(hostile));
  test::write_file(mods(id) / hostile, "v");

  auto r = mega(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["gpu"].dump(),
            R"({"vendor":"NVIDIA","name":"NVIDIA Corporation AD104 [GeForce RTX 4070]","supports_mesh_shaders":true})");
  EXPECT_EQ((*r)["fps_mods"]["installed"], json({"Nvidium", "Sodium"}));
  EXPECT_EQ((*r)["fps_mods"]["skipped"].size(), 7u);
  EXPECT_EQ((*r)["nvidium_installed"], true);
  EXPECT_EQ((*r)["ultra_boost"], tuning::to_json(tuning::UltraBoostResult{true, true, false, false}));
  std::vector<std::string> keys;
  for (auto& [k, v] : r->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"gpu", "fps_mods", "nvidium_installed", "ultra_boost"}));

  // 1. the adapter query ran before any mod arrived
  std::string saw = test::read_file(dir / "lspci-saw.txt");
  EXPECT_NE(saw.find(hostile), std::string::npos) << saw;
  EXPECT_EQ(saw.find("nvidium-1.0.jar"), std::string::npos) << saw;
  // 2. the FPS boost with "nvidium" first: nine slugs
  auto ev = progress();
  ASSERT_EQ(ev.size(), 10u);
  EXPECT_EQ(ev.front(), (json{{"instance_id", id}, {"stage", "fps:nvidium"}, {"current", 0}, {"total", 9}}));
  EXPECT_EQ(ev[1]["stage"], "fps:sodium");
  EXPECT_EQ(ev.back(), (json{{"instance_id", id}, {"stage", "fps:done"}, {"current", 9}, {"total", 9}}));
  // 3. the renderer's configuration, exactly
  EXPECT_EQ(test::read_file(inst(id) / "config" / "nvidium.properties"), "translucency-sort = true\nbfs = true\n");
  // 4. the ultra boost's files
  EXPECT_TRUE(fs::exists(inst(id) / "options.txt"));
  EXPECT_EQ(test::read_file(inst(id) / "config" / "sodium-options.json"), tuning::sodium_options_text());
  // 5. the PvP boost, without the instance's flag
  EXPECT_TRUE(fs::exists(mods(id) / (hostile + ".disabled")));
  EXPECT_FALSE(state->instances->lock()->get(id)->pvp_boost_enabled);
  // 6. Aikar's flags off, in memory and on disk
  EXPECT_FALSE(state->settings->lock()->aikar_flags);
  EXPECT_FALSE(AppSettings::load(state->paths)->aikar_flags);
}

TEST_F(MegaBoost, RendererOnlyWithMeshShadersOnFabricOrQuilt) {
  struct Case {
    const char* name;
    const char* listing;
    Loader loader;
    bool asked;
  } cases[] = {
      {"rtx quilt", kRtx, Loader::Quilt, true},        {"rtx forge", kRtx, Loader::Forge, false},
      {"rtx neoforge", kRtx, Loader::NeoForge, false}, {"gtx fabric", kGtx, Loader::Fabric, false},
      {"amd fabric", kAmd, Loader::Fabric, false},     {"no adapter fabric", "", Loader::Fabric, false},
  };
  for (const auto& c : cases) {
    adapter(c.listing);
    app = std::make_shared<test::RecordingApp>();
    std::string id = add_instance(c.loader);
    auto r = mega(id);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    auto ev = progress();
    ASSERT_FALSE(ev.empty()) << c.name;
    EXPECT_EQ(ev.front()["stage"] == "fps:nvidium", c.asked) << c.name;
    EXPECT_EQ((*r)["nvidium_installed"], c.asked) << c.name;
    EXPECT_EQ(fs::exists(inst(id) / "config" / "nvidium.properties"), c.asked) << c.name;
  }

  // Asked for but not installed: no flag, an earlier file stays as it was.
  cat.answer("/v2/project/nvidium/version", 200, "[]");
  adapter(kRtx);
  std::string id = add_instance(Loader::Fabric);
  test::write_file(inst(id) / "config" / "nvidium.properties", "mine\n");
  auto r = mega(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["fps_mods"]["skipped"][0]["mod_id"], "nvidium");
  EXPECT_EQ((*r)["nvidium_installed"], false);
  EXPECT_EQ(test::read_file(inst(id) / "config" / "nvidium.properties"), "mine\n");
}

TEST_F(MegaBoost, FailuresAndWhatStays) {
  // The ultra boost cannot make config/: the command fails, the mods stay, PvP and settings are not touched.
  std::string id = add_instance(Loader::Fabric);
  test::write_file(inst(id) / "config", "a file");
  test::write_file(mods(id) / "voicechat-1.0.jar", "v");
  auto r = mega(id);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  EXPECT_TRUE(fs::exists(mods(id) / "nvidium-1.0.jar"));
  EXPECT_TRUE(fs::exists(inst(id) / "options.txt"));
  EXPECT_TRUE(fs::exists(mods(id) / "voicechat-1.0.jar"));
  EXPECT_TRUE(state->settings->lock()->aikar_flags);

  struct Case {
    std::string id;
    std::string message;
    bool adapter_queried;
  } cases[] = {
      {add_instance(Loader::Vanilla), "Mega-Boost braucht einen Mod-Loader. Wechsle zu Fabric/Quilt/NeoForge/Forge.",
       true},
      {"unknown", "instance not found: unknown", false},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "lspci-saw.txt");
    app = std::make_shared<test::RecordingApp>();
    std::size_t asked = cat.requests().size();
    auto refused = mega(c.id);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error(), c.message);
    EXPECT_EQ(fs::exists(dir / "lspci-saw.txt"), c.adapter_queried) << c.id;
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(cat.requests().size(), asked);
    EXPECT_FALSE(fs::exists(inst(c.id) / "options.txt"));
  }
  EXPECT_TRUE(state->settings->lock()->aikar_flags);
}

}  // namespace
}  // namespace morva
