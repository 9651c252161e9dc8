#include "skin/skin.hpp"

#include <gtest/gtest.h>

#include "fake_ms.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva::skin {
namespace {

using nlohmann::json;
using test::Answer;
using test::FakeMs;

// The same id in both spellings: accounts are stored with hyphens here, while the session address
// is expected to carry the form without them.
const std::string kUuid = "5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68";
const std::string kId = "5b7e1c042d9a4f638e15a0c9d7f42b68";

// Takes a list of pairs, not a map, so a test can repeat a property name and fix its order.
std::string profile_with(const std::vector<std::pair<std::string, std::string>>& props) {
  json list = json::array();
  for (auto& [n, v] : props) list.push_back({{"name", n}, {"value", v}});
  return json{{"id", kId}, {"name", "Steve"}, {"properties", list}}.dump();
}

std::string textures(const std::string& payload) { return crypto::base64_encode(payload); }

// `state` is built from the directory and the fake's endpoints, so it must be declared after both.
// It is also destroyed before them.
struct SkinFixture : ::testing::Test {
  test::TempDir dir;
  FakeMs fake;
  std::shared_ptr<AppState> state = test::make_state(dir.path(), fake.endpoints());

  // Appends without touching active_uuid. The lock is released on return, so the command under
  // test can take it.
  void store_account(timeutil::Timestamp expires, std::string uuid = kUuid) {
    auto s = state->accounts->lock();
    s->accounts.push_back(auth::Account{uuid, "Steve", "game-token", expires, "ms-refresh-old"});
  }
};

TEST_F(SkinFixture, CurrentSkin) {
  const std::string skin_url = "http://textures.minecraft.net/texture/abc";
  struct Case {
    const char* name;
    Answer answer;
    // Successes are compared in full, key order included; errors only by how they begin, since the
    // parser's own words may follow.
    const char* result;  // JSON text of the result, or the error text
    // A 404 means "no skin" and succeeds with null, but 204 and an empty 200 are errors: a success
    // status promises a profile. Inside the payload a missing or null SKIN is null again, while a
    // missing `textures` field is an error.
    bool ok;
  } cases[] = {
      {"not found", {404, "{}"}, "null", true},
      {"no content", {204, ""}, "http: error decoding response body", false},
      {"empty success body", {200, ""}, "http: error decoding response body", false},
      {"no properties", {200, R"({"id":"x","name":"y"})"}, "http: error decoding response body", false},
      {"no textures property", {200, profile_with({{"other", "x"}})}, "null", true},
      {"slim",
       {200, profile_with({{"textures", textures(R"({"textures":{"SKIN":{"url":")" + skin_url +
                                                 R"(","metadata":{"model":"slim"}}}})")}})},
       R"({"url":"http://textures.minecraft.net/texture/abc","variant":"slim"})",
       true},
      {"first textures counts",
       {200, profile_with({{"textures", textures(R"({"textures":{"SKIN":{"url":"first"}}})")},
                           {"textures", textures(R"({"textures":{"SKIN":{"url":"second"}}})")}})},
       R"({"url":"first","variant":"classic"})",
       true},
      {"no metadata",
       {200, profile_with({{"textures", textures(R"({"textures":{"SKIN":{"url":"u"}}})")}})},
       R"({"url":"u","variant":"classic"})",
       true},
      {"metadata without model",
       {200, profile_with({{"textures", textures(R"({"textures":{"SKIN":{"url":"u","metadata":{}}}})")}})},
       R"({"url":"u","variant":"classic"})",
       true},
      {"model in capitals",
       {200,
        profile_with({{"textures", textures(R"({"textures":{"SKIN":{"url":"u","metadata":{"model":"SLIM"}}}})")}})},
       R"({"url":"u","variant":"classic"})",
       true},
      {"no SKIN", {200, profile_with({{"textures", textures(R"({"textures":{"CAPE":{"url":"c"}}})")}})}, "null", true},
      {"SKIN null", {200, profile_with({{"textures", textures(R"({"textures":{"SKIN":null}})")}})}, "null", true},
      {"value not base64", {200, profile_with({{"textures", "eyJ0ZXh0dXJlcyI6e30"}})}, "textures base64: ", false},
      {"payload without textures",
       {200, profile_with({{"textures", textures(R"({"profileId":"x"})")}})},
       "json: missing field `textures`",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.set(std::string(FakeMs::session_prefix) + kId, c.answer);
    auto r = test::call(state, "skin_current", {{"uuid", kUuid}});
    if (c.ok) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), c.result);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.result)) << r.error();
    }
  }
  // No account is stored in this test, so the lookup must work from the id alone and send no
  // token.
  for (auto& req : fake.requests()) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, std::string(FakeMs::session_prefix) + kId);
    EXPECT_FALSE(req.headers.count("Authorization"));
    EXPECT_EQ(req.header("User-Agent"), "MorvaLauncher/0.17.3");
  }
}

