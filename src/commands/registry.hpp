// Each area adds the commands whose bodies it holds to the dispatcher's table.
#pragma once
#include "app/dispatcher.hpp"

namespace morva::commands {

void add_instance_commands(CommandTable& t);
void add_settings_commands(CommandTable& t);
void add_tuning_commands(CommandTable& t);

}  // namespace morva::commands
