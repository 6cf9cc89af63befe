// FOR lines: the syntax, then the loop run as the main loop runs it, over
// a folder with a few files for its wildcard items.
#include <string>

#include "fuzz_shell.h"
#include "shell/batch/for_loop.h"
#include "shell/core/dispatch.h"
#include "shell/state/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const shell::for_syntax syntax = shell::parse_for(text);
    FUZZ_CHECK(syntax.result >= 0 && syntax.result <= 5);
    if (syntax.result == 0) {
        FUZZ_CHECK(syntax.variable_start < syntax.variable_end);
        FUZZ_CHECK(syntax.variable_end <= syntax.set_start);
        FUZZ_CHECK(syntax.set_start <= syntax.set_end);
        FUZZ_CHECK(syntax.set_end <= syntax.command_start);
        FUZZ_CHECK(syntax.command_start <= text.size());
    }

    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    m->put_file("A.TXT", "a");
    m->put_file("B.BAT", "@echo b %1\r\n");
    m->put_file("SUB/C.TXT", "c");
    sh.echo_on = 0;
    shell::process_input(sh, 1, "FOR " + std::string(text.substr(0, 250)));
    FUZZ_CHECK(sh.exit_requested || sh.current_batch == nullptr);
    return 0;
}
