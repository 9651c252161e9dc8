// The command dispatcher: matches a command name, decodes its arguments and answers with JSON or a message.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/task.hpp"
#include "util/error.hpp"
#include "app/state.hpp"
#include "instance/instance.hpp"

namespace morva {

using OJson = nlohmann::ordered_json;
// A command's answer: its JSON result, or the plain message text of its failure.
using Reply = std::expected<OJson, std::string>;
using Responder = std::function<void(Reply)>;

// The arguments of a call: normally a JSON object; `bytes` marks a raw-bytes payload.
struct Payload {
  nlohmann::json value = nlohmann::json::object();
  bool bytes = false;
};

// An argument that could not be decoded; its message is the full answer to the page.
struct ArgError {
  std::string message;
};

// Decodes the arguments of one call, one key at a time; a failure throws ArgError.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  bool boolean(std::string_view key) const;
  Loader loader(std::string_view key) const;

  // A record passed whole; `parse` returns std::expected<T, std::string>.
  template <class F>
  auto record(std::string_view key, F parse) const {
    const auto& v = required(key);
    auto r = parse(v);
    if (!r) throw invalid(key, r.error());
    return std::move(*r);
  }
  template <class F>
  auto opt_record(std::string_view key, F parse) const -> std::optional<typename decltype(parse(
                                                           std::declval<const nlohmann::json&>()))::value_type> {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    auto r = parse(*v);
    if (!r) throw invalid(key, r.error());
    return std::move(*r);
  }

  std::string_view command() const { return command_; }

 private:
  const nlohmann::json& required(std::string_view key) const;
  const nlohmann::json* optional(std::string_view key) const;  // missing or null -> nullptr
  ArgError invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Payload& payload_;
};

enum class Mode { Sync, Async, AsyncWithApp };

struct CallContext {
  std::shared_ptr<AppState> state;  // null for synchronous commands
  std::shared_ptr<AppHandle> app;   // set for commands that emit events or open windows
  const Args& args;
};

using Body = std::function<Result<OJson>(CallContext&)>;

struct Command {
  Mode mode;
  Body body;
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, Body body);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::unordered_map<std::string, Command> commands_;
};

// Takes a call of the page. Returns false (and does not answer) when the name is not a command; the caller
// then answers "Command {} not found". Synchronous commands are answered before it returns.
bool dispatch_command(const CommandTable& table, const std::shared_ptr<AppState>& state,
                      const std::shared_ptr<AppHandle>& app, const std::string& name, Payload payload,
                      Responder respond);

std::string command_not_found(std::string_view name);

}  // namespace morva
