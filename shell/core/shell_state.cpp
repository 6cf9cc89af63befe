// The state record is declared at the ground; it is built here, at the top,
// which knows every part it holds.
#include "shell/state/shell_state.h"

#include "shell/batch/batch_context.h"
#include "shell/resident/resident.h"

namespace shell {

shell_state::shell_state(platform::machine& m, const build_texts& build)
    : machine(m), texts(build), resident(std::make_unique<resident_part>(*this)) {}

shell_state::~shell_state() = default;

}  // namespace shell
