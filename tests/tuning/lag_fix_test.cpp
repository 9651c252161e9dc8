#include "tuning/lag_fix.hpp"

#include <gtest/gtest.h>

#include "tuning_fixture.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

using nlohmann::json;

const std::vector<std::string> kSlugs = {
    "moreculling", "noisium",     "ebe", "dimension-leak-fix", "vmp-fabric", "debugify", "sodium-shadowy-path-blocks",
    "yacl",        "cloth-config"};

json jar(const std::string& url, const std::string& filename, json primary, std::optional<std::string> sha1) {
  json f = {{"url", url}, {"filename", filename}, {"primary", primary}, {"size", 1}};
  f["hashes"] = sha1 ? json{{"sha1", *sha1}, {"sha512", "x"}} : json::object();
  return f;
}

std::string versions(json files) { return json::array({{{"id", "v1"}, {"files", std::move(files)}}}).dump(); }

class LagFix : public test::CatalogueTest {
 protected:
  // Serves `body` at /files/<name> and answers the slug's lookup with `files` built around that address.
  std::string serve(const std::string& name, const std::string& body) {
    cat.answer("/files/" + name, 200, body);
    return cat.url("/files/" + name);
  }
  void lookup(const std::string& slug, int status, std::string body) {
    cat.answer("/v2/project/" + slug + "/version", status, std::move(body));
  }

  Reply run(const std::string& id) { return test::call(state, "tuning_install_lag_fix", json{{"instanceId", id}}); }

