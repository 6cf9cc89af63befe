// A batch file of arbitrary bytes run to its end: the reader, labels and
// GOTO, CALL, SHIFT, IF, FOR and the commands it reaches. Runaway loops
// are broken by the console as a user would break them.
#include <string>

#include "fuzz_shell.h"
#include "shell/batch/batch_engine.h"
#include "shell/core/dispatch.h"
#include "shell/state/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    m->put_file("F.BAT", std::string(reinterpret_cast<const char*>(data), size));
    m->put_file("A.TXT", "a\r\n");
    m->put_file("OTHER.BAT", "@echo other %1 %2\r\n@shift\r\n@echo %1\r\n");
    m->put_file("SUB/B.TXT", "b");
    sh.echo_on = 1;
    if (shell::start_batch_file(sh, "C:\\F.BAT", "F", "one two three four") != 0) return 0;
    shell::process_input(sh, 1, std::nullopt);
    if (!sh.exit_requested) FUZZ_CHECK(sh.current_batch == nullptr);
    return 0;
}
