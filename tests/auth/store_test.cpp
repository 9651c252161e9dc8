/*
 * Checks the account store at two levels: by calling AccountStore directly, and through the
 * commands that share one store behind the lock in AppState. A test seeds accounts whose names,
 * tokens and expiry follow a fixed pattern, runs one operation, then compares the store in memory,
 * the accounts.json in a temporary folder and the requests that reached FakeMs. Time is passed to
 * token_for as an argument, so a test chooses whether a token counts as expired. Memory and file
 * are checked separately because a failed save leaves them different.
 */
#include "auth/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "fake_ms.hpp"
#include "test_env.hpp"

namespace morva::auth {
namespace {

using nlohmann::json;
using test::FakeMs;
using namespace std::chrono_literals;

// Shared expiry of the seeded accounts. Tests move the clock argument around it: one second
// earlier the token is still good, at this very instant it is already expired.
const auto kExpiry = *timeutil::parse_rfc3339("2026-05-01T12:00:00Z");

Account account(std::string uuid, std::string name) {
  // Both strings are built while name still holds its text; the next line moves name away.
  // account("x", "Old") therefore carries "tok-Old" and "refresh-Old", which lets a test tell
  // whose token was sent.
  std::string token = "tok-" + name, refresh = "refresh-" + name;
  return Account{std::move(uuid), std::move(name), std::move(token), kExpiry, std::move(refresh)};
}

// Keeps the store's order, so comparing the result also checks where an account sits, not just
// that it is present.
std::vector<std::string> uuids(const AccountStore& s) {
  std::vector<std::string> out;
  for (auto& a : s.accounts) out.push_back(a.uuid);
  return out;
}

unsigned mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a failed stat yields mode 0 and the comparison with 0600 fails instead of
  // reading garbage.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits that st_mode also holds and leaves the permission bits.
  return st.st_mode & 0777;
}

// Upserting always makes the account active, whether it was appended or replaced in its old
// position. Removing moves the active mark only when the removed account held it, and then to the
// first one left, or to none. An active uuid that names no account is left as it is: removing "a"
// while "ghost" is active ends with an empty list and "ghost" still active.
TEST(AccountStoreRules, UpsertAndRemove) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::optional<std::string> active;
    char op;  // 'u' upsert, 'r' remove
    std::string uuid;
    std::vector<std::string> after;
    std::optional<std::string> active_after;
  } cases[] = {
      {"upsert new appends and activates", {"a", "b"}, "a", 'u', "c", {"a", "b", "c"}, "c"},
      {"upsert known replaces in place", {"a", "b", "c"}, "c", 'u', "b", {"a", "b", "c"}, "b"},
      {"remove active picks the first left", {"a", "b", "c"}, "b", 'r', "b", {"a", "c"}, "a"},
      {"remove first active", {"a", "b", "c"}, "a", 'r', "a", {"b", "c"}, "b"},
      {"remove inactive keeps active", {"a", "b"}, "b", 'r', "a", {"b"}, "b"},
      {"remove last", {"a"}, "a", 'r', "a", {}, std::nullopt},
      {"remove unknown", {"a", "b"}, "b", 'r', "zz", {"a", "b"}, "b"},
      {"remove when active names nothing", {"a"}, "ghost", 'r', "a", {}, "ghost"},
      {"uuids compare case-sensitively", {"ab"}, "ab", 'r', "AB", {"ab"}, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountStore s;
    // The "old-" names mark untouched entries, so a replacement shows up as "new".
    for (auto& u : c.before) s.accounts.push_back(account(u, "old-" + u));
    s.active_uuid = c.active;
    if (c.op == 'u') {
      s.upsert(account(c.uuid, "new"));
    } else {
      s.remove(c.uuid);
    }
    EXPECT_EQ(uuids(s), c.after);
    EXPECT_EQ(s.active_uuid, c.active_after);
    if (c.op == 'u') {
      // For an upsert of "b" into a, b, c this expects the names old-a, new, old-c: exactly one
      // entry changed.
      for (auto& a : s.accounts) EXPECT_EQ(a.username, a.uuid == c.uuid ? "new" : "old-" + a.uuid);
    }
  }
}

