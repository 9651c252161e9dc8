#include "loader/loader.hpp"

#include <fmt/format.h>

#include "loader/fabric.hpp"
#include "loader/modded.hpp"
#include "loader/quilt.hpp"

namespace morva::loader {

namespace {

// A value outside the enumeration (every loader is handled in install_for): an explicit failure, never an empty
// profile. Its number is named, since to_string would call it vanilla.
Result<std::optional<LoaderProfile>> unknown(Loader loader) {
  return fail(LauncherError::other(fmt::format("unknown loader: {}", static_cast<int>(loader))));
}

Result<std::optional<LoaderProfile>> installed(Result<LoaderProfile> r) {
  if (!r) return fail(r.error());
  return std::optional<LoaderProfile>(std::move(*r));
}

}  // namespace

Result<std::optional<LoaderProfile>> install_for(Loader loader, const InstallContext& ctx) {
  switch (loader) {
    case Loader::Vanilla: return std::optional<LoaderProfile>{};
    case Loader::Fabric:
      return installed(fabric::install_fabric(*ctx.http, ctx.endpoints, ctx.paths, ctx.mc_version, ctx.progress));
    case Loader::Quilt:
      return installed(quilt::install_quilt(*ctx.http, ctx.endpoints, ctx.paths, ctx.mc_version, ctx.progress));
    case Loader::Forge:
      return installed(
          modded::install_forge(*ctx.http, ctx.endpoints, ctx.paths, ctx.mc_version, ctx.java, ctx.progress));
    case Loader::NeoForge:
      return installed(
          modded::install_neoforge(*ctx.http, ctx.endpoints, ctx.paths, ctx.mc_version, ctx.java, ctx.progress));
  }
  return unknown(loader);
}

}  // namespace morva::loader
