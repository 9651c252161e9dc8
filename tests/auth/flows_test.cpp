/*
 * Exercises the popup and device-code sign-ins from command to stored account, with fakes for the
 * Microsoft services and the application window. Each fixture test gets its own directory, fake
 * services and state. In the popup path, auth_open_window puts a verifier in a slot and opens a
 * window, whose navigation hook later catches the redirect and finishes with an event. In the
 * device path, auth_start fills pending_auth and auth_poll returns the outcome directly. Both end
 * in the same account store and accounts.json, so the tests check slots, requests, store and file
 * together.
 */
#include "auth/flows.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auth/ms.hpp"
#include "fake_app.hpp"
#include "fake_ms.hpp"
#include "test_env.hpp"

namespace morva::auth {
namespace {

using nlohmann::json;
using test::Answer;
using test::FakeMs;
using test::FakeWindowApp;

// Written out rather than taken from ms::redirect_address(), so a change to that function shows up
// as a failure. It names the real host even though the other addresses point at the fake.
const std::string kRedirect = "https://login.live.com/oauth20_desktop.srf";

// The lock is a temporary that ends with the return statement, so the caller gets a copy and holds
// nothing.
std::optional<std::string> slot(const std::shared_ptr<Slot>& s) { return *s->lock(); }

std::string query_value(const std::string& url, const std::string& name) {
  // Without a '?', find gives npos and q + 1 wraps to 0, so the whole string is decoded. The first
  // pair with the name wins, and a missing name gives an empty string.
  auto q = url.find('?');
  for (auto& [k, v] : net::form_decode(url.substr(q + 1)))
    if (k == name) return v;
  return "";
}

unsigned mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a failed stat gives mode 0, which cannot pass for 0600.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type bits: a regular file with mode 0100600 gives 0600.
  return st.st_mode & 0777;
}

Account account(std::string uuid, std::string name) {
  // Both tokens are built before the return statement moves name away.
  std::string token = "tok-" + name, refresh = "refresh-" + name;
  return Account{std::move(uuid), std::move(name), std::move(token), timeutil::now() + std::chrono::hours(1),
                 std::move(refresh)};
}

// Member order matters: state is built from dir and fake, so they must be declared before it, and
// they are destroyed after it.
struct SignInFlows : ::testing::Test {
  test::TempDir dir;
  FakeMs fake;
  std::shared_ptr<AppState> state = test::make_state(dir.path(), fake.endpoints());
  std::shared_ptr<FakeWindowApp> app = std::make_shared<FakeWindowApp>();

