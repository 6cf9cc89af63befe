// One line through the tokeniser, percent references and alias expansion,
// with a batch file's parameters and long variables to substitute.
#include <string>

#include "fuzz_shell.h"
#include "shell/batch/batch_engine.h"
#include "shell/batch/expansion.h"
#include "shell/input/aliases.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace {

// The destination area of an expansion; the longest result is 254
// characters plus the five of an ERRORLEVEL substituted at the limit.
constexpr size_t expansion_area = 272;
constexpr size_t longest_expansion = 254 + 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    shell::env_set(sh, "A", "x%B%y");
    shell::env_set(sh, "LONG", std::string(200, 'l'));
    sh.errorlevel = 65535;
    m->put_file("P.BAT", "");
    shell::start_batch_file(sh, "C:\\P.BAT", "P", "one \"two three\" %four% ,five");

    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const std::string& word : shell::split_arguments(sh, line))
        FUZZ_CHECK(word.size() <= line.size());

    std::string expanded;
    if (shell::expand_variables(sh, line, expanded)) {
        FUZZ_CHECK(expanded.size() <= longest_expansion);
        FUZZ_CHECK(expanded.size() < expansion_area);
    }

    std::string aliased(line.substr(0, 255));
    shell::expand_aliases(sh, aliased, 256);
    FUZZ_CHECK(aliased.size() <= 256);
    return 0;
}
