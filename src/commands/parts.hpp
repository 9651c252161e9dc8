// The parts of AppState that the modules below the app take, as the commands hand them down.
#pragma once
#include "app/state.hpp"
#include "tuning/hardcore.hpp"
#include "updater/apply.hpp"

namespace morva::commands {

inline tuning::HardcoreParts hardcore_parts(const AppState& s) {
  return {s.paths, s.http_client, s.endpoints, s.instances, s.settings};
}

inline updater::UpdateParts update_parts(const AppState& s) {
  return {s.http_client, s.endpoints, s.accounts, s.instances, s.settings};
}

}  // namespace morva::commands
