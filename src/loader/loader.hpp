// The loader step of a launch: installs the instance's mod loader and gives its profile (none for vanilla).
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "instance/instance.hpp"
#include "loader/profile.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::loader {

// What every loader install is given.
struct InstallContext {
  std::shared_ptr<net::HttpClient> http;
  const Paths& paths;
  const net::Endpoints& endpoints;
  std::string mc_version;               // the instance's game version
  std::filesystem::path java;           // the launch's Java executable (the installer-based loaders run it)
  ProgressFn progress;          // the loader install's progress callback
};

// Installs `loader` for the game version: vanilla needs nothing and gives no profile; each other loader
// gives the profile of its install (stored or fresh) or the install's error.
Result<std::optional<LoaderProfile>> install_for(Loader loader, const InstallContext& ctx);

}  // namespace morva::loader
