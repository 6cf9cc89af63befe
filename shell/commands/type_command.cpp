/*
 * Copies the named files to standard output as text. The command opens the files one after another
 * and hands each handle to a loop that reads blocks, cuts them at an end mark and passes them to a
 * writer that makes the line ends uniform. A name that doesn't open, or Ctrl-Break, ends the whole
 * command and leaves the remaining names unshown.
 */
#include <array>
#include <span>

#include "shell/commands/file_commands.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id file_not_found = 13;
constexpr message_id parameter_missing = 14;
constexpr uint8_t ctrl_z = 0x1A;
constexpr size_t read_buffer_bytes = 256;

// Writes `data` to standard output without its carriage returns and with
// every line feed as CR LF; the runs between them go out in one piece.
void write_text(shell_state& sh, std::span<const uint8_t> data) {
    static constexpr uint8_t line_end[] = {'\r', '\n'};
    // Start of the bytes not yet written. For "a\r\nb", "a" goes out at the CR, the LF writes CR
    // LF with no run pending, and "b" is written after the loop.
    size_t run = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\r' && data[i] != '\n') continue;
        if (i > run) write_output(sh, 1, data.subspan(run, i - run));
        if (data[i] == '\n') write_output(sh, 1, line_end);
        run = i + 1;
    }
    if (run < data.size()) write_output(sh, 1, data.subspan(run));
}

// 0 shown, 3 stopped by Ctrl-Break.
int show_file(shell_state& sh, uint16_t handle) {
    platform::file_system& fs = sh.files();
    std::array<uint8_t, read_buffer_bytes> buffer;
    for (;;) {
        auto got = fs.read(handle, buffer);
        if (!got.ok()) return 0;
        // Checked after each read and before the block is written, so a break suppresses the block
        // just read.
        if (check_ctrl_break(sh, break_mode::command)) return 3;
        std::span<const uint8_t> data(buffer.data(), got.value);
        bool end_mark = false;
        for (size_t i = 0; i < data.size(); ++i) {
            // Ctrl-Z marks the end of the text: neither it nor anything behind it is shown.
            if (data[i] == ctrl_z) {
                data = data.first(i);
                end_mark = true;
                break;
            }
        }
        write_text(sh, data);
        // A block shorter than 256 bytes counts as the last. A file of exactly 512 bytes takes a
        // third read, which returns nothing and ends the loop.
        if (end_mark || got.value < buffer.size()) return 0;
    }
}

}  // namespace

int type_command(shell_state& sh, std::string& args) {
    auto words = parse_arguments(sh, args, {});
    if (!words) return 1;
    if (words->empty()) {
        print_error(sh, parameter_missing);
        return 1;
    }
    platform::file_system& fs = sh.files();
    for (const std::string& word : *words) {
        // A name with wildcards does not open: TYPE shows files one by one.
        const int handle = open_file(sh, word, platform::open_access::read, false, false);
        if (handle < 0) {
            print_error(sh, file_not_found, {word});
            return 2;
        }
        const int shown = show_file(sh, uint16_t(handle));
        // Closed before the result is looked at, so a break doesn't leave the handle open.
        fs.close(uint16_t(handle));
        if (shown) return shown;
        if (check_ctrl_break(sh, break_mode::command)) return 3;
    }
    return 0;
}

}  // namespace shell
