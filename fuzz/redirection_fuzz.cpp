// The redirection splitter: stages and file names taken out of a line.
#include <string_view>

#include "fuzz_shell.h"
#include "shell/core/redirection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const shell::redirection_plan plan = shell::split_redirections(line);
    FUZZ_CHECK(!plan.stages.empty());
    // Everything the plan holds was taken from the line.
    size_t taken = 0;
    for (const auto& stage : plan.stages) taken += stage.size();
    if (plan.input) taken += plan.input->size();
    if (plan.output) taken += plan.output->size();
    FUZZ_CHECK(taken <= line.size());
    FUZZ_CHECK(!plan.append || plan.output);
    return 0;
}