  SignInContext context() {
    // Takes the slot and account store from state itself, so a hook built here acts on what the
    // commands see.
    return SignInContext{app, state->pkce_verifier, state->accounts, state->paths, state->endpoints};
  }
  json list() {
    auto r = test::call(state, "list_accounts");
    EXPECT_TRUE(r);
    // Parsing the dump again turns the answer into plain json, whose objects compare equal
    // whatever their key order.
    return json::parse(r->dump());
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::vector<std::pair<std::string, std::string>> out;
    // Payloads become JSON text, so a string payload keeps its quotes: an error reads "no code in
    // redirect" with the quotes included.
    for (auto& [e, p] : app->events()) out.emplace_back(e, p.dump());
    return out;
  }
};

// An address counts as the redirect when it starts with the exact redirect text, whatever follows.
// The fragment is cut off before the query is looked for, so "#x?code=abc" yields no code. The
// first code wins, and error holds whichever of error and error_description comes first:
// "?error_description=denied&error=access_denied" gives "denied".
TEST(NavigationHook, WhichAddressesAreTheRedirect) {
  struct Case {
    const char* name;
    std::string address;
    bool redirect;
    std::optional<std::string> code;
    std::optional<std::string> error;
  } cases[] = {
      {"code", kRedirect + "?code=abc", true, "abc", std::nullopt},
      {"code and more pairs", kRedirect + "?lc=1031&code=M.C1_x-y&code=second", true, "M.C1_x-y", std::nullopt},
      {"error then description", kRedirect + "?error=access_denied&error_description=denied", true, std::nullopt,
       "access_denied"},
      {"description then error", kRedirect + "?error_description=denied&error=access_denied", true, std::nullopt,
       "denied"},
      {"code beside error", kRedirect + "?code=abc&error=server_error", true, "abc", "server_error"},
      {"escaped blanks", kRedirect + "?error_description=the%20user+declined", true, std::nullopt, "the user declined"},
      {"no query", kRedirect, true, std::nullopt, std::nullopt},
      {"fragment only", kRedirect + "#code=abc", true, std::nullopt, std::nullopt},
      {"query before fragment", kRedirect + "?code=abc#code=def", true, "abc", std::nullopt},
      {"question mark inside the fragment", kRedirect + "#x?code=abc", true, std::nullopt, std::nullopt},
      {"anything may follow", kRedirect + "x/y?code=abc", true, "abc", std::nullopt},
      {"other address", "https://login.live.com/ppsecure/post.srf?code=abc", false, std::nullopt, std::nullopt},
      {"other path on the host", "https://login.live.com/oauth20_authorize.srf?code=abc", false, std::nullopt,
       std::nullopt},
      {"plain http", "http://login.live.com/oauth20_desktop.srf?code=abc", false, std::nullopt, std::nullopt},
      {"prefix only", "https://login.live.com/oauth20_desktop", false, std::nullopt, std::nullopt},
      {"case differs", "https://LOGIN.live.com/oauth20_desktop.srf?code=abc", false, std::nullopt, std::nullopt},
      {"another host", "https://evil.example/?r=https://login.live.com/oauth20_desktop.srf?code=abc", false,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_redirect(c.address, ms::redirect_address());
    ASSERT_EQ(r.has_value(), c.redirect);
    // An address that is not the redirect has no parameters to compare.
    if (!r) continue;
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->error, c.error);
  }
}

TEST_F(SignInFlows, HookAllowsOtherNavigationsWithoutSideEffects) {
  // The hook returns true to let a navigation go on and false to stop it. The verifier is filled
  // in first, so the test can show that an unrelated page does not use it up.
  auto hook = navigation_hook(context());
  *state->pkce_verifier->lock() = "v";
  EXPECT_TRUE(hook("https://login.live.com/oauth20_authorize.srf?client_id=x"));
  EXPECT_TRUE(hook("http://login.live.com/oauth20_desktop.srf?code=abc"));
  EXPECT_TRUE(app->calls().empty());
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(slot(state->pkce_verifier), "v");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SignInFlows, WindowSignInStoresTheAccountAndTellsThePage) {
  auto r = test::call(state, "auth_open_window", json::object(), app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  // The close comes first, so a popup left from an earlier attempt goes away before the new one
  // opens under the same label.
  EXPECT_EQ(app->calls(), (std::vector<std::string>{"close auth-popup", "open auth-popup"}));
  auto windows = app->opened();
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.title, "Microsoft Anmelden");
  EXPECT_EQ(w.width, 500);
  EXPECT_EQ(w.height, 720);
  EXPECT_TRUE(w.url.starts_with(fake.base() + "/oauth20_authorize.srf?")) << w.url;
  // Read before the redirect, because completion empties the slot, and the value is needed below
  // to check the token request.
  auto verifier = slot(state->pkce_verifier);
  ASSERT_TRUE(verifier);
  EXPECT_EQ(query_value(w.url, "code_challenge"), ms::pkce_challenge(*verifier));
  // Opening the window only builds an address; the first request goes out after the redirect.
  EXPECT_TRUE(fake.requests().empty());

  EXPECT_FALSE(w.on_navigation(kRedirect + "?code=abc"));
  // The hook may return before the sign-in is finished, so everything below has to wait for the
  // event.
  app->wait_for_events(1);
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "auth:success");
  EXPECT_EQ(ev[0].second, R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","username":"Steve"})");
  EXPECT_EQ(app->calls().back(), "close auth-popup");
  EXPECT_FALSE(slot(state->pkce_verifier));

