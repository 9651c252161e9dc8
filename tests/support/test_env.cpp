#include "test_env.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

namespace morva::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("morva-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void RecordingApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::shared_ptr<AppState> make_state(const fs::path& root, net::Endpoints endpoints) {
  auto s = AppState::init(Paths(root), std::move(endpoints));
  if (!s) throw std::runtime_error("state: " + s.error().message());
  return *s;
}

Reply call(const std::shared_ptr<AppState>& state, const std::string& name, nlohmann::json args,
           std::shared_ptr<AppHandle> app) {
  if (!app) app = std::make_shared<RecordingApp>();
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  bool taken = dispatch_command(command_table(), state, app, name, Payload{std::move(args), false},
                                [promise](Reply r) { promise->set_value(std::move(r)); });
  if (!taken) return std::unexpected(command_not_found(name));
  return future.get();
}

void write_file(const fs::path& p, std::string_view content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

PathPrepend::PathPrepend(const fs::path& dir) {
  const char* old = std::getenv("PATH");
  old_ = old ? old : "";
  std::string next = dir.string() + (old_.empty() ? "" : ":" + old_);
  ::setenv("PATH", next.c_str(), 1);
}

PathPrepend::~PathPrepend() { ::setenv("PATH", old_.c_str(), 1); }

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

EnvVar::~EnvVar() {
  if (old_)
    ::setenv(name_, old_->c_str(), 1);
  else
    ::unsetenv(name_);
}

void write_script(const fs::path& p, std::string_view body) {
  write_file(p, body);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace morva::test
