/*
 * Converts signed-in accounts to JSON and back, keeps them in accounts.json and hands out a game
 * token that has not expired. Loading goes from the file through account_store_from_json, which
 * parses each account in turn; saving goes back through the two to_json overloads. upsert and
 * remove change memory only, so their caller has to save, while token_for saves by itself after a
 * refresh. Nothing here takes a lock: callers hold one around the store.
 */
#include "auth/store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/store_file.hpp"
#include "auth/ms.hpp"
#include "util/json_strict.hpp"

namespace morva::auth {

// Carries both tokens, so its result belongs in the file and not in an answer to the page. The
// keys must stay the same as those account_from_json reads.
OJson to_json(const Account& a) {
  OJson j;
  j["uuid"] = a.uuid;
  j["username"] = a.username;
  j["mc_access_token"] = a.mc_access_token;
  j["mc_expires_at"] = timeutil::format_rfc3339(a.mc_expires_at);
  j["ms_refresh_token"] = a.ms_refresh_token;
  return j;
}

// Built up from an empty object, so a field added to Account stays hidden from the page until it
// is named here.
OJson public_json(const Account& a) {
  OJson j;
  j["uuid"] = a.uuid;
  j["username"] = a.username;
  return j;
}

std::expected<Account, std::string> account_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"uuid", "username", "mc_access_token", "mc_expires_at", "ms_refresh_token"}, 5, "struct Account");
  Account a;
  a.uuid = f.str("uuid");
  a.username = f.str("username");
  a.mc_access_token = f.str("mc_access_token");
  std::string expires = f.str("mc_expires_at");
  a.ms_refresh_token = f.str("ms_refresh_token");
  // One check covers all five reads. It comes before the time is parsed, so a missing field is
  // reported as such and not as an invalid time stamp.
  if (!f.ok()) return std::unexpected(*f.error());
  auto t = timeutil::parse_rfc3339(expires);
  if (!t) return std::unexpected(fmt::format("invalid time stamp `{}`", expires));
  a.mc_expires_at = *t;
  return a;
}

OJson to_json(const AccountStore& s) {
  OJson list = OJson::array();
  for (const auto& a : s.accounts) list.push_back(to_json(a));
  OJson j;
  j["accounts"] = std::move(list);
  // The key is written even with no active account, as null.
  j["active_uuid"] = s.active_uuid ? OJson(*s.active_uuid) : OJson(nullptr);
  return j;
}

std::expected<AccountStore, std::string> account_store_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"accounts", "active_uuid"}, 1, "struct AccountStore");
  const auto* list = f.value("accounts");
  AccountStore s;
  s.active_uuid = f.opt_str("active_uuid");
  if (!f.ok()) return std::unexpected(*f.error());
  // The pointer is followed only now, after f.ok() has passed.
  if (!list->is_array()) return std::unexpected("invalid type, expected a sequence");
  for (const auto& item : *list) {
    auto a = account_from_json(item);
    // One bad account fails the whole load; no partial store is returned.
    if (!a) return std::unexpected(a.error());
    s.accounts.push_back(std::move(*a));
  }
  return s;
}

Result<AccountStore> AccountStore::load(const Paths& paths) {
  return store_file::load<AccountStore>(paths.root / "accounts.json",
                                        [](const nlohmann::json& v) { return account_store_from_json(v); });
}

Result<void> AccountStore::save(const Paths& paths) const {
  return store_file::save(paths.root / "accounts.json", to_json(*this), 0600);
}

void AccountStore::upsert(Account account) {
  // Copied first because account is moved from below, while the uuid is still needed for
  // active_uuid.
  std::string uuid = account.uuid;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uuid == uuid; });
  if (it != accounts.end()) {
    *it = std::move(account);
  } else {
    accounts.push_back(std::move(account));
  }
  active_uuid = std::move(uuid);
}

void AccountStore::remove(std::string_view uuid) {
  // An unknown uuid leaves the list as it is. The view is read again after the erase, so it must
  // not point into a string held by this store.
  std::erase_if(accounts, [&](const Account& a) { return a.uuid == uuid; });
  if (active_uuid && *active_uuid == uuid) {
    if (accounts.empty()) {
      active_uuid.reset();
    } else {
      active_uuid = accounts.front().uuid;
    }
  }
}

Result<Account> AccountStore::token_for(const Paths& paths, std::string_view uuid, const net::Endpoints& endpoints,
                                        timeutil::Timestamp now) {
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uuid == uuid; });
  if (it == accounts.end()) return fail(LauncherError(ErrorKind::NoAccount));
  // A token counts as expired from the exact second of its expiry: with 12:00:00 stored, a call at
  // 11:59:59 returns the stored account and one at 12:00:00 refreshes.
  if (now < it->mc_expires_at) return *it;
  auto flow = ms::AuthFlow::create(endpoints);
  if (!flow) return fail(flow.error());
  auto fresh = flow->refresh(it->ms_refresh_token);
  if (!fresh) return fail(fresh.error());
  // Passes a copy, since the account is still returned below. This also makes it the active
  // account, whichever was active before, and may move the list, so the iterator must not be used
  // afterwards.
  upsert(*fresh);
  // When saving fails the caller gets the error, though the store in memory already holds the new
  // tokens.
  if (auto saved = save(paths); !saved) return fail(saved.error());
  return std::move(*fresh);
}

}  // namespace morva::auth
