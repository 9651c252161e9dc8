#include "tuning/fps_boost.hpp"

#include <gtest/gtest.h>

#include "tuning_fixture.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

using nlohmann::json;

json file_entry(const std::string& url, const std::string& filename, bool primary, const std::string& sha1) {
  return {{"url", url}, {"filename", filename}, {"primary", primary}, {"hashes", {{"sha1", sha1}}}};
}

json version(const std::string& project_id, json files) {
  return json::array({{{"id", "v-" + project_id},
                       {"project_id", project_id},
                       {"version_number", "1.0"},
                       {"files", std::move(files)}}});
}

class FpsBoost : public test::CatalogueTest {
 protected:
  // A slug whose first version has one primary jar served by the fake with its SHA-1.
  void serve_mod(const std::string& slug, const std::string& body, std::optional<std::string> title) {
    std::string path = "/files/" + slug + "-1.0.jar";
    cat.answer(path, 200, body);
    cat.answer(
        "/v2/project/" + slug + "/version", 200,
        version("P-" + slug, json::array({file_entry(cat.url("/files/other.txt"), "other.txt", false, "0"),
                                          file_entry(cat.url(path), slug + "-1.0.jar", true, crypto::sha1_hex(body))}))
            .dump());
    if (title)
      cat.answer("/v2/project/P-" + slug, 200, json{{"title", *title}, {"icon_url", "https://i/" + slug}}.dump());
  }

  Reply boost(const std::string& id) { return test::call(state, "fps_boost", json{{"instanceId", id}}, app); }
};

TEST_F(FpsBoost, FabricGoldenRun) {
  std::string id = add_instance(Loader::Fabric);
  serve_mod("sodium", "sodium jar", "Sodium");
  serve_mod("lithium", "lithium jar", std::nullopt);  // project lookup answers 404
  cat.answer("/v2/project/ferrite-core/version", 200, "[]");
  cat.answer("/v2/project/entityculling/version", 404, "{}");
  cat.answer("/v2/project/dynamic-fps/version", 500, "oops");
  cat.answer("/v2/project/immediatelyfast/version", 200, "<html>not json</html>");
  cat.drop("/v2/project/krypton/version");
  cat.answer("/v2/project/loadmyresources/version", 200,
             version("P-l", json::array({file_entry(cat.url("/files/l.jar"), "l.jar", false, "0")})).dump());

  auto r = boost(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["installed"], json({"Sodium", "lithium"}));
  const std::string none = "keine Version für 1.21.4 + fabric";
  struct Skip {
    const char* slug;
    std::string reason;
  } want[] = {{"ferrite-core", none},    {"entityculling", none}, {"dynamic-fps", none},
              {"immediatelyfast", none}, {"krypton", "http: "},   {"loadmyresources", "kein primary file"}};
  ASSERT_EQ((*r)["skipped"].size(), std::size(want)) << r->dump();
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& got = (*r)["skipped"][i];
    EXPECT_EQ(got["mod_id"], want[i].slug);
    std::string reason = got["reason"];
    if (want[i].reason == "http: ")
      EXPECT_TRUE(reason.starts_with("http: ") && reason.size() > 6) << reason;
    else
      EXPECT_EQ(reason, want[i].reason) << want[i].slug;
  }
  EXPECT_EQ(r->dump().find("\"installed\""), 1u);  // key order: installed, skipped

  // Events: one per slug in table order (skipped ones too), then "fps:done" last.
  std::vector<std::string> slugs = {"sodium",      "lithium",         "ferrite-core", "entityculling",
                                    "dynamic-fps", "immediatelyfast", "krypton",      "loadmyresources"};
  auto ev = progress();
  ASSERT_EQ(ev.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(ev[i], (json{{"instance_id", id}, {"stage", "fps:" + slugs[i]}, {"current", i}, {"total", 8}}));
  EXPECT_EQ(ev[8], (json{{"instance_id", id}, {"stage", "fps:done"}, {"current", 8}, {"total", 8}}));

  // The catalogue saw each slug's query with the catalogue agent.
  for (const auto& slug : slugs) {
    auto seen = cat.requests_to("/v2/project/" + slug + "/version");
    ASSERT_EQ(seen.size(), 1u) << slug;
    EXPECT_EQ(seen[0].query, "loaders=[%22fabric%22]&game_versions=[%221.21.4%22]");
    EXPECT_EQ(seen[0].user_agent, "art.morva.launcher/0.6 (127.0.0.1)");
  }
  EXPECT_EQ(cat.requests_to("/v2/project/P-sodium")[0].user_agent, "art.morva.launcher/0.6 (127.0.0.1)");

  // Primary files only, with catalogue data; a missing project title records the slug.
  EXPECT_EQ(test::read_file(mods(id) / "sodium-1.0.jar"), "sodium jar");
  EXPECT_EQ(test::read_file(mods(id) / "lithium-1.0.jar"), "lithium jar");
  EXPECT_TRUE(cat.requests_to("/files/other.txt").empty());
  auto meta = mods::read_meta(state->paths, id);
  EXPECT_EQ(meta.mods.at("sodium-1.0.jar"),
            (mods::ModEntryMeta{"P-sodium", "v-P-sodium", "1.0", "Sodium", "https://i/sodium"}));
  EXPECT_EQ(meta.mods.at("lithium-1.0.jar"),
            (mods::ModEntryMeta{"P-lithium", "v-P-lithium", "1.0", "lithium", std::nullopt}));
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(mods(id))) files += e.path().extension() == ".jar";
  EXPECT_EQ(files, 2u);
}