// The test framework builds a new fixture for each test, so the folder and the recorded requests
// start empty. The member order matters, since file is computed from dir.
struct StoreFixture : ::testing::Test {
  test::TempDir dir;
  FakeMs fake;
  std::filesystem::path file = dir.path() / "accounts.json";

  std::shared_ptr<AppState> state_with(const std::string& content) {
    if (!content.empty()) test::write_file(file, content);
    return test::make_state(dir.path(), fake.endpoints());
  }
  // Puts the accounts in memory without saving them. accounts.json does not exist until a command
  // writes it, which the tests use to detect a write.
  std::shared_ptr<AppState> state_with(const AccountStore& s) {
    auto st = test::make_state(dir.path(), fake.endpoints());
    *st->accounts->lock() = s;
    // The lock was a temporary of the statement above and is already released here; a command
    // called on the returned state can take it.
    return st;
  }
};

// Loading is all or nothing: one account without its refresh token empties the whole store, and
// the active uuid becomes null with it. Unknown keys are ignored, an expiry may carry a zone
// offset, and an active uuid naming no account is kept. The view never shows tokens or expiry
// times.
TEST_F(StoreFixture, LoadingRules) {
  struct Case {
    const char* name;
    std::string content;
    std::string view;
  } cases[] = {
      {"two accounts",
       R"({"accounts":[{"uuid":"u1","username":"A","mc_access_token":"t","mc_expires_at":"2026-05-01T14:00:00+02:00",)"
       R"("ms_refresh_token":"r","extra":1}],"active_uuid":"u1","other":true})",
       R"({"accounts":[{"uuid":"u1","username":"A"}],"active_uuid":"u1"})"},
      {"no active key",
       R"({"accounts":[{"uuid":"u1","username":"A","mc_access_token":"t","mc_expires_at":"2026-05-01T12:00:00Z",)"
       R"("ms_refresh_token":"r"}]})",
       R"({"accounts":[{"uuid":"u1","username":"A"}],"active_uuid":null})"},
      {"active names nothing", R"({"accounts":[],"active_uuid":"ghost"})", R"({"accounts":[],"active_uuid":"ghost"})"},
      {"account lacks refresh token",
       R"({"accounts":[{"uuid":"u1","username":"A","mc_access_token":"t","mc_expires_at":"2026-05-01T12:00:00Z"}],)"
       R"("active_uuid":"u1"})",
       R"({"accounts":[],"active_uuid":null})"},
      {"duplicate key", R"({"accounts":[],"accounts":[]})", R"({"accounts":[],"active_uuid":null})"},
      {"empty file", " ", R"({"accounts":[],"active_uuid":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate folder for each case, so no case reads a file left by the one before.
    test::TempDir root;
    test::write_file(root.path() / "accounts.json", c.content);
    // The file has to be written before this call, because the accounts are expected to come from
    // it.
    auto st = test::make_state(root.path(), fake.endpoints());
    auto r = test::call(st, "list_accounts");
    ASSERT_TRUE(r) << r.error();
    // Comparing the dumped text checks the key order as well as the values.
    EXPECT_EQ(r->dump(), c.view);
  }
}

TEST_F(StoreFixture, SaveWritesThePrettyFormOwnerOnly) {
  // A wider-open file is already in place, so the 0600 check below covers overwriting and not just
  // creation.
  test::write_file(file, R"({"accounts":[]})");
  ::chmod(file.c_str(), 0644);
  AccountStore s;
  s.accounts = {account("u1", "A")};
  s.active_uuid = "u1";
  Paths paths(dir.path());
  ASSERT_TRUE(s.save(paths));
  EXPECT_EQ(mode_of(file), 0600u);
  // The exact text counts: two-space indent, this key order, times in UTC with Z, and no newline
  // at the end.
  EXPECT_EQ(test::read_file(file), R"({
  "accounts": [
    {
      "uuid": "u1",
      "username": "A",
      "mc_access_token": "tok-A",
      "mc_expires_at": "2026-05-01T12:00:00Z",
      "ms_refresh_token": "refresh-A"
    }
  ],
  "active_uuid": "u1"
})");
  s.remove("u1");
  ASSERT_TRUE(s.save(paths));
  EXPECT_EQ(test::read_file(file), "{\n  \"accounts\": [],\n  \"active_uuid\": null\n}");
}

