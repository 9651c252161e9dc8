#include "loader/loader.hpp"

#include <fmt/format.h>

namespace morva::loader {

namespace {

// A loader whose install is not part of this build yet: an explicit failure, never an empty profile.
Result<std::optional<LoaderProfile>> unsupported(Loader loader) {
  return fail(LauncherError::other(fmt::format("loader not supported yet: {}", to_string(loader))));
}

}  // namespace

Result<std::optional<LoaderProfile>> install_for(Loader loader, const InstallContext& ctx) {
  (void)ctx;
  switch (loader) {
    case Loader::Vanilla: return std::optional<LoaderProfile>{};
    case Loader::Fabric: return unsupported(loader);
    case Loader::Quilt: return unsupported(loader);
    case Loader::Forge: return unsupported(loader);
    case Loader::NeoForge: return unsupported(loader);
  }
  return unsupported(loader);
}

}  // namespace morva::loader
