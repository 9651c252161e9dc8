// Each area adds the commands whose bodies it holds to the dispatcher's table.
#pragma once
#include "app/dispatcher.hpp"

namespace morva {
// Every command whose body exists: the table the shell dispatches from.
const CommandTable& command_table();
}  // namespace morva

namespace morva::commands {

void add_instance_commands(CommandTable& t);
void add_settings_commands(CommandTable& t);
void add_tuning_commands(CommandTable& t);
void add_tuning_pack_commands(CommandTable& t);
void add_mods_commands(CommandTable& t);
void add_account_commands(CommandTable& t);
void add_skin_commands(CommandTable& t);
void add_crash_commands(CommandTable& t);
void add_updater_commands(CommandTable& t);
void add_launch_commands(CommandTable& t);
void add_versions_commands(CommandTable& t);

}  // namespace morva::commands
