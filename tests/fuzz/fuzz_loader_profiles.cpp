// Mod loader metadata: Fabric/Quilt lists and launch profiles, Forge promotions, NeoForge versions, cached
// profiles and Maven coordinates.
#include "fuzz_common.hpp"
#include "loader/fabric.hpp"
#include "loader/modded.hpp"
#include "loader/profile.hpp"
#include "util/fs.hpp"

using namespace morva;

// Feeds one body to each metadata parser in turn and passes what parses on to the matching
// chooser, so the choosers see only values the parsers can produce. Results are mostly dropped;
// crashes and two properties are what count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::text_of(data, size), 2);
  auto body = parts.back();
  // Input "1.21", NUL, "{}" gives that game version and the body "{}"; without a NUL the whole
  // input is the body.
  std::string_view mc = parts.size() > 1 ? parts[0] : "1.20.1";
  (void)loader::parse_loader_profile(body);
  if (auto list = loader::fabric::parse_loader_list(body)) (void)loader::fabric::choose_loader(*list);
  if (auto p = loader::fabric::parse_launch_profile(body, "Quilt"))
    (void)loader::fabric::resolve_main_class(p->main_class, "fallback");
  if (auto p = loader::modded::parse_forge_promotions(body)) (void)loader::modded::choose_forge_build(*p, mc);
  if (auto v = loader::modded::parse_neoforge_versions(body)) {
    if (auto chosen = loader::modded::choose_neoforge_version(*v, mc)) FUZZ_CHECK(!chosen->empty());
  }
  (void)loader::modded::maven_coords_to_path(body);
  if (auto u = loader::fabric::maven_url_below(body, std::nullopt, "http://127.0.0.1/maven"))
    FUZZ_CHECK(fsx::is_safe_relative(u->first));
  return 0;
}
