/*
 * Builds the command table on the first call, letting each area add its own commands, and returns
 * that same read-only table from then on.
 */
#include "commands/registry.hpp"

namespace morva {

const CommandTable& command_table() {
  // Initialised once, even if several threads make the first call.
  static const CommandTable table = [] {
    CommandTable t;
    commands::add_instance_commands(t);
    commands::add_settings_commands(t);
    commands::add_tuning_commands(t);
    commands::add_tuning_pack_commands(t);
    commands::add_mods_commands(t);
    commands::add_account_commands(t);
    commands::add_skin_commands(t);
    commands::add_crash_commands(t);
    commands::add_updater_commands(t);
    commands::add_launch_commands(t);
    commands::add_versions_commands(t);
    return t;
  }();
  return table;
}

}  // namespace morva