  auto form = fake.requests_to(FakeMs::token).at(0).form();
  // The form keeps its sending order: client_id and scope come before code, and code_verifier is
  // last.
  EXPECT_EQ(form[2], (std::pair<std::string, std::string>{"code", "abc"}));
  EXPECT_EQ(form.back(), (std::pair<std::string, std::string>{"code_verifier", *verifier}));

  EXPECT_EQ(list(), json::parse(R"({"accounts":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef",)"
                                R"("username":"Steve"}],"active_uuid":"01234567-89ab-cdef-0123-456789abcdef"})"));
  // The file belongs to its owner alone: no read or write access for group or others.
  EXPECT_EQ(mode_of(dir.path() / "accounts.json"), 0600u);
}

// Calls complete_sign_in directly, so no waiting is needed. Every outcome closes the popup, emits
// exactly one event and empties the verifier slot. The "error" row also carries a code, which
// shows that an error in the redirect wins and that nothing is sent.
TEST_F(SignInFlows, CompletionOutcomes) {
  struct Case {
    const char* name;
    bool verifier;
    RedirectParams redirect;
    std::optional<Answer> profile;  // the profile endpoint's answer, when it differs
    std::string event;
    std::string payload;
    // Whether the fake services should see any request at all.
    bool requests;
  } cases[] = {
      {"no verifier", false, {"abc", std::nullopt}, std::nullopt, "auth:error", R"("missing pkce verifier")", false},
      {"error", true, {"abc", "access_denied"}, std::nullopt, "auth:error", R"("access_denied")", false},
      {"no code", true, {std::nullopt, std::nullopt}, std::nullopt, "auth:error", R"("no code in redirect")", false},
      {"game not owned",
       true,
       {"abc", std::nullopt},
       Answer{404, ""},
       "auth:error",
       R"("auth: Microsoft account does not own Minecraft")",
       true},
      {"signed in",
       true,
       {"abc", std::nullopt},
       std::nullopt,
       "auth:success",
       R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","username":"Steve"})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh services, state and directory for each row, so an account stored by one cannot show up
    // in the next.
    test::TempDir root;
    FakeMs services;
    if (c.profile) services.set(FakeMs::profile, *c.profile);
    auto st = test::make_state(root.path(), services.endpoints());
    auto recorder = std::make_shared<FakeWindowApp>();
    if (c.verifier) *st->pkce_verifier->lock() = "v";
    complete_sign_in(SignInContext{recorder, st->pkce_verifier, st->accounts, st->paths, st->endpoints}, c.redirect);
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"close auth-popup"}));
    auto ev = recorder->events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].first, c.event);
    EXPECT_EQ(ev[0].second.dump(), c.payload);
    EXPECT_EQ(!services.requests().empty(), c.requests);
    EXPECT_FALSE(*st->pkce_verifier->lock());
    // Memory and file must agree: either both hold the account or neither does.
    bool stored = c.event == "auth:success";
    EXPECT_EQ(st->accounts->lock()->accounts.size(), stored ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(root.path() / "accounts.json"), stored);
  }
}

TEST_F(SignInFlows, CancelBeforeTheRedirectStoresNothing) {
  ASSERT_TRUE(test::call(state, "auth_open_window", json::object(), app));
  auto r = test::call(state, "auth_cancel");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  // The late redirect is still stopped from loading, but the cancel emptied the verifier slot, so
  // it ends in an error before any request.
  EXPECT_FALSE(app->opened().at(0).on_navigation(kRedirect + "?code=abc"));
  app->wait_for_events(1);
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"auth:error", R"("missing pkce verifier")"}}));
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(list()["accounts"], json::array());
}

