/*
 * Finds the command for a page call, runs its body and passes the reply to the responder, either
 * before returning or from a spawned task. The body reads its arguments through Args, whose
 * getters throw ArgError when a key is missing or has the wrong type. run_body turns that, a
 * failed result or a std::exception into the reply's message, so the page gets an answer in these
 * cases too.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "util/json_strict.hpp"

namespace morva {

ArgError Args::invalid(std::string_view key, std::string_view reason) const {
  return ArgError{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

// A null that is present is returned like any other value, leaving the typed getter to judge it.
// The reference points into the payload and lives only as long as that does.
const nlohmann::json& Args::required(std::string_view key) const {
  if (payload_.bytes)
    throw invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                   command_, key));
  if (payload_.value.is_object()) {
    auto it = payload_.value.find(std::string(key));
    if (it != payload_.value.end()) return *it;
  }
  throw invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

// More lenient than required(): a payload that is not an object counts as a missing key. A bytes
// payload still throws.
const nlohmann::json* Args::optional(std::string_view key) const {
  if (payload_.bytes)
    throw invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                   command_, key));
  if (!payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(std::string(key));
  if (it == payload_.value.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(std::string_view key) const {
  auto r = sjson::as_string(required(key));
  if (!r) throw invalid(key, r.error());
  return *r;
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const auto* v = optional(key);
  if (!v) return std::nullopt;
  auto r = sjson::as_string(*v);
  if (!r) throw invalid(key, r.error());
  return *r;
}

std::uint32_t Args::u32(std::string_view key) const {
  auto r = sjson::as_u32(required(key));
  if (!r) throw invalid(key, r.error());
  return *r;
}

bool Args::boolean(std::string_view key) const {
  auto r = sjson::as_bool(required(key));
  if (!r) throw invalid(key, r.error());
  return *r;
}

Loader Args::loader(std::string_view key) const {
  const auto& v = required(key);
  // Checked first because get<std::string>() would throw a JSON exception, which run_body reports
  // as an internal error instead of an invalid argument.
  if (!v.is_string()) throw invalid(key, fmt::format("invalid type: {}, expected a string", sjson::describe(v)));
  auto l = loader_from_string(v.get<std::string>());
  if (!l)
    throw invalid(key, fmt::format("unknown variant `{}`, expected one of `vanilla`, `fabric`, `forge`, `quilt`, "
                                   "`neoforge`",
                                   v.get<std::string>()));
  return *l;
}

void CommandTable::add(std::string name, Mode mode, Body body) {
  commands_.insert_or_assign(std::move(name), Command{mode, std::move(body)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {
Reply run_body(const Command& cmd, const std::string& name, const std::shared_ptr<AppState>& state,
               const std::shared_ptr<AppHandle>& app, const Payload& payload) {
  try {
    Args args(name, payload);
    // Args keeps references to `name` and `payload`, so a body must not hold on to it after
    // returning.
    CallContext ctx{cmd.mode == Mode::Sync ? nullptr : state, app, args};
    auto r = cmd.body(ctx);
    if (!r) return std::unexpected(r.error().message());
    return std::move(*r);
  } catch (const ArgError& e) {
    // ArgError does not derive from std::exception, so the handler below would not catch it.
    return std::unexpected(e.message);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("internal error in {}: {}", name, e.what()));
  }
}
}  // namespace

bool dispatch_command(const CommandTable& table, const std::shared_ptr<AppState>& state,
                      const std::shared_ptr<AppHandle>& app, const std::string& name, Payload payload,
                      Responder respond) {
  const Command* cmd = table.find(name);
  if (!cmd) return false;
  if (cmd->mode == Mode::Sync) {
    respond(run_body(*cmd, name, state, app, payload));
    return true;
  }
  // The task can outlive this call, so it owns copies of what it needs. `cmd` stays a pointer into
  // the table, which must therefore outlive the task and not have this command replaced meanwhile.
  spawn_task([cmd, name, state, app, payload = std::move(payload), respond = std::move(respond)] {
    respond(run_body(*cmd, name, state, app, payload));
  });
  return true;
}

}  // namespace morva
