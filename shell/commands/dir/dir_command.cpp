#include "shell/commands/dir/dir_command.h"

#include "shell/commands/dir/dir_listing.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint16_t append_searching = 0x0001;

// APPEND would otherwise find listed names in its appended directories
// too; it is kept from searching while DIR runs and set back afterwards.
class append_suspension {
  public:
    explicit append_suspension(platform::multiplex& mux) : mux_(mux) {
        if (mux_.append_installed() != 0xFF) return;
        state_ = mux_.append_state();
        if (state_ & append_searching) mux_.set_append_state(uint16_t(state_ & ~append_searching));
    }
    ~append_suspension() {
        if (state_ & append_searching) mux_.set_append_state(state_);
    }
    append_suspension(const append_suspension&) = delete;
    append_suspension& operator=(const append_suspension&) = delete;

  private:
    platform::multiplex& mux_;
    uint16_t state_ = 0;
};

}  // namespace

int dir_command(shell_state& sh, std::string& args) {
    dir_options options;
    auto patterns = read_dir_switches(sh, options, args);
    if (!patterns) return 1;
    append_suspension append(sh.machine.mux());
    dir_run run(sh, options);
    if (patterns->empty()) return list_pattern(run, ".");
    int r = 0;
    for (const std::string& pattern : *patterns) {
        r = list_pattern(run, pattern);
        if (r != 0) break;
    }
    return r;
}

}  // namespace shell