TEST_F(FpsBoost, EachLoaderAsksForItsOwnSet) {
  struct Case {
    Loader loader;
    const char* catalogue;
    std::vector<std::string> slugs;
  } cases[] = {
      {Loader::Fabric,
       "fabric",
       {"sodium", "lithium", "ferrite-core", "entityculling", "dynamic-fps", "immediatelyfast", "krypton",
        "loadmyresources"}},
      {Loader::Quilt,
       "quilt",
       {"sodium", "lithium", "ferrite-core", "entityculling", "dynamic-fps", "immediatelyfast", "krypton",
        "loadmyresources"}},
      {Loader::Forge, "forge", {"embeddium", "ferrite-core", "entityculling", "modernfix", "dynamic-fps"}},
      {Loader::NeoForge, "neoforge", {"embeddium", "ferrite-core", "entityculling", "modernfix", "dynamic-fps"}},
  };
  serve_mod("embeddium", "embeddium jar", "Embeddium");
  for (const auto& c : cases) {
    auto set = tuning::fps_boost_slugs(c.loader);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->loader, c.catalogue);
    EXPECT_EQ(set->slugs, c.slugs);

    app = std::make_shared<test::RecordingApp>();
    std::string id = add_instance(c.loader, "1.20.1");
    std::size_t before = cat.requests().size();
    auto r = boost(id);
    ASSERT_TRUE(r) << r.error();
    auto ev = progress();
    ASSERT_EQ(ev.size(), c.slugs.size() + 1) << c.catalogue;
    for (std::size_t i = 0; i < c.slugs.size(); ++i) {
      EXPECT_EQ(ev[i]["stage"], "fps:" + c.slugs[i]);
      EXPECT_EQ(ev[i]["current"], i);
      EXPECT_EQ(ev[i]["total"], c.slugs.size());
    }
    EXPECT_EQ(
        ev.back(),
        (json{{"instance_id", id}, {"stage", "fps:done"}, {"current", c.slugs.size()}, {"total", c.slugs.size()}}));
    // Every slug was asked for with this loader; unknown projects answer 404 and are skipped.
    auto seen = cat.requests();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < seen.size(); ++i) {
      if (!seen[i].path.ends_with("/version")) continue;
      asked.push_back(seen[i].path);
      EXPECT_EQ(seen[i].query, std::string("loaders=[%22") + c.catalogue + "%22]&game_versions=[%221.20.1%22]");
    }
    ASSERT_EQ(asked.size(), c.slugs.size());
    for (std::size_t i = 0; i < c.slugs.size(); ++i) EXPECT_EQ(asked[i], "/v2/project/" + c.slugs[i] + "/version");
    bool forge_like = c.loader == Loader::Forge || c.loader == Loader::NeoForge;
    EXPECT_EQ((*r)["installed"], forge_like ? json({"Embeddium"}) : json::array()) << c.catalogue;
    EXPECT_EQ((*r)["skipped"].size(), c.slugs.size() - (forge_like ? 1 : 0));
    if (!forge_like) {
      EXPECT_EQ((*r)["skipped"][0]["reason"], std::string("keine Version für 1.20.1 + ") + c.catalogue);
    }
  }
}

