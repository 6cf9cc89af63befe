/*
 * Copies one group of sources to a destination pattern, once for each file that the wildcards of
 * the first name match. run_copy_engine finds the matches and hands each bare file name to
 * copy_matched. That fills the name into the destination pattern and into every source name,
 * refuses a copy onto itself, may ask before overwriting, and sends the sources in turn through
 * copy_loop into one copy_destination. The new contents stay only if finish is reached and
 * succeeds. The first failed match ends the group, while files copied before it stay copied.
 */
#include "shell/commands/copy/copy_engine.h"

#include <optional>
#include <string>
#include <vector>

#include "shell/commands/copy/copy_destination.h"
#include "shell/commands/copy/copy_loop.h"
#include "shell/files/file_name_parts.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id file_not_found = 13;
constexpr message_id out_of_memory = 17;
constexpr message_id copy_onto_itself = 33;
constexpr message_id cannot_open = 60;
constexpr message_id cannot_read = 61;
constexpr message_id cannot_write = 62;
constexpr message_id copy_failed = 66;
constexpr message_id copied_line = 113;
constexpr message_id overwrite_question = 117;
constexpr message_id disk_probably_full = 240;
// Normal, read-only and archive files: no hidden or system ones, no directories.
constexpr uint8_t copy_mask = 0x21;
constexpr uint8_t ctrl_z = 0x1A;

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool is_device(platform::file_system& fs, uint16_t handle) {
    auto info = fs.device_information(handle);
    return info.ok() && (info.value & platform::device_info::character_device);
}

// Binary mode for a device: no Ctrl-Z or line handling by the driver.
void set_raw_mode(platform::file_system& fs, uint16_t handle) {
    auto info = fs.device_information(handle);
    if (info.ok()) {
        // Only the low byte is handed back, with the raw bit added: DOS wants the high byte clear
        // when device information is set.
        fs.set_device_information(handle,
                                  uint16_t((info.value & 0xFF) | platform::device_info::raw_mode));
    }
}

bool can_be_opened(shell_state& sh, const std::string& name) {
    const int handle = open_file(sh, name, platform::open_access::read, false, false);
    if (handle < 0) return false;
    sh.files().close(uint16_t(handle));
    return true;
}

// Makes the destination hold the source's length from where it stands, so
// that a full disk shows before any data is written. False after the
// messages.
bool reserve_space(shell_state& sh, const copy_destination& destination, uint16_t source,
                   const std::string& destination_name) {
    platform::file_system& fs = sh.files();
    const uint16_t out = destination.handle();
    // The length is found by seeking to the end, so the position is noted first and put back
    // afterwards; otherwise copy_loop would start at the end and read nothing.
    const auto here = fs.seek(source, 0, platform::seek_origin::current);
    const auto length = fs.seek(source, 0, platform::seek_origin::end);
    fs.seek(source, int32_t(here.value), platform::seek_origin::start);
    const uint32_t needed = length.ok() ? length.value - here.value : 0;
    // From the destination's own position: a file appended to keeps
    // every byte it holds.
    const auto start = fs.seek(out, 0, platform::seek_origin::current);
    // Seeking past the end changes nothing by itself; to DOS, the empty write that follows sets
    // the file's length to the current position. With the destination at 500 and 1000 bytes to
    // come, the seek goes to 1500 and the write makes the file that long.
    const auto reserved = fs.seek(out, int32_t(start.value + needed), platform::seek_origin::start);
    uint16_t error = reserved.error;
    if (reserved.ok()) error = fs.write(out, {}).error;
    if (error) {
        print_formatted(sh, 1, "truncate() failed with AX=%d\n", {int(error)});
        print_error(sh, disk_probably_full, {destination_name, static_cast<unsigned long>(needed)});
        return false;
    }
    // Back to where the data belongs, 500 in that example; otherwise copy_loop would write behind
    // the reserved space.
    if (!fs.seek(out, int32_t(start.value), platform::seek_origin::start).ok()) {
        print_formatted(sh, 1, "lseek() failed\n");
        print_error(sh, disk_probably_full, {destination_name, static_cast<unsigned long>(needed)});
        return false;
    }
    return true;
}

