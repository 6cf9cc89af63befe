// Commands that are not internal: programs and batch files found on PATH.
#pragma once

#include <string>

namespace shell {

struct shell_state;

int run_external(shell_state& sh, const std::string& program, const std::string& args);

}  // namespace shell