TEST_F(SkinFixture, ProfileIdReachesTheAddressOnlyAsHex) {
  fake.set(std::string(FakeMs::session_prefix) + kId, {404, ""});
  ASSERT_TRUE(test::call(state, "skin_current", {{"uuid", kId}}));  // without hyphens: used as it is
  EXPECT_EQ(fake.requests().back().path, std::string(FakeMs::session_prefix) + kId);
  // Each of these could change the path or query of the request, or leaves no hex digit once the
  // hyphens are gone.
  for (const char* bad : {"../../minecraft/profile", "abc?x=1", "abc/def", "abc%2F", "", "---", "abc def"}) {
    auto r = test::call(state, "skin_current", {{"uuid", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid uuid")) << r.error();
  }
  // The one request is the valid lookup above: all seven bad ids were turned down before anything
  // was sent.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(SkinForm, PartsInOrderWithAFreshBoundary) {
  // The length is given because the bytes contain a zero, at which a plain C string would end. The
  // form must carry it through.
  std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  Multipart a = skin_form("slim", png);
  Multipart b = skin_form("slim", png);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(a.content_type.starts_with(prefix));
  std::string boundary = a.content_type.substr(prefix.size());
  EXPECT_NE(b.content_type, a.content_type);
  // The line break before a boundary belongs to the delimiter, so the image bytes stay exactly as
  // they were. The final delimiter has two more hyphens; without them a parser would wait for
  // another part.
  EXPECT_EQ(a.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\nslim\r\n--" +
                        boundary +
                        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
                        "Content-Type: image/png\r\n\r\n" +
                        png + "\r\n--" + boundary + "--\r\n");
}

TEST_F(SkinFixture, UploadSendsTheImage) {
  store_account(timeutil::now() + std::chrono::hours(1));
  std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
  auto r = test::call(state, "skin_upload",
                      {{"uuid", kUuid}, {"variant", "slim"}, {"pngBase64", crypto::base64_encode(png)}});
  ASSERT_TRUE(r) << r.error();
  // Success carries no data: the reply is JSON null.
  EXPECT_EQ(*r, nullptr);
  auto reqs = fake.requests_to(FakeMs::skins);
  ASSERT_EQ(reqs.size(), 1u);
  const auto& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("Authorization"), "Bearer game-token");
  EXPECT_EQ(req.header("User-Agent"), "MorvaLauncher/0.17.3");
  EXPECT_TRUE(req.header("Content-Type").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(req.parts.size(), 2u);
  // Matched by name, not by position; the order of the parts is fixed by the form test above.
  for (auto& p : req.parts) {
    if (p.name == "variant") {
      EXPECT_EQ(p.content, "slim");
      EXPECT_EQ(p.filename, "");
    } else {
      EXPECT_EQ(p.name, "file");
      EXPECT_EQ(p.filename, "skin.png");
      EXPECT_EQ(p.content_type, "image/png");
      EXPECT_EQ(p.content, png);
    }
  }
  EXPECT_EQ(fake.requests().size(), 1u);  // no refresh for a valid token
}

TEST_F(SkinFixture, UploadFailures) {
  store_account(timeutil::now() + std::chrono::hours(1));
  std::string good = crypto::base64_encode("png-bytes");
  struct Case {
    const char* name;
    std::string uuid;
    std::string variant;
    std::string image;
    // Without an answer of its own, a case gets 200 from the fake.
    std::optional<Answer> answer;
    // Empty means that the upload must succeed.
    std::string message;  // exact, or a prefix ending in ": "
    bool sent;
  } cases[] = {
      {"unknown account", "00000000-0000-0000-0000-000000000000", "classic", good, std::nullopt, "no account selected",
       false},
      {"data address prefix", kUuid, "classic", "data:image/png;base64," + good, std::nullopt, "bad base64: ", false},
      {"line break", kUuid, "classic", good.substr(0, 4) + "\n" + good.substr(4), std::nullopt, "bad base64: ", false},
      {"whole groups need no padding", kUuid, "classic", "cG5nLWJ5dGVz", std::nullopt, "", true},
      {"padding left out", kUuid, "classic", "cG5nLQ", std::nullopt, "bad base64: ", false},
      {"padding not canonical", kUuid, "classic", "cG5nLR==", std::nullopt, "bad base64: ", false},
      {"blank inside", kUuid, "classic", "cG5n LQ==", std::nullopt, "bad base64: ", false},
      {"url-safe alphabet", kUuid, "classic", "-_-_", std::nullopt, "bad base64: ", false},
      {"refused, any variant", kUuid, "wide", good, Answer{400, R"({"errorMessage":"Invalid skin"})"},
       R"(Skin-Upload fehlgeschlagen (400 Bad Request): {"errorMessage":"Invalid skin"})", true},
      {"refused, empty body", kUuid, "classic", good, Answer{401, ""},
       "Skin-Upload fehlgeschlagen (401 Unauthorized): ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases have left their requests in the fake, so a new one shows only as a rise in the
    // count.
    auto sent_before = fake.requests_to(FakeMs::skins).size();
    fake.set(FakeMs::skins, c.answer.value_or(Answer{200, ""}));
    auto r = test::call(state, "skin_upload", {{"uuid", c.uuid}, {"variant", c.variant}, {"pngBase64", c.image}});
    bool sent = fake.requests_to(FakeMs::skins).size() > sent_before;
    EXPECT_EQ(sent, c.sent);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    // An upload error with an empty body also ends in ": " but is the whole message, so texts that
    // start with "Skin" are compared exactly. The others must have a reason after the prefix.
    if (c.message.ends_with(": ") && !c.message.starts_with("Skin")) {
      EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
      EXPECT_GT(r.error().size(), c.message.size());
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
    if (sent) EXPECT_EQ(fake.requests_to(FakeMs::skins).back().parts.size(), 2u);
  }
  // The variant goes out unchanged.
  for (auto& req : fake.requests_to(FakeMs::skins))
    for (auto& p : req.parts)
      if (p.name == "variant") EXPECT_TRUE(p.content == "classic" || p.content == "wide") << p.content;
}

// The account to refresh is second in the list and not active, so a refresh that wrote to the
// first or to the active account would show.
TEST_F(SkinFixture, ExpiredTokenIsRefreshedFirstAndTheAccountBecomesActive) {
  {
    auto s = state->accounts->lock();
    s->accounts.push_back(auth::Account{"other", "Alex", "t", timeutil::now() + std::chrono::hours(1), "r"});
    s->active_uuid = "other";
  }
  // Uses the id of the fake's own profile, so the account that comes back from the refresh matches
  // the stored one and replaces it at index 1.
  store_account(timeutil::now() - std::chrono::seconds(1), FakeMs::profile_uuid);
  fake.set(FakeMs::skins, {500, "boom"});
  auto r =
      test::call(state, "skin_upload",
                 {{"uuid", FakeMs::profile_uuid}, {"variant", "classic"}, {"pngBase64", crypto::base64_encode("x")}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Skin-Upload fehlgeschlagen (500 Internal Server Error): boom");
  // The whole sign-in chain runs before the upload, which then carries the new token.
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{FakeMs::token, FakeMs::xbl, FakeMs::xsts, FakeMs::login,
                                                    FakeMs::profile, FakeMs::skins}));
  EXPECT_EQ(fake.requests_to(FakeMs::skins).at(0).header("Authorization"), std::string("Bearer ") + FakeMs::mc_token);
  auto s = state->accounts->lock();
  // The upload failed with 500, yet the refresh is kept: the account is active, holds the new
  // refresh token and is on disk. Losing it would leave the old refresh token in use.
  EXPECT_EQ(s->active_uuid, FakeMs::profile_uuid);
  EXPECT_EQ(s->accounts[1].ms_refresh_token, FakeMs::ms_refresh);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "accounts.json"));
}

TEST_F(SkinFixture, ExpiredTokenWhoseRefreshFails) {
  store_account(timeutil::now() - std::chrono::seconds(1));
  fake.set(FakeMs::token, {400, R"({"error":"invalid_grant"})"});
  auto r = test::call(state, "skin_reset", {{"uuid", kUuid}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("http: HTTP status client error (400 Bad Request)")) << r.error();
  // The failed refresh stops the command before it reaches the skin service.
  EXPECT_TRUE(fake.requests_to(FakeMs::active_skin).empty());
}

TEST_F(SkinFixture, Reset) {
  store_account(timeutil::now() + std::chrono::hours(1));
  // An unknown account is an error, not a reason to fall back to some other one.
  EXPECT_EQ(test::call(state, "skin_reset", {{"uuid", "nobody"}}).error(), "no account selected");
  auto r = test::call(state, "skin_reset", {{"uuid", kUuid}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  auto req = fake.requests_to(FakeMs::active_skin).at(0);
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.header("Authorization"), "Bearer game-token");
  EXPECT_TRUE(req.body.empty());
  fake.set(FakeMs::active_skin, {403, "nope"});
  EXPECT_EQ(test::call(state, "skin_reset", {{"uuid", kUuid}}).error(),
            "Skin-Reset fehlgeschlagen (403 Forbidden): nope");
}

TEST(SkinProfileId, WhatCounts) {
  EXPECT_TRUE(is_profile_id(kUuid));
  EXPECT_TRUE(is_profile_id(kId));
  // Capitals count, and six digits are enough: the length is not checked.
  EXPECT_TRUE(is_profile_id("ABCDEF"));
  EXPECT_FALSE(is_profile_id(""));
  EXPECT_FALSE(is_profile_id("-"));
  EXPECT_FALSE(is_profile_id("abc/"));
  // The first letter after the hex digits.
  EXPECT_FALSE(is_profile_id("g"));
}

}  // namespace
}  // namespace morva::skin
