// IF's conditions: NOT, EXIST, ERRORLEVEL and string comparisons, with the
// command that follows run when the condition holds.
#include <string>

#include "fuzz_shell.h"
#include "shell/batch/flow_commands.h"
#include "shell/state/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    m->put_file("A.TXT", "a");
    m->put_file("SUB/B.TXT", "b");
    sh.errorlevel = data[0];
    std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);
    args = args.substr(0, 255);
    shell::if_command(sh, args);
    return 0;
}
