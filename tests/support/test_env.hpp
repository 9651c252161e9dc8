// Test helpers: temporary folders, a state on a temporary data root, calling commands, recording events.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "commands/registry.hpp"

namespace morva::test {

namespace fs = std::filesystem;

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Records every event in order.
class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

// A state on its own data root (`dir/data`) with the given endpoints.
std::shared_ptr<AppState> make_state(const fs::path& root, net::Endpoints endpoints = net::Endpoints::real());

// Calls a command through the dispatcher and waits for its answer. An unknown name answers
// "Command {} not found" as the shell does.
Reply call(const std::shared_ptr<AppState>& state, const std::string& name,
           nlohmann::json args = nlohmann::json::object(), std::shared_ptr<AppHandle> app = nullptr);

// Writes a file, creating its folder.
void write_file(const fs::path& p, std::string_view content);
std::string read_file(const fs::path& p);

// Puts `dir` first on PATH for the life of the object (fake programs such as java, xdg-open, lspci).
class PathPrepend {
 public:
  explicit PathPrepend(const fs::path& dir);
  ~PathPrepend();

 private:
  std::string old_;
};

// Sets, or with no value unsets, an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Writes an executable shell script.
void write_script(const fs::path& p, std::string_view body);

}  // namespace morva::test
