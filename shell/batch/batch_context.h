// The stack of running batch files and FOR loops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/batch/batch_text.h"

namespace shell {

struct shell_state;
struct find_record;

struct batch_context {
    batch_context* previous = nullptr;
    uint16_t file_handle = 0;
    std::optional<std::string> file_name;   // absolute path; none in a FOR context
    std::optional<std::string> typed_name;  // %0 as typed; none in a FOR context
    std::optional<std::string> for_template;
    std::optional<std::string> for_variable;  // set exactly in a FOR context
    std::vector<std::string> arguments;
    std::optional<std::string> goto_label;
    // FOR: the search of the wildcard item being enumerated.
    std::unique_ptr<find_record> find_block;
    int32_t position = 0;
    int32_t line_number = 0;
    int16_t shift_offset = 0;
    int saved_echo = 1;
    int opened_by_read = 0;
    int restart_pending = 0;
    // The Ctrl-Break question was answered yes inside a command: the batch
    // file ends before its next line is read.
    int stop_requested = 0;
    // Decided when the file is first read, and kept across GOTO's restarts.
    batch_encoding encoding = batch_encoding::unknown;

    batch_context();
    ~batch_context();
    batch_context(const batch_context&) = delete;
    batch_context& operator=(const batch_context&) = delete;

    bool is_for() const { return for_variable.has_value(); }
};

// The innermost context that is not a FOR loop, or nullptr.
batch_context* nearest_batch_file(shell_state& sh);
// Parameter n (0-9) of a context with its SHIFT applied; none without a context.
std::optional<std::string> get_batch_parameter(const batch_context* context, int n);

}  // namespace shell