TEST_F(StoreFixture, AccountCommands) {
  AccountStore s;
  s.accounts = {account("a", "A"), account("b", "B"), account("c", "C")};
  s.active_uuid = "b";
  auto st = state_with(s);

  // An unknown uuid is refused before anything is written, so the file is still absent afterwards.
  EXPECT_EQ(test::call(st, "set_active_account", {{"uuid", "zz"}}).error(), "no account selected");
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_EQ(*test::call(st, "set_active_account", {{"uuid", "c"}}), nullptr);
  EXPECT_EQ(st->accounts->lock()->active_uuid, "c");
  EXPECT_EQ(mode_of(file), 0600u);
  // Deleting the file first turns its presence after the next command into proof of a write.
  std::filesystem::remove(file);
  EXPECT_EQ(*test::call(st, "set_active_account", {{"uuid", "c"}}), nullptr);  // already active: written again
  EXPECT_TRUE(std::filesystem::exists(file));

  std::filesystem::remove(file);
  EXPECT_EQ(*test::call(st, "remove_account", {{"uuid", "nobody"}}), nullptr);  // nothing removed, still written
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(uuids(*st->accounts->lock()), (std::vector<std::string>{"a", "b", "c"}));

  // "c" has been active since the command above, so its removal hands the mark to the first
  // account left, "a".
  EXPECT_EQ(*test::call(st, "remove_account", {{"uuid", "c"}}), nullptr);
  EXPECT_EQ(test::call(st, "list_accounts")->dump(),
            R"({"accounts":[{"uuid":"a","username":"A"},{"uuid":"b","username":"B"}],"active_uuid":"a"})");
  ASSERT_TRUE(test::call(st, "remove_account", {{"uuid", "a"}}));
  ASSERT_TRUE(test::call(st, "remove_account", {{"uuid", "b"}}));
  EXPECT_EQ(test::read_file(file), "{\n  \"accounts\": [],\n  \"active_uuid\": null\n}");

  EXPECT_EQ(test::call(st, "remove_account").error(),
            "invalid args `uuid` for command `remove_account`: command remove_account missing required key uuid");
}

TEST_F(StoreFixture, FailedSaveKeepsTheChangeInMemory) {
  AccountStore s;
  s.accounts = {account("a", "A"), account("b", "B")};
  s.active_uuid = "a";
  auto st = state_with(s);
  // A folder with something in it at the file's path can neither be opened for writing nor be
  // replaced by a rename, so the save must fail.
  std::filesystem::create_directories(file / "x");
  auto r = test::call(st, "set_active_account", {{"uuid", "b"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  // The change is not rolled back: memory says "b" although the command reported an error.
  EXPECT_EQ(st->accounts->lock()->active_uuid, "b");
}

TEST_F(StoreFixture, ValidTokenNeedsNoRequest) {
  AccountStore s;
  s.accounts = {account("a", "A")};
  Paths paths(dir.path());
  auto r = s.token_for(paths, "a", fake.endpoints(), kExpiry - 1s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, s.accounts[0]);
  EXPECT_TRUE(fake.requests().empty());
  // A valid token is handed out with no side effects: nothing is saved and the account does not
  // become active.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(s.active_uuid);

  // "A" is the username of account "a"; the lookup goes by uuid, so it finds nothing.
  auto missing = s.token_for(paths, "A", fake.endpoints(), kExpiry - 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no account selected");
}

TEST_F(StoreFixture, ExpiredTokenIsRefreshedAndStored) {
  AccountStore s;
  // The account to refresh sits between two others, so an append or a reorder would show in the
  // uuid list below.
  s.accounts = {account("x", "X"), account(FakeMs::profile_uuid, "Old"), account("y", "Y")};
  s.active_uuid = "x";
  Paths paths(dir.path());
  // Taken before the call, which makes it a lower bound for the new expiry: at least 23 hours 59
  // minutes after this moment.
  auto before = timeutil::now();
  auto r = s.token_for(paths, FakeMs::profile_uuid, fake.endpoints(), kExpiry);  // exactly at the expiry
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->mc_access_token, FakeMs::mc_token);
  EXPECT_EQ(r->ms_refresh_token, FakeMs::ms_refresh);
  EXPECT_EQ(r->username, FakeMs::profile_name);
  EXPECT_GE(r->mc_expires_at, before + 86340s);
  // The fields are checked by position, so their order in the form is fixed too. The token sent is
  // the stored one, not the one the reply brings.
  auto form = fake.requests_to(FakeMs::token).at(0).form();
  EXPECT_EQ(form.at(0), (std::pair<std::string, std::string>{"grant_type", "refresh_token"}));
  EXPECT_EQ(form.at(3), (std::pair<std::string, std::string>{"refresh_token", "refresh-Old"}));
  EXPECT_EQ(uuids(s), (std::vector<std::string>{"x", FakeMs::profile_uuid, "y"}));
  EXPECT_EQ(s.accounts[1], *r);
  // A refresh also activates the account, even though "x" was active before.
  EXPECT_EQ(s.active_uuid, FakeMs::profile_uuid);
  EXPECT_EQ(mode_of(file), 0600u);
  auto saved = AccountStore::load(paths);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accounts[1].ms_refresh_token, FakeMs::ms_refresh);
}

TEST_F(StoreFixture, RefusedRefreshChangesNothing) {
  AccountStore s;
  s.accounts = {account("a", "A")};
  s.active_uuid = "a";
  Paths paths(dir.path());
  // Saved first, so there are known bytes to compare after the refusal.
  ASSERT_TRUE(s.save(paths));
  std::string bytes = test::read_file(file);
  fake.set(FakeMs::token, {400, R"({"error":"invalid_grant"})"});
  auto r = s.token_for(paths, "a", fake.endpoints(), kExpiry + 1s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("http: ")) << r.error().message();
  EXPECT_EQ(test::read_file(file), bytes);
  EXPECT_EQ(s.accounts[0], account("a", "A"));
  // The refused token request is the last one; no later step of the sign-in is tried.
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{FakeMs::token}));
}

