// One line through the tokeniser, percent references and alias expansion,
// with a batch file's parameters and long variables to substitute.
#include <string>
#include <string_view>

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
constexpr size_t longest_text = 254;
constexpr size_t longest_expansion = longest_text + 5;
constexpr std::string_view errorlevel_text = "65535";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    // Room for the longest variable, as COMMAND /E gives it (the block may
    // move to grow).
    sh.env_alloc_flags |= 0x02;
    FUZZ_CHECK(shell::env_set_size(sh, 0, 1024) != 0);
    shell::env_set(sh, "A", "x%B%y");
    // The input's first byte is the length of LONG, so that a
    // substitution can end on every column up to and past the limit.
    shell::env_set(sh, "LONG", std::string(data[0], 'l'));
    sh.errorlevel = 65535;
    m->put_file("P.BAT", "");
    shell::start_batch_file(sh, "C:\\P.BAT", "P", "one \"two three\" %four% ,five");

    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const std::string& word : shell::split_arguments(sh, line))
        FUZZ_CHECK(word.size() <= line.size());

    std::string expanded;
    if (shell::expand_variables(sh, line, expanded)) {
        FUZZ_CHECK(expanded.size() <= longest_expansion);
        FUZZ_CHECK(expanded.size() < expansion_area);
        // Past 254 characters only the ERRORLEVEL put last can have gone.
        FUZZ_CHECK(expanded.size() <= longest_text || expanded.ends_with(errorlevel_text));
    }

    std::string aliased(line.substr(0, 255));
    shell::expand_aliases(sh, aliased, 256);
    FUZZ_CHECK(aliased.size() <= 256);
    return 0;
}