// A skipped file is one the user chose not to overwrite; run_copy_engine goes on to the next match
// after it, whereas a failed one ends the group.
enum class match_result { copied, skipped, failed };

struct copy_match {
    shell_state& sh;
    copy_options& options;
    const copy_target& target;
    std::span<copy_item> items;
    copy_action action;
    // True for exactly one source; only then may the destination take over the source's time or
    // have its space reserved.
    bool single;
};

// Copies one source (or group of joined sources) to its file.
match_result copy_matched(const copy_match& m, const std::string& matched) {
    shell_state& sh = m.sh;
    platform::file_system& fs = sh.files();
    const std::string destination_name = wildcard_fill(m.target.pattern, matched);
    if (destination_name.empty()) return match_result::failed;
    std::vector<std::string> sources;
    for (const copy_item& item : m.items) {
        std::string source = wildcard_fill(item.name, matched);
        if (source.empty()) return match_result::failed;
        // Negative means out of memory, positive that both names are one file, and zero lets the
        // copy go on. All sources are compared before the destination is opened, so a clash on the
        // last one has changed nothing.
        const int same = same_true_name(sh, destination_name, source);
        if (same < 0) {
            print_error(sh, out_of_memory);
            return match_result::failed;
        }
        if (same > 0) {
            print_error(sh, copy_onto_itself, {destination_name});
            return match_result::failed;
        }
        sources.push_back(std::move(source));
    }
    // Joined files are text unless /B says otherwise.
    uint16_t destination_mode = m.target.mode;
    if (m.items.size() > 1) {
        for (copy_item& item : m.items) {
            if (item.mode != 0) break;
            item.mode = copy_mode::ascii;
        }
        if (destination_mode == 0) destination_mode = copy_mode::ascii;
    }

    // The question comes only for a line typed at the keyboard that would replace a file's
    // contents, and only while neither /Y nor an earlier "all" has settled it.
    if (sh.line_from_keyboard && m.action == copy_action::create && !m.options.assume_yes) {
        const int probe =
            open_file(sh, destination_name, platform::open_access::read, false, false);
        bool existing_file = false;
        if (probe >= 0) {
            // A device such as CON can be opened too, but holds no contents to lose, so it is not
            // asked about.
            existing_file = !is_device(fs, uint16_t(probe));
            fs.close(uint16_t(probe));
        }
        if (existing_file) {
            // Tried before the question, so that nobody is asked to give up a file for a source
            // that cannot be opened. Of joined sources only the last is tried here.
            if (!can_be_opened(sh, sources.back())) {
                print_error(sh, cannot_open, {sources.back()});
                return match_result::failed;
            }
            switch (user_prompt(sh, overwrite_question, {destination_name})) {
                case answer_yes:
                    break;
                case answer_no:
                    return match_result::skipped;
                case answer_all:
                    // Stored in the caller's options, so later matches are not asked about either.
                    m.options.assume_yes = 1;
                    break;
                default:
                    return match_result::failed;
            }
        }
    }
    if (check_ctrl_break(sh, break_mode::command)) return match_result::failed;

    copy_destination destination(sh);
    if (!destination.open(destination_name, m.action)) {
        print_error(sh, cannot_open, {destination_name});
        return match_result::failed;
    }
    bool keep_time = m.single;
    if (destination.is_device()) {
        if (destination_mode & copy_mode::binary) set_raw_mode(fs, destination.handle());
        keep_time = false;
    }
    std::optional<platform::file_time> source_time;
    for (size_t i = 0; i < m.items.size(); ++i) {
        const std::string& source_name = sources[i];
        const int opened = open_file(sh, source_name, platform::open_access::read, false, false);
        if (opened < 0) {
            print_error(sh, cannot_open, {source_name});
            return match_result::failed;  // the destination is abandoned on the way out
        }
        const uint16_t source = uint16_t(opened);
        // A local copy, because the text bit added below for a device must not stay in the item,
        // which later matches use again.
        uint16_t mode = m.items[i].mode;
        const bool source_device = is_device(fs, source);
        if (source_device) {
            keep_time = false;
            if (mode & copy_mode::binary) {
                set_raw_mode(fs, source);
            } else {
                mode |= copy_mode::ascii;  // devices are read as text
            }
        }
        if (keep_time) {
            auto when = fs.get_file_time(source);
            if (when.ok()) {
                source_time = when.value;
            } else {
                keep_time = false;
            }
        }
        const bool first_appended = i == 0 && m.action == copy_action::append;
        print_message(sh, copied_line,
                      {source_name, first_appended ? "=>" : "=>>", destination_name});
        bool failed = check_ctrl_break(sh, break_mode::command) != 0;
        // Space is reserved only where the source's length tells how much will be written: a text
        // copy may stop early at a Ctrl-Z, and a device has no such length.
        if (!failed && !(mode & copy_mode::ascii) && m.single && !source_device &&
            !destination.is_device()) {
            failed = !reserve_space(sh, destination, source, destination_name);
        }
        if (!failed) {
            switch (copy_loop(sh, destination.handle(), source, mode & copy_mode::ascii)) {
                case copy_result::done:
                    break;
                case copy_result::read_error:
                    print_error(sh, cannot_read, {source_name});
                    failed = true;
                    break;
                case copy_result::write_error:
                    print_error(sh, cannot_write, {destination_name});
                    failed = true;
                    break;
                default:
                    print_error(sh, copy_failed);
                    failed = true;
                    break;
            }
        }
        // A break during the transfer still fails the copy here, before finish can put the file in
        // place. The source is closed before the result is acted on, so its handle is released
        // either way.
        if (!failed && check_ctrl_break(sh, break_mode::command)) failed = true;
        fs.close(source);
        if (failed) return match_result::failed;
    }

    bool destination_failed = false;
    if ((destination_mode & copy_mode::ascii) && !destination.is_device()) {
        static constexpr uint8_t end_mark[] = {ctrl_z};
        // One mark ends the destination, after all joined sources. DOS reports a full disk as a
        // short count and not as an error, so the count is tested too.
        auto put = fs.write(destination.handle(), end_mark);
        destination_failed = !put.ok() || put.value != 1;
    }
    // The new contents end where the data written ends.
    if (m.action == copy_action::create && !destination.is_device()) {
        // The write stands first in the expression so that it runs even after a failed end mark,
        // whose failure is still kept. It cuts off reserved space that the data did not fill.
        destination_failed = !fs.write(destination.handle(), {}).ok() || destination_failed;
    }
    // Set after the last write, which would stamp the file with the current time, and before
    // finish closes the handle.
    if (keep_time && source_time) fs.set_file_time(destination.handle(), *source_time);
    if (destination_failed) {
        print_error(sh, cannot_write, {destination_name});
        return match_result::failed;
    }
    if (!destination.finish()) {
        print_error(sh, cannot_write, {destination_name});
        return match_result::failed;
    }
    return match_result::copied;
}

}  // namespace

// Needs at least one item, since copy_matched uses the last source. If *.TXT finds A.TXT and
// B.TXT, copy_matched runs twice, but a failure on A.TXT leaves B.TXT untried. Without wildcards
// it runs once and no search is opened.
bool run_copy_engine(shell_state& sh, copy_options& options, const copy_target& target,
                     const std::string& first_name, std::span<copy_item> items,
                     copy_action action) {
    const copy_match match{sh, options, target, items, action, items.size() == 1};
    const bool searching = has_wildcards(first_name);
    find_record found;
    std::string matched;
    if (searching) {
        if (find_first(sh, first_name, found, copy_mask) != 0) {
            print_error(sh, file_not_found, {first_name});
            return false;
        }
        matched = found.name;
    } else {
        matched = first_name.substr(file_name_part(first_name));
    }
    bool ok = true;
    for (;;) {
        if (copy_matched(match, matched) == match_result::failed) {
            ok = false;
            break;
        }
        if (!searching || find_next(sh, found) != 0) break;
        matched = found.name;
    }
    // Reached after a failure as well, because the loop is left by break and not by return.
    if (searching) find_close(sh, found);
    return ok;
}

}  // namespace shell
