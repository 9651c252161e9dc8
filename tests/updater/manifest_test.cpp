/*
 * Follows an update manifest from its JSON text to the answer of the `check_update` command. The
 * first tests take the steps singly: comparing versions, reading the fields, and choosing the
 * download for the kind of installation. The later ones serve the manifest from a loopback server
 * and check the fetched result, the error texts and the command's whole JSON answer. Most tests
 * are tables whose row name is printed when a check fails.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include "fake_download_server.hpp"
#include "test_env.hpp"
#include "util/json_strict.hpp"

namespace morva::updater {
namespace {

using test::FakeDownloadServer;

TEST(VersionGt, ComparesDottedNumbers) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool newer;
  };
  // Versions are split at dots, pieces that are not a u32 are dropped, and the rest is compared
  // place by place with missing places as 0. So "0.17.4-beta" shrinks to 0.17 and is not newer
  // than 0.17.3, while "v0.18.0" loses "v0" and becomes 18.0, which is. "0.-1.3" turns into 0.3
  // and loses, because 3 is less than 17. A leading plus before digits is accepted, a minus is
  // not.
  const Row rows[] = {
      {"minor bump", "0.18.0", "0.17.3", true},
      {"same", "0.17.3", "0.17.3", false},
      {"trailing zero", "0.17.3.0", "0.17.3", false},
      {"numeric not lexical", "0.17.10", "0.17.9", true},
      {"older", "0.17.2", "0.17.3", false},
      {"suffix piece dropped", "0.17.4-beta", "0.17.3", false},
      {"rc suffix dropped", "1.0.0-rc1", "0.17.3", true},
      {"v prefix dropped shifts places", "v0.18.0", "0.17.3", true},
      {"empty", "", "0.17.3", false},
      {"no numbers", "x.y", "0.0.1", false},
      {"against empty", "1", "", true},
      {"plus sign", "0.17.+5", "0.17.4", true},
      {"leading zeros", "0.17.007", "0.17.6", true},
      {"lone plus dropped", "0.+.18", "0.17.3", true},
      {"minus dropped", "0.-1.3", "0.17.3", false},
      {"over u32 dropped", "4294967296.1", "0.17.3", true},
      {"u32 max kept", "4294967295", "4294967294", true},
      {"leading blank dropped", " 1.0", "0.17.3", false},
      {"double dot", "0..18", "0.17.3", true},
  };
  for (const auto& r : rows) EXPECT_EQ(version_gt(r.a, r.b), r.newer) << r.name;
}

TEST(Manifest, ReadingRules) {
  struct Row {
    const char* name;
    const char* text;
    bool ok;
    // An empty part is found in any text, so such a row checks the refusal alone.
    const char* error_part;  // when not ok
  };
  const Row rows[] = {
      {"minimal", R"({"version":"1.0.0","url":"https://x/a"})", true, ""},
      {"null optional", R"({"version":"1.0.0","url":"u","notes":null,"sha1":null})", true, ""},
      {"extra key ignored", R"({"version":"1.0.0","url":"u","channel":"beta"})", true, ""},
      {"missing url", R"({"version":"1.0.0"})", false, "url"},
      {"missing version", R"({"url":"u"})", false, "version"},
      {"duplicate key", R"({"version":"1.0.0","url":"u","url":"v"})", false, "duplicate field `url`"},
      {"number as text", R"({"version":1,"url":"u"})", false, "invalid type"},
      {"optional not text", R"({"version":"1","url":"u","sha1":true})", false, "invalid type"},
      {"not an object", R"("1.0.0")", false, ""},
  };
  for (const auto& r : rows) {
    // Parsing and field reading can both refuse a text; a parse error is carried over into the
    // same result type, so a row need not say which step failed.
    auto doc = sjson::parse(r.text);
    std::expected<Manifest, std::string> m =
        doc ? manifest_from_json(*doc) : std::expected<Manifest, std::string>(std::unexpected(doc.error()));
    // Must stop the test on a mismatch, as error() may be read below only when there is no value.
    ASSERT_EQ(m.has_value(), r.ok) << r.name;
    if (!r.ok) {
      EXPECT_NE(m.error().find(r.error_part), std::string::npos) << r.name << ": " << m.error();
    }
  }
}

TEST(Manifest, FullManifestKeepsEveryField) {
  // Each field has its own value, so two fields swapped by the reader would show up.
  auto doc = sjson::parse(R"({"version":"0.18.0","url":"g","url_linux":"l","url_linux_deb":"d","notes":"n",
                              "sha1":"s","sha1_linux":"sl","sha1_linux_deb":"sd"})");
  ASSERT_TRUE(doc);
  auto m = manifest_from_json(*doc);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.18.0");
  EXPECT_EQ(m->url, "g");
  EXPECT_EQ(m->url_linux, "l");
  EXPECT_EQ(m->url_linux_deb, "d");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->sha1, "s");
  EXPECT_EQ(m->sha1_linux, "sl");
  EXPECT_EQ(m->sha1_linux_deb, "sd");
}

TEST(Resolve, ChoosesAssetForInstallation) {
  // The values stand in the order version, generic url, Linux url, package url, notes, then the
  // three digests in the same order as the urls.
  Manifest full{"0.18.0", "g", "l", "d", std::nullopt, "sg", "sl", "sd"};
  Manifest no_linux_sha{"0.18.0", "g", "l", std::nullopt, std::nullopt, "sg", std::nullopt, std::nullopt};
  Manifest minimal{"0.18.0", "g", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Manifest deb_only{"0.18.0", "g", std::nullopt, "d", std::nullopt, "sg", std::nullopt, std::nullopt};
  using P = std::optional<std::filesystem::path>;
  using S = std::optional<std::string>;
  struct Row {
    const char* name;
    const Manifest* m;
    S appimage;
    P exe;
    std::string url;
    S sha1;
    AssetKind kind;
  };
  // A set APPIMAGE outranks the executable's path. Without it, a path in /usr/bin or
  // /usr/local/bin, or one containing ".deb", leads to the package if the manifest has one. Where
  // the wanted url is missing, the generic one is used, as with `minimal` in /usr/bin, which gives
  // "g" and kind Elf. The digest must belong to the chosen url: `no_linux_sha` yields "l" with no
  // digest, not "sg", which would be compared with the wrong file.
  const Row rows[] = {
      {"usr/bin without APPIMAGE takes the package", &full, S{}, P{"/usr/bin/morva-launcher"}, "d", "sd",
       AssetKind::Deb},
      {".deb in the path takes the package", &full, S{}, P{"/opt/x.deb/launcher"}, "d", "sd", AssetKind::Deb},
      {"APPIMAGE set takes the executable", &full, S{"/home/u/M.AppImage"}, P{"/usr/bin/morva-launcher"}, "l", "sl",
       AssetKind::Elf},
      {"APPIMAGE set to a missing file still counts", &full, S{"/nope"}, P{"/usr/bin/x"}, "l", "sl", AssetKind::Elf},
      {"home install takes the executable", &full, S{}, P{"/home/u/bin/launcher"}, "l", "sl", AssetKind::Elf},
      {"unknown executable path", &full, S{}, P{}, "l", "sl", AssetKind::Elf},
      {"linux url without its digest has none", &no_linux_sha, S{}, P{"/home/u/launcher"}, "l", S{}, AssetKind::Elf},
      {"minimal manifest anywhere", &minimal, S{}, P{"/usr/bin/x"}, "g", S{}, AssetKind::Elf},
      {"package without digest keeps none", &deb_only, S{}, P{"/usr/local/bin/x"}, "d", S{}, AssetKind::Deb},
      {"generic with its digest", &deb_only, S{"/a"}, P{"/usr/bin/x"}, "g", "sg", AssetKind::Elf},
  };
  for (const auto& r : rows) {
    auto a = resolve(*r.m, r.appimage, r.exe);
    EXPECT_EQ(a.url, r.url) << r.name;
    EXPECT_EQ(a.sha1, r.sha1) << r.name;
    EXPECT_EQ(a.kind, r.kind) << r.name;
  }
}

// Gives each test a server of its own, already listening when the test body starts.
class FetchTest : public ::testing::Test {
 protected:
  FakeDownloadServer server;
  net::Endpoints endpoints() {
    net::Endpoints e = net::Endpoints::real();
    // Only the maker's download base is redirected to the loopback server; the other endpoints
    // keep their real values.
    e.maker_download_base = server.base();
    return e;
  }
};

TEST_F(FetchTest, FetchManifestAnswers) {
  auto client = net::HttpClient::create("MorvaLauncher/0.17.3");
  ASSERT_TRUE(client);
  struct Row {
    const char* name;
    int status;
    const char* body;
    const char* outcome;  // version on success, else a part of the error text
    bool ok;
  };
  // A body that cannot be used is reported as an Http error too, even with status 200. A repeated
  // key is named in the text, whereas a missing url gives the general decoding message.
  const Row rows[] = {
      {"minimal", 200, R"({"version":"0.18.0","url":"u"})", "0.18.0", true},
      {"404", 404, "gone", "http: HTTP status client error (404 Not Found) for url (", false},
      {"bad json", 200, "{nope", "http: error decoding response body", false},
      {"duplicate key", 200, R"({"version":"1","version":"2","url":"u"})", "duplicate field `version`", false},
      {"missing url", 200, R"({"version":"0.18.0"})", "http: error decoding response body", false},
  };
  for (const auto& r : rows) {
    // Replaces the route on the same path, so one client meets a different answer in each row.
    server.set("/launcher-version.json", {r.body, r.status, "application/json"});
    auto m = fetch_manifest(**client, endpoints());
    ASSERT_EQ(m.has_value(), r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(m->version, r.outcome) << r.name;
    } else {
      EXPECT_EQ(m.error().kind(), ErrorKind::Http) << r.name;
      EXPECT_NE(m.error().message().find(r.outcome), std::string::npos) << r.name << ": " << m.error().message();
    }
  }
}

TEST_F(FetchTest, CheckUpdateCommand) {
  test::TempDir dir;
  auto state = test::make_state(dir / "data", endpoints());
  struct Row {
    const char* name;
    const char* manifest;
    const char* answer;  // the whole JSON answer
  };
  const Row rows[] = {
      {"newer with notes", R"({"version":"0.18.0","url":"https://g","url_linux":"https://l","notes":"Neu"})",
       R"({"current_version":"0.17.3","latest_version":"0.18.0","download_url":"https://l","notes":"Neu","update_available":true})"},
      {"same version, notes null", R"({"version":"0.17.3","url":"https://g","notes":null})",
       R"({"current_version":"0.17.3","latest_version":"0.17.3","download_url":"https://g","notes":null,"update_available":false})"},
  };
  for (const auto& r : rows) {
    server.set("/launcher-version.json", {r.manifest, 200, "application/json"});
    auto reply = test::call(state, "check_update");
    ASSERT_TRUE(reply) << r.name << ": " << reply.error();
    // Compares the serialised text, so the order of the keys counts as well as their values.
    EXPECT_EQ(reply->dump(), r.answer) << r.name;
  }
  server.set("/launcher-version.json", {"", 404, "text/plain"});
  auto reply = test::call(state, "check_update");
  ASSERT_FALSE(reply);
  // Only the start is compared, because the server's port differs from run to run.
  EXPECT_TRUE(reply.error().starts_with("http: HTTP status client error (404 Not Found)")) << reply.error();
}

}  // namespace
}  // namespace morva::updater
