// Account and AccountStore: the signed-in accounts kept in accounts.json (owner-only).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "net/endpoints.hpp"
#include "util/time.hpp"

namespace morva::auth {

struct Account {
  std::string uuid;
  std::string username;
  std::string mc_access_token;
  timeutil::Timestamp mc_expires_at{};
  std::string ms_refresh_token;
  bool operator==(const Account&) const = default;
};

nlohmann::ordered_json to_json(const Account& a);
// What the page may see of an account: exactly "uuid" and "username".
nlohmann::ordered_json public_json(const Account& a);
std::expected<Account, std::string> account_from_json(const nlohmann::json& v);

struct AccountStore {
  std::vector<Account> accounts;
  std::optional<std::string> active_uuid;

  static Result<AccountStore> load(const Paths& paths);
  // Written with permission bits 0600 from creation on.
  Result<void> save(const Paths& paths) const;

  // Replaces the account with the same uuid in place, or appends it; it becomes the active account.
  void upsert(Account account);
  // Drops the account; when it was active, the first one left (if any) becomes active.
  void remove(std::string_view uuid);
  // The account with a game token valid at `now`: an expired token is refreshed (network requests, under the
  // caller's lock), the new account upserted and the store saved. `NoAccount` when no account has the uuid.
  Result<Account> token_for(const Paths& paths, std::string_view uuid, const net::Endpoints& endpoints,
                            timeutil::Timestamp now = timeutil::now());
};

nlohmann::ordered_json to_json(const AccountStore& s);
std::expected<AccountStore, std::string> account_store_from_json(const nlohmann::json& v);

}  // namespace morva::auth