TEST_F(FpsBoost, UnsafeCatalogueFilesAreSkipped) {
  std::string id = add_instance(Loader::Fabric);
  std::string body = "jar";
  cat.answer("/files/x.jar", 200, body);
  struct Case {
    const char* slug;
    json file;
    std::string reason_prefix;
  } cases[] = {
      {"sodium", file_entry(cat.url("/files/x.jar"), "../escape.jar", true, crypto::sha1_hex(body)),
       "invalid filename"},
      {"lithium", file_entry(cat.url("/files/x.jar"), "sub/dir.jar", true, crypto::sha1_hex(body)), "invalid filename"},
      {"ferrite-core", file_entry(cat.url("/files/x.jar"), "bad-hash.jar", true, crypto::sha1_hex("other")),
       "hash mismatch for "},
      {"entityculling", file_entry("file:///etc/hostname", "local.jar", true, "0"), "http: unsupported address"},
      {"dynamic-fps", file_entry("ftp://127.0.0.1/x.jar", "ftp.jar", true, "0"), "http: unsupported address"},
  };
  for (const auto& c : cases)
    cat.answer(std::string("/v2/project/") + c.slug + "/version", 200, version("P", json::array({c.file})).dump());
  auto r = boost(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["installed"], json::array());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*r)["skipped"][i]["mod_id"], cases[i].slug);
    std::string reason = (*r)["skipped"][i]["reason"];
    EXPECT_TRUE(reason.starts_with(cases[i].reason_prefix)) << cases[i].slug << ": " << reason;
  }
  EXPECT_FALSE(fs::exists(mods(id).parent_path() / "escape.jar"));
  // Nothing landed and no partial file stayed behind.
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(mods(id))) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(FpsBoost, GameVersionTextCannotChangeTheQuery) {
  std::string id = add_instance(Loader::Fabric, "1.21&loaders=x#y");
  auto r = boost(id);
  ASSERT_TRUE(r) << r.error();
  auto seen = cat.requests_to("/v2/project/sodium/version");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "loaders=[%22fabric%22]&game_versions=[%221.21%26loaders%3Dx%23y%22]");
  EXPECT_EQ((*r)["skipped"][0]["reason"], "keine Version für 1.21&loaders=x#y + fabric");
}

// The FPS boost and the crash repairs share one look-up, which encodes each query value exactly once.
TEST_F(FpsBoost, GameVersionIsEncodedOnce) {
  struct Case {
    const char* version;
    const char* query;
  } cases[] = {
      {"1.21.4 pre&x=1", "loaders=[%22fabric%22]&game_versions=[%221.21.4%20pre%26x%3D1%22]"},
      {"1.20+mod", "loaders=[%22fabric%22]&game_versions=[%221.20%2Bmod%22]"},
      {"1.21%20", "loaders=[%22fabric%22]&game_versions=[%221.21%2520%22]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string id = add_instance(Loader::Fabric, c.version);
    std::size_t before = cat.requests_to("/v2/project/sodium/version").size();
    auto r = boost(id);
    ASSERT_TRUE(r) << r.error();
    auto seen = cat.requests_to("/v2/project/sodium/version");
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().query, c.query);
  }
}

TEST_F(FpsBoost, CommandRefusals) {
  std::string vanilla = add_instance(Loader::Vanilla);
  struct Case {
    std::string id;
    std::string message;
  } cases[] = {
      {vanilla, "FPS-Boost braucht einen Mod-Loader. Wechsle zu Fabric/Quilt/NeoForge/Forge."},
      {"missing", "instance not found: missing"},
  };
  for (const auto& c : cases) {
    auto r = boost(c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(cat.requests().empty());
  EXPECT_FALSE(fs::exists(mods(vanilla)));
}

}  // namespace
}  // namespace morva
