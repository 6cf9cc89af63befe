// The prompt: the PROMPT variable (or "$P$G") with its $ codes.
#pragma once

#include <string>

namespace shell {

struct shell_state;

void print_prompt(shell_state& sh);
// The PROMPT command.
int prompt_command(shell_state& sh, std::string& args);

}  // namespace shell
