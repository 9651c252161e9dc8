// LauncherError, the one error type of the backend, and Result<T>.
#pragma once
#include <expected>
#include <string>
#include <system_error>


namespace morva {

enum class ErrorKind {
  Io,
  Http,
  Json,
  Zip,
  Auth,
  AuthDeclined,
  AuthExpired,
  NoAccount,
  InstanceNotFound,
  VersionNotFound,
  NoJava,
  HashMismatch,
  Other,
};

class LauncherError {
 public:
  LauncherError(ErrorKind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  static LauncherError io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
  static LauncherError io(const std::error_code& ec);
  // errno-style failure: "<strerror> (os error N)"
  static LauncherError io_errno(int err);
  static LauncherError http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
  static LauncherError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
  static LauncherError zip(std::string text) { return {ErrorKind::Zip, std::move(text)}; }
  static LauncherError auth(std::string text) { return {ErrorKind::Auth, std::move(text)}; }
  static LauncherError instance_not_found(std::string id) { return {ErrorKind::InstanceNotFound, std::move(id)}; }
  static LauncherError version_not_found(std::string id) { return {ErrorKind::VersionNotFound, std::move(id)}; }
  static LauncherError hash_mismatch(std::string file) { return {ErrorKind::HashMismatch, std::move(file)}; }
  static LauncherError other(std::string text) { return {ErrorKind::Other, std::move(text)}; }

  ErrorKind kind() const { return kind_; }
  // What the kind carries (text, id, path or the library's error text); empty for the plain kinds.
  const std::string& detail() const { return detail_; }
  // The message text the page receives.
  std::string message() const;
  // Kind name followed by what it carries; used in start-up failure messages.
  std::string describe() const;

  bool operator==(const LauncherError&) const = default;

 private:
  ErrorKind kind_;
  std::string detail_;
};

template <class T>
using Result = std::expected<T, LauncherError>;

inline std::unexpected<LauncherError> fail(LauncherError e) { return std::unexpected(std::move(e)); }

// The page's form of an error: its message text as a JSON string.
std::string to_json(const LauncherError& e);

}  // namespace morva
