// The stack of batch contexts and the reader of batch lines.
//
// The reader opens, positions and closes the batch file for every line it
// returns, so that a file may be edited, replaced or deleted while it runs:
// the next line is read at the saved byte offset of whatever file then
// carries the name.
#include "shell/batch/batch_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>

#include "shell/batch/batch_context.h"
#include "shell/batch/batch_text.h"
#include "shell/batch/for_loop.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id no_memory = 17;
constexpr message_id line_too_long = 20;
constexpr message_id batch_file_missing = 21;
constexpr message_id label_missing = 22;

// The shell keeps its contexts on its near heap, which a runaway CALL
// recursion fills; this many contexts stand for that heap.
constexpr size_t max_batch_contexts = 256;

// The bytes read ahead of the line being taken apart, shared by the steps
// of one `read_batch_line` call: up to 255 bytes and the line feed stored
// behind the last of them.
struct read_buffer {
    std::array<char, batch_line_buffer> bytes{};
    size_t valid = 0;
};
constexpr size_t read_limit = batch_line_buffer - 1;

size_t context_count(const shell_state& sh) {
    size_t n = 0;
    for (const batch_context* c = sh.current_batch; c; c = c->previous) ++n;
    return n;
}

void close_search(shell_state& sh, batch_context& c) {
    if (!c.find_block) return;
    find_close(sh, *c.find_block);
    c.find_block.reset();
}

// Frees the members of a context, keeping its place in the stack.
void clear_context(shell_state& sh, batch_context& c) {
    if (c.file_handle) sh.files().close(c.file_handle);
    close_search(sh, c);
    batch_context* previous = c.previous;
    int saved_echo = c.saved_echo;
    c.~batch_context();
    new (&c) batch_context();
    c.previous = previous;
    c.saved_echo = saved_echo;
}

// `consumed` bytes of the buffer were used by the previous step (0 starts
// afresh); the rest moves to the front and, unless it already holds a line
// feed, more is read behind it. The count of valid bytes, 0 at the end of
// the file or on a read error.
size_t fill_read_buffer(shell_state& sh, uint16_t handle, read_buffer& buffer, size_t consumed,
                        size_t limit) {
    if (consumed == 0) {
        buffer.valid = 0;
    } else {
        // A last line without its line feed used the stored one as well.
        buffer.valid = consumed >= buffer.valid ? 0 : buffer.valid - consumed;
        if (buffer.valid) {
            std::memmove(buffer.bytes.data(), buffer.bytes.data() + consumed, buffer.valid + 1);
            if (std::memchr(buffer.bytes.data(), '\n', buffer.valid)) return buffer.valid;
        }
    }
    if (buffer.valid < limit) {
        auto span = std::span(reinterpret_cast<uint8_t*>(buffer.bytes.data()) + buffer.valid,
                              limit - buffer.valid);
        auto got = sh.files().read(handle, span);
        if (!got.ok()) return 0;
        buffer.valid += got.value;
        buffer.bytes[buffer.valid] = '\n';
    }
    return buffer.valid;
}

// The label a line defines: what follows the colon up to the first
// character that is not printable, non-blank ASCII.
std::string_view label_of(std::string_view line) {
    size_t end = 1;
    while (end < line.size() && uint8_t(line[end]) >= 33 && uint8_t(line[end]) <= 126) ++end;
    return line.substr(1, end - 1);
}

bool same_label(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// True when the Ctrl-Break answer yes, given inside a command, ends this
// context: it is the marked batch file or a FOR loop running in it.
bool stopped_by_break(const batch_context* c) {
    for (; c; c = c->previous) {
        if (c->stop_requested) return true;
        if (!c->is_for()) return false;
    }
    return false;
}

// What the line at the buffer's front turned out to be: a line to run, one
// to pass over (empty, a label, or before the label GOTO looks for), or the
// end of the context.
enum class line_step { line, next, left };

}  // namespace

batch_context::batch_context() = default;
batch_context::~batch_context() = default;

batch_stack_owner::~batch_stack_owner() {
    while (top) {
        batch_context* previous = top->previous;
        delete top;
        top = previous;
    }
}

batch_context* push_batch_context(shell_state& sh) {
    if (context_count(sh) >= max_batch_contexts) {
        print_error(sh, no_memory);
        return nullptr;
    }
    auto* c = new (std::nothrow) batch_context();
    if (!c) {
        print_error(sh, no_memory);
        return nullptr;
    }
    c->restart_pending = 1;
    c->saved_echo = sh.echo_on;
    c->previous = sh.current_batch;
    sh.current_batch = c;
    return c;
}

void leave_batch_context(shell_state& sh) {
    batch_context* c = sh.current_batch;
    if (!c) return;
    if (c->goto_label) print_error(sh, label_missing, {c->file_name.value_or(""), *c->goto_label});
    if (c->file_handle) sh.files().close(c->file_handle);
    close_search(sh, *c);
    sh.echo_on = c->saved_echo;
    sh.current_batch = c->previous;
    delete c;
    if (!sh.current_batch) check_ctrl_break(sh, break_mode::reset);
}

void leave_for_contexts(shell_state& sh) {
    while (sh.current_batch && sh.current_batch->is_for()) leave_batch_context(sh);
}

