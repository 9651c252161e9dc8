// The tuning commands.
#include "commands/registry.hpp"
#include "tuning/gpu.hpp"

namespace morva::commands {

void add_tuning_commands(CommandTable& t) {
  t.add("tuning_detect_gpu", Mode::Sync, [](CallContext&) -> Result<OJson> {
    return tuning::to_json(tuning::detect_gpu());
  });
  t.add("tuning_check_password", Mode::Sync, [](CallContext& c) -> Result<OJson> {
    return OJson(tuning::check_password(c.args.text("password")));
  });
}

}  // namespace morva::commands
