// Running batch files on a loaded shell without the program runner: the
// file is put on C:, started as the runner starts it, and the main loop
// reads it to its end.
#pragma once

#include <string>

#include "shell/batch/batch_context.h"
#include "shell/batch/batch_engine.h"
#include "shell_fixture.h"

namespace shell_test {

struct batch_output {
    std::string out, err;
};

// Runs C:\<name> with the parameter text; the main loop returns when no
// batch line is left.
inline batch_output run_batch(shell_machine& m, const std::string& name,
                              const std::string& parameters = "") {
    shell::shell_state& sh = m.state();
    m.clear_output();
    std::string path = "C:\\" + name;
    shell::start_batch_file(sh, path, name, parameters);
    shell::process_input(sh, 1, std::nullopt);
    return {m.out(), m.err()};
}

inline size_t batch_depth(shell::shell_state& sh) {
    size_t n = 0;
    for (auto* c = sh.current_batch; c; c = c->previous) ++n;
    return n;
}

}  // namespace shell_test