int start_batch_file(shell_state& sh, std::string_view path, std::string_view typed_name,
                     std::string_view parameters) {
    auto absolute = full_path(sh, path);
    if (!absolute) return 1;
    leave_for_contexts(sh);
    if (!sh.current_batch) {
        if (!push_batch_context(sh)) return 1;
    } else {
        // A batch file started by name replaces the running one; CALL has
        // pushed an empty context for it instead.
        clear_context(sh, *sh.current_batch);
        sh.current_batch->restart_pending = 1;
    }
    batch_context& c = *sh.current_batch;
    c.file_name = std::move(*absolute);
    c.typed_name = std::string(typed_name);
    c.arguments = split_arguments(sh, parameters);
    return 0;
}

void stop_innermost_batch(shell_state& sh) {
    // The batch file the command runs in; without one, the FOR loops typed
    // at the prompt end as a whole.
    batch_context* target = nullptr;
    for (batch_context* c = sh.current_batch; c; c = c->previous) {
        target = c;
        if (!c->is_for() && c->file_name) break;
    }
    if (target) target->stop_requested = 1;
}

namespace {

// Steps 7 to 12 for the bytes at the front of the buffer: the line is
// taken, `consumed` and the position advance over it.
line_step take_line(shell_state& sh, batch_context& c, read_buffer& buffer, size_t& consumed,
                    std::string& line, bool& echo) {
    const char* bytes = buffer.bytes.data();
    const bool ended = std::memchr(bytes, '\n', read_limit) || std::memchr(bytes, '\0', read_limit);
    if (!ended) {
        print_error(sh, line_too_long, {long(c.line_number), c.file_name.value_or("")});
        leave_batch_context(sh);
        return line_step::left;
    }
    // The stored line feed behind the valid bytes always ends the search.
    size_t length =
        size_t(static_cast<const char*>(std::memchr(bytes, '\n', buffer.valid + 1)) - bytes) + 1;
    const bool first_line = c.position == 0;
    c.position += int32_t(length);
    consumed = length;

    std::string_view text(bytes, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    text = text.substr(0, text.find('\0'));
    // Offsets and the line limit stay those of the file's bytes; only the
    // text the shell sees is converted.
    std::string converted;
    if (c.encoding == batch_encoding::utf8) {
        converted = code_page_line(sh, text, first_line);
        text = converted;
    }

    size_t pos = skip_delimiters(text);
    echo = sh.echo_on != 0;
    if (pos < text.size() && text[pos] == '@') {
        pos = skip_delimiters(text, pos + 1);
        echo = false;
    }
    text.remove_prefix(pos);
    if (text.empty()) return line_step::next;
    if (text[0] == ':') {
        if (c.goto_label && same_label(label_of(text), *c.goto_label)) c.goto_label.reset();
        return line_step::next;
    }
    if (c.goto_label) return line_step::next;
    line.assign(text);
    return line_step::line;
}

}  // namespace

bool read_batch_line(shell_state& sh, std::string& line, bool& echo) {
    read_buffer buffer;
    size_t consumed = 0;
    bool found = false;
    while (!found && sh.current_batch) {
        batch_context& c = *sh.current_batch;
        if (stopped_by_break(&c)) {
            c.goto_label.reset();
            leave_batch_context(sh);
            consumed = 0;
            continue;
        }
        if (c.is_for()) {
            if (next_for_line(sh, line)) {
                echo = sh.echo_on != 0;
                found = true;
            }
            consumed = 0;
            continue;
        }
        platform::file_system& fs = sh.files();
        if (c.file_handle == 0) {
            auto opened = fs.open(c.file_name.value_or(""), platform::open_access::read);
            if (!opened.ok()) {
                print_error(sh, batch_file_missing, {c.file_name.value_or("")});
                leave_batch_context(sh);
                consumed = 0;
                continue;
            }
            c.file_handle = opened.value;
            c.opened_by_read = 1;
            consumed = 0;
            if (!c.restart_pending &&
                !fs.seek(c.file_handle, c.position, platform::seek_origin::start).ok()) {
                leave_batch_context(sh);
                continue;
            }
        }
        if (c.restart_pending) {
            if (c.encoding == batch_encoding::unknown) {
                c.encoding = detect_batch_encoding(sh, c.file_handle);
            }
            if (!fs.seek(c.file_handle, 0, platform::seek_origin::start).ok()) {
                leave_batch_context(sh);
                consumed = 0;
                continue;
            }
            c.restart_pending = 0;
            c.position = 0;
            c.line_number = 0;
            consumed = 0;
        }
        ++c.line_number;
        if (check_ctrl_break(sh, break_mode::batch_line)) {
            // A label search the user stopped did not fail.
            c.goto_label.reset();
            leave_batch_context(sh);
            consumed = 0;
            continue;
        }
        if (fill_read_buffer(sh, c.file_handle, buffer, consumed, read_limit) == 0) {
            leave_batch_context(sh);
            consumed = 0;
            continue;
        }
        line_step step = take_line(sh, c, buffer, consumed, line, echo);
        if (step == line_step::left) consumed = 0;
        found = step == line_step::line;
    }
    if (batch_context* c = sh.current_batch; c && c->opened_by_read) {
        if (c->file_handle) sh.files().close(c->file_handle);
        c->file_handle = 0;
        c->opened_by_read = 0;
    }
    return found;
}

}  // namespace shell