  std::vector<std::string> names(const std::string& id) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(mods(id))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(LagFix, GoldenFabricRun) {
  std::string id = add_instance(Loader::Fabric);
  std::string body = "mod bytes";
  std::string sha = crypto::sha1_hex(body);
  // Two files, the second primary: the second is taken.
  lookup("moreculling", 200,
         versions(json::array({jar(serve("wrong.jar", "wrong"), "wrong.jar", false, std::nullopt),
                               jar(serve("mc.jar", body), "moreculling-1.0.jar", true, sha)})));
  // No primary file: the first is taken; no listed SHA-1: no check.
  lookup("noisium", 200,
         versions(json::array({jar(serve("n.jar", "noise"), "noisium-1.0.jar", false, std::nullopt),
                               jar(serve("n2.jar", "other"), "noisium-other.jar", nullptr, std::nullopt)})));
  lookup("ebe", 200, versions(json::array({jar(serve("ebe.jar", body), "ebe-2.0%2Bmc1.21.jar", true, sha)})));
  lookup("dimension-leak-fix", 200,
         versions(json::array({jar(serve("dlf.jar", body), "dlf-1.0%2bmc.jar", true, sha)})));
  lookup("vmp-fabric", 404, "{}");
  lookup("debugify", 500, "oops");
  lookup("sodium-shadowy-path-blocks", 200, "[]");
  lookup("yacl", 200, "not json");
  cat.drop("/v2/project/cloth-config/version");

  auto r = run(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["installed"],
            json({"moreculling-1.0.jar", "noisium-1.0.jar", "ebe-2.0+mc1.21.jar", "dlf-1.0%2bmc.jar"}));
  EXPECT_EQ((*r)["already_present"], json::array());
  EXPECT_EQ((*r)["skipped"], json({"sodium-shadowy-path-blocks: keine 1.21.x-fabric-version verfügbar"}));
  auto errors = (*r)["errors"];
  ASSERT_EQ(errors.size(), 4u) << r->dump();
  EXPECT_EQ(errors[0], "vmp-fabric: modrinth http 404 Not Found");
  EXPECT_EQ(errors[1], "debugify: modrinth http 500 Internal Server Error");
  EXPECT_TRUE(errors[2].get<std::string>().starts_with("yacl: error decoding response body")) << errors[2];
  EXPECT_TRUE(errors[3].get<std::string>().starts_with("cloth-config: error sending request")) << errors[3];
  EXPECT_EQ(r->dump().find("\"installed\""), 1u);

  EXPECT_EQ(test::read_file(mods(id) / "moreculling-1.0.jar"), body);
  EXPECT_EQ(test::read_file(mods(id) / "noisium-1.0.jar"), "noise");
  EXPECT_EQ(test::read_file(mods(id) / "ebe-2.0+mc1.21.jar"), body);
  EXPECT_EQ(names(id), (std::vector<std::string>{"dlf-1.0%2bmc.jar", "ebe-2.0+mc1.21.jar", "moreculling-1.0.jar",
                                                 "noisium-1.0.jar"}));
  EXPECT_FALSE(fs::exists(mods::meta_path(state->paths, id)));  // no catalogue data recorded

  // Nine look-ups in table order, each with the shared client's agent and the encoded query.
  std::vector<std::string> asked;
  for (const auto& s : cat.requests()) {
    if (!s.path.ends_with("/version")) continue;
    asked.push_back(s.path);
    EXPECT_EQ(s.query, "game_versions=%5B%221.21.4%22%5D&loaders=%5B%22fabric%22%5D");
    EXPECT_EQ(s.user_agent, "MorvaLauncher/0.17.3");
  }
  ASSERT_EQ(asked.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(asked[i], "/v2/project/" + kSlugs[i] + "/version");
  EXPECT_EQ(cat.requests_to("/files/mc.jar").at(0).user_agent, "MorvaLauncher/0.17.3");
  EXPECT_TRUE(cat.requests_to("/files/wrong.jar").empty());
}

TEST_F(LagFix, RowsThatFailAlone) {
  std::string id = add_instance(Loader::NeoForge, "1.20.1");
  std::string body = "bytes";
  struct Row {
    std::string slug;
    std::string answer;
    std::string error;    // expected entry in errors ("" when none)
    std::string skipped;  // expected entry in skipped ("" when none)
  } rows[] = {
      {"moreculling", versions(json::array()), "", "moreculling: keine 1.21.x-neoforge-version verfügbar"},
      {"noisium", versions(json::array({{{"url", serve("a.jar", body)}}})),
       "noisium: modrinth response missing url/filename", ""},
      {"ebe", versions(json::array({jar(serve("b.jar", body), "../b.jar", true, std::nullopt)})),
       "ebe: invalid filename", ""},
      {"dimension-leak-fix", versions(json::array({jar(serve("c.jar", body), "dir/c.jar", true, std::nullopt)})),
       "dimension-leak-fix: invalid filename", ""},
      {"vmp-fabric", versions(json::array({jar(serve("d.jar", body), "d.jar", true, crypto::sha1_hex("x"))})),
       "vmp-fabric: hash mismatch for d.jar", ""},
      {"debugify", versions(json::array({jar(cat.url("/files/gone.jar"), "e.jar", true, std::nullopt)})),
       "debugify: modrinth http 404 Not Found", ""},
      {"sodium-shadowy-path-blocks", versions(json::array({jar("file:///etc/hostname", "f.jar", true, std::nullopt)})),
       "sodium-shadowy-path-blocks: unsupported address (only http and https): file:///etc/hostname", ""},
      {"yacl", json::array({{{"id", "v"}, {"files", "none"}}}).dump(), "",
       "yacl: keine 1.21.x-neoforge-version verfügbar"},
      {"cloth-config", json{{"not", "a list"}}.dump(), "cloth-config: error decoding response body", ""},
  };
  for (const auto& row : rows) lookup(row.slug, 200, row.answer);
  auto r = run(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["installed"], json::array());
  std::vector<std::string> want_errors, want_skipped;
  for (const auto& row : rows) {
    if (!row.error.empty()) want_errors.push_back(row.error);
    if (!row.skipped.empty()) want_skipped.push_back(row.skipped);
  }
  EXPECT_EQ((*r)["skipped"], json(want_skipped));
  ASSERT_EQ((*r)["errors"].size(), want_errors.size()) << r->dump();
  for (std::size_t i = 0; i < want_errors.size(); ++i)
    EXPECT_TRUE((*r)["errors"][i].get<std::string>().starts_with(want_errors[i])) << (*r)["errors"][i];
  EXPECT_TRUE(names(id).empty()) << names(id).front();  // nothing written, no temporary left
  EXPECT_FALSE(fs::exists(mods(id).parent_path() / "b.jar"));
  for (const auto& s : cat.requests()) {
    if (s.path.ends_with("/version")) {
      EXPECT_EQ(s.query, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%22neoforge%22%5D");
    }
  }
}

TEST_F(LagFix, PresentModsAreNotLookedUp) {
  std::string id = add_instance(Loader::Fabric);
  test::write_file(mods(id) / "MoreCulling-fabric-1.0.jar", "x");
  test::write_file(mods(id) / "enhancedblockentities-0.11.jar.disabled", "x");
  test::write_file(mods(id) / "fabric-noisium-2.0.jar", "x");  // does not begin with the pattern
  fs::create_directories(mods(id) / "debugify");
  test::write_file(mods(id) / "YET_ANOTHER_CONFIG_lib.jar", "x");
  auto r = run(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["already_present"], json({"moreculling", "ebe", "debugify", "yacl"}));
  std::vector<std::string> asked;
  for (const auto& s : cat.requests()) asked.push_back(s.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/v2/project/noisium/version", "/v2/project/dimension-leak-fix/version",
                                             "/v2/project/vmp-fabric/version",
                                             "/v2/project/sodium-shadowy-path-blocks/version",
                                             "/v2/project/cloth-config/version"}));
}

TEST_F(LagFix, RefusalsAndVanilla) {
  auto missing = run("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "instance nope not found");

  std::string id = add_instance(Loader::Vanilla);
  auto r = run(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      r->dump(),
      R"({"installed":[],"already_present":[],"skipped":[],"errors":["Vanilla-Instance: keine Mod-Installation möglich"]})");
  EXPECT_TRUE(fs::is_directory(mods(id)));
  EXPECT_TRUE(cat.requests().empty());

  // A mods folder that cannot be made fails the command before any look-up.
  std::string blocked = add_instance(Loader::Fabric);
  test::write_file(mods(blocked), "a file where the folder belongs");
  auto io = run(blocked);
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().starts_with("io: ")) << io.error();
  EXPECT_TRUE(cat.requests().empty());
}

TEST(LagFixQuery, FreeTextIsEncoded) {
  net::Endpoints e;
  e.modrinth_api = "http://127.0.0.1:1/";
  EXPECT_EQ(tuning::lag_fix_query_url(e, "yacl", "1.21.4", "fabric"),
            "http://127.0.0.1:1/v2/project/yacl/version?game_versions=%5B%221.21.4%22%5D&loaders=%5B%22fabric%22%5D");
  EXPECT_EQ(tuning::lag_fix_query_url(e, "a b", "1.21&x=\"#", "fabric"),
            "http://127.0.0.1:1/v2/project/a%20b/"
            "version?game_versions=%5B%221.21%26x%3D%22%23%22%5D&loaders=%5B%22fabric%22%5D");
}

}  // namespace
}  // namespace morva
