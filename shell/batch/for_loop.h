// FOR loops: the syntax of a FOR line, setting a loop up as a batch
// context, and producing the loop's command lines one by one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// What `parse_for` makes of "%v IN (set) DO command". Positions are
// offsets into the parsed text; they are meaningful when `result` is 0.
struct for_syntax {
    int result = 0;  // 0 accepted; 1 variable, 2 IN, 3 parentheses, 4 DO, 5 command missing
    size_t variable_start = 0, variable_end = 0;
    size_t set_start = 0, set_end = 0;
    size_t command_start = 0;
};
for_syntax parse_for(std::string_view text);

// Pushes a FOR context for the variable, the set (expanded here) and the
// command template. 0 started, 1 not (the message is printed).
int start_for_loop(shell_state& sh, std::string_view variable, std::string_view set,
                   std::string_view command);

// A line that starts with FOR and parses is set up as a loop before it is
// expanded: true when the line was taken.
bool intercept_for(shell_state& sh, std::string_view line);

// The next command line of the FOR loop on top of the stack; false when
// the loop has ended and its context was left.
bool next_for_line(shell_state& sh, std::string& line);

// FOR %v IN (set) DO command, reached through the dispatcher: a line that
// came through IF or CALL, or a FOR line the interception refused.
int for_command(shell_state& sh, std::string& args);

}  // namespace shell
