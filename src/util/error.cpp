/*
 * Turns errors into text in two forms, a worded message and the kind's name with its detail.
 * System error codes become errno text with the number attached; other error categories keep their
 * own wording. Both forms depend on the kind, so a new kind needs an entry in each.
 */
#include "util/error.hpp"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace morva {

LauncherError LauncherError::io(const std::error_code& ec) {
  // Both categories carry errno values on Linux, so the number can go through strerror: 2 gives
  // "No such file or directory (os error 2)".
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return io_errno(ec.value());
  return io(ec.message());
}

LauncherError LauncherError::io_errno(int err) {
  return io(fmt::format("{} (os error {})", std::strerror(err), err));
}

std::string LauncherError::message() const {
  switch (kind_) {
    case ErrorKind::Io: return "io: " + detail_;
    case ErrorKind::Http: return "http: " + detail_;
    case ErrorKind::Json: return "json: " + detail_;
    case ErrorKind::Zip: return "zip: " + detail_;
    case ErrorKind::Auth: return "auth: " + detail_;
    case ErrorKind::AuthDeclined: return "auth declined";
    case ErrorKind::AuthExpired: return "auth expired";
    case ErrorKind::NoAccount: return "no account selected";
    case ErrorKind::InstanceNotFound: return "instance not found: " + detail_;
    case ErrorKind::VersionNotFound: return "version not found: " + detail_;
    case ErrorKind::NoJava: return "no compatible java found";
    case ErrorKind::HashMismatch: return "hash mismatch for " + detail_;
    case ErrorKind::Other: return detail_;
  }
  return detail_;
}

std::string LauncherError::describe() const {
  static constexpr const char* names[] = {"Io",        "Http",         "Json",      "Zip",
                                          "Auth",      "AuthDeclined", "AuthExpired", "NoAccount",
                                          "InstanceNotFound", "VersionNotFound", "NoJava", "HashMismatch",
                                          "Other"};
  // Indexed by the enum's position, so `names` must keep ErrorKind's order and length.
  const char* name = names[static_cast<int>(kind_)];
  if (detail_.empty()) return name;
  return fmt::format("{}({:?})", name, detail_);
}

std::string to_json(const LauncherError& e) { return e.message(); }

}  // namespace morva
