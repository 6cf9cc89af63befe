// Commands that show or change settings of the shell or of DOS.
#pragma once

#include <string>

namespace shell {

struct shell_state;

int set_command(shell_state& sh, std::string& args);
// SET /I: the size of the shell's environment block and its free bytes.
void env_report_size(shell_state& sh);
int ver_command(shell_state& sh, std::string& args);
int help_list_command(shell_state& sh, std::string& args);
int path_command(shell_state& sh, std::string& args);
int verify_command(shell_state& sh, std::string& args);
int break_command(shell_state& sh, std::string& args);
int chcp_command(shell_state& sh, std::string& args);
int cls_command(shell_state& sh, std::string& args);
int beep_command(shell_state& sh, std::string& args);
int ctty_command(shell_state& sh, std::string& args);
// True when CTTY put a device other than the console on `handle`.
bool console_moved(shell_state& sh, uint16_t handle);
// CTTY CON: standard input, output and error back on the console.
void give_console_back(shell_state& sh);
int lfnfor_command(shell_state& sh, std::string& args);

// The banner VER prints first.
void print_banner(shell_state& sh);
// The build's date and time as the banner shows them.
const char* build_stamp();

}  // namespace shell