TEST_F(SignInFlows, RedirectReportedTwiceCompletesOnce) {
  ASSERT_TRUE(test::call(state, "auth_open_window", json::object(), app));
  // A copy of the hook, usable after the list returned by opened() is gone.
  auto hook = app->opened().at(0).on_navigation;
  EXPECT_FALSE(hook(kRedirect + "?code=abc"));
  EXPECT_FALSE(hook(kRedirect + "?code=abc"));
  app->wait_for_events(2);
  auto ev = events();
  // The two completions may finish in either order. Sorting puts "auth:error" before
  // "auth:success", so the indexes below are fixed.
  std::sort(ev.begin(), ev.end());
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], (std::pair<std::string, std::string>{"auth:error", R"("missing pkce verifier")"}));
  EXPECT_EQ(ev[1].first, "auth:success");
  // The first completion takes the verifier out of the slot, so the second finds none and the code
  // is exchanged once.
  EXPECT_EQ(fake.requests_to(FakeMs::token).size(), 1u);
}

TEST_F(SignInFlows, FailedSaveReportsIoButKeepsTheAccount) {
  // A directory with something in it stands where the file should go, so neither writing nor
  // renaming a file onto it can succeed.
  std::filesystem::create_directories(dir.path() / "accounts.json" / "x");
  ASSERT_TRUE(test::call(state, "auth_open_window", json::object(), app));
  app->opened().at(0).on_navigation(kRedirect + "?code=abc");
  app->wait_for_events(1);
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "auth:error");
  EXPECT_TRUE(ev[0].second.get<std::string>().starts_with("io: ")) << ev[0].second;
  // The account enters the store in memory before the save, and a failed save does not take it out
  // again.
  EXPECT_EQ(list()["active_uuid"], FakeMs::profile_uuid);
}

TEST_F(SignInFlows, WindowThatCannotBeBuilt) {
  app->refuse_windows();
  auto r = test::call(state, "auth_open_window", json::object(), app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "window refused");
  // The verifier is stored before the window is opened, and a refusal leaves it in the slot.
  EXPECT_TRUE(slot(state->pkce_verifier));
  EXPECT_EQ(app->calls(), (std::vector<std::string>{"close auth-popup", "open auth-popup"}));
}

TEST_F(SignInFlows, AuthorizationAddressThatDoesNotParse) {
  // The address is checked after the verifier is stored but before any window call, so an existing
  // popup is not closed for a sign-in that cannot start.
  state->endpoints.ms_login = "not an address";
  auto r = test::call(state, "auth_open_window", json::object(), app);
  ASSERT_FALSE(r);
  EXPECT_TRUE(slot(state->pkce_verifier));
  EXPECT_TRUE(app->calls().empty());
}

TEST_F(SignInFlows, DeviceCodeSignIn) {
  auto started = test::call(state, "auth_start");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(
      started->dump(),
      R"({"device_code":"dev-code-1","user_code":"ABCD-EFGH","verification_uri":"https://www.microsoft.com/link",)"
      R"("expires_in":900,"interval":5,"message":"Go to the link and enter ABCD-EFGH"})");
  EXPECT_EQ(*state->pending_auth->lock(), "dev-code-1");

  // Two queued answers serve the first two polls; the third gets the fake's usual success.
  fake.queue(FakeMs::token, {400, R"({"error":"authorization_pending"})"});
  fake.queue(FakeMs::token, {400, R"({"error":"authorization_declined"})"});
  auto pending = test::call(state, "auth_poll");
  ASSERT_TRUE(pending) << pending.error();
  // Null means "not yet": the caller should poll again, and the code stays pending.
  EXPECT_EQ(*pending, nullptr);
  EXPECT_EQ(*state->pending_auth->lock(), "dev-code-1");
  EXPECT_EQ(test::call(state, "auth_poll").error(), "auth declined");
  // A declined poll does not empty the slot either, which is why the next poll can still send the
  // same code.
  EXPECT_EQ(*state->pending_auth->lock(), "dev-code-1");
  auto done = test::call(state, "auth_poll");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->dump(), R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","username":"Steve"})");
  EXPECT_FALSE(*state->pending_auth->lock());
  // With the slot empty the poll reports expiry without a request, so only three polls are counted
  // below.
  EXPECT_EQ(test::call(state, "auth_poll").error(), "auth expired");

  auto polls = fake.requests_to(FakeMs::token);
  ASSERT_EQ(polls.size(), 3u);
  for (auto& p : polls) EXPECT_EQ(p.form().at(2).second, "dev-code-1");
  EXPECT_EQ(list()["active_uuid"], FakeMs::profile_uuid);
  EXPECT_TRUE(app->events().empty());
}