TEST_F(StoreFixture, RefreshWhoseSaveFailsKeepsTheNewAccountInMemory) {
  AccountStore s;
  s.accounts = {account("x", "X"), account(FakeMs::profile_uuid, "Old")};
  s.active_uuid = "x";
  Paths paths(dir.path());
  std::filesystem::create_directories(file / "x");
  auto r = s.token_for(paths, FakeMs::profile_uuid, fake.endpoints(), kExpiry);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("io: ")) << r.error().message();
  EXPECT_EQ(uuids(s), (std::vector<std::string>{"x", FakeMs::profile_uuid}));
  EXPECT_EQ(s.accounts[1].mc_access_token, FakeMs::mc_token);
  // The new refresh token must survive in memory, since the file could not take it.
  EXPECT_EQ(s.accounts[1].ms_refresh_token, FakeMs::ms_refresh);
  EXPECT_EQ(s.active_uuid, FakeMs::profile_uuid);
  // The next call finds the refreshed token valid and asks nothing.
  auto again = s.token_for(paths, FakeMs::profile_uuid, fake.endpoints(), kExpiry);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(fake.requests_to(FakeMs::token).size(), 1u);
}

TEST_F(StoreFixture, RefreshHoldsTheAccountLock) {
  AccountStore s;
  s.accounts = {account(FakeMs::profile_uuid, "Old")};
  auto st = state_with(s);
  // While the refresh is on the wire, a listing must wait for it and then see the refreshed account.
  std::promise<std::future<Reply>> started;
  // The hook hands the listing's future out instead of waiting for it. The listing needs the lock
  // that the refreshing thread holds, so waiting here would block both for good. The lambda copies
  // st to keep the state alive in its thread.
  fake.before(FakeMs::token, [&] {
    started.set_value(std::async(std::launch::async, [st] { return test::call(st, "list_accounts"); }));
  });
  {
    // Held for the whole refresh and released at the closing brace, which is what lets the listing
    // finish.
    auto store = st->accounts->lock();
    ASSERT_TRUE(store->token_for(st->paths, FakeMs::profile_uuid, st->endpoints, kExpiry));
  }
  // Checked before the wait below: had no token request been made, the promise would never be
  // filled and the test would hang.
  ASSERT_EQ(fake.requests_to(FakeMs::token).size(), 1u);
  // The first get fetches the future stored by the hook, the second waits for the listing itself.
  auto view = started.get_future().get().get();
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["accounts"][0]["username"], FakeMs::profile_name);
}

}  // namespace
}  // namespace morva::auth
