/*
 * Builds the command table once, on first use; a name added twice keeps the later command.
 */
#include "app/dispatcher.hpp"
#include "commands/registry.hpp"

namespace morva {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    commands::add_instance_commands(t);
    commands::add_settings_commands(t);
    commands::add_tuning_commands(t);
    return t;
  }();
  return table;
}

}  // namespace morva