TEST_F(SignInFlows, FailedStartKeepsThePendingCode) {
  ASSERT_TRUE(test::call(state, "auth_start"));
  fake.set(FakeMs::device_code, {503, ""});
  auto r = test::call(state, "auth_start");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("http: ")) << r.error();
  // The slot is overwritten only after a successful answer, so the earlier code can still be
  // polled.
  EXPECT_EQ(*state->pending_auth->lock(), "dev-code-1");
}

TEST_F(SignInFlows, CancelEmptiesBothSlots) {
  EXPECT_EQ(*test::call(state, "auth_cancel"), nullptr);  // nothing pending
  ASSERT_TRUE(test::call(state, "auth_start"));
  *state->pkce_verifier->lock() = "v";
  EXPECT_EQ(*test::call(state, "auth_cancel"), nullptr);
  EXPECT_FALSE(*state->pending_auth->lock());
  EXPECT_FALSE(slot(state->pkce_verifier));
  EXPECT_EQ(test::call(state, "auth_poll").error(), "auth expired");
  // The poll after the cancel ended at the empty slot and never reached the token endpoint.
  EXPECT_TRUE(fake.requests_to(FakeMs::token).empty());
}

TEST_F(SignInFlows, PollWhoseSaveFailsKeepsThePendingCode) {
  ASSERT_TRUE(test::call(state, "auth_start"));
  std::filesystem::create_directories(dir.path() / "accounts.json" / "x");
  auto r = test::call(state, "auth_poll");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  // The slot is emptied only after the save succeeds, although the account is already active in
  // memory.
  EXPECT_EQ(*state->pending_auth->lock(), "dev-code-1");
  EXPECT_EQ(list()["active_uuid"], FakeMs::profile_uuid);
}

TEST_F(SignInFlows, SignInOfAStoredAccountReplacesItInPlace) {
  {
    // The lock lives only in this block; the commands below need the same one.
    auto s = state->accounts->lock();
    s->accounts = {account(FakeMs::profile_uuid, "OldName"), account("other", "Alex")};
    s->active_uuid = "other";
  }
  ASSERT_TRUE(test::call(state, "auth_start"));
  ASSERT_TRUE(test::call(state, "auth_poll"));
  // The match is by uuid: the first entry turns from OldName into Steve without moving, Alex is
  // untouched, and the active account changes from "other" to the one signed in.
  EXPECT_EQ(list(), json::parse(R"({"accounts":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef","username":"Steve"},)"
                                R"({"uuid":"other","username":"Alex"}],)"
                                R"("active_uuid":"01234567-89ab-cdef-0123-456789abcdef"})"));
  auto s = state->accounts->lock();
  // The list command shows no tokens, so the store is read directly to prove that they were
  // replaced too.
  EXPECT_EQ(s->accounts[0].mc_access_token, FakeMs::mc_token);
  EXPECT_EQ(s->accounts[0].ms_refresh_token, FakeMs::ms_refresh);
}

}  // namespace
}  // namespace morva::auth
