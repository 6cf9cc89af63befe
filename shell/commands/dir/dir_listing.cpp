#include "shell/commands/dir/dir_listing.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/commands/dir/dir_command.h"
#include "shell/commands/dir/dir_descriptions.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/commands/dir/dir_paging.h"
#include "shell/commands/dir/dir_sorting.h"
#include "shell/commands/dir/dir_totals.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/nls/national_formats.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id path_not_found = 11;
constexpr message_id file_not_found = 12;
constexpr message_id out_of_memory = 17;
constexpr message_id heading_with_subdirs = 131;
constexpr message_id heading = 132;
constexpr message_id wide_cell = 133;
constexpr message_id bare_name = 134;
constexpr message_id dot_name = 135;
constexpr message_id name_and_extension = 136;
constexpr message_id directory_mark = 137;
constexpr message_id file_size = 138;

constexpr std::string_view description_file = "DESCRIPT.ION";
constexpr std::string_view every_name = "*.*";
constexpr size_t description_indent = 44;
constexpr size_t long_name_width = 30;

enum result : int { done = 0, nothing_found = 2, stopped = 3, no_memory = 4 };

bool is_dots(std::string_view name) {
    return name == "." || name == "..";
}

void lower_ascii(std::string& name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
}

bool stop_requested(shell_state& sh) {
    return check_ctrl_break(sh, break_mode::command) != 0;
}

// The directory part as a heading shows it: a root keeps its backslash.
std::string directory_text(const dir_run& run) {
    std::string text = run.path.substr(0, run.directory_length);
    if (text.size() == 2) text += '\\';
    return text;
}

// Puts "\name" behind the directory part; false when that would not fit
// the path buffer (nothing is changed then).
bool set_behind_directory(dir_run& run, std::string_view name) {
    if (run.directory_length + 1 + name.size() >= dir_path_capacity) return false;
    run.path.resize(run.directory_length);
    run.path += '\\';
    run.path += name;
    return true;
}

// The room a directory needs in the path buffer for what is put behind it.
bool directory_fits(size_t directory_length, std::string_view pattern) {
    size_t longest = std::max(pattern.size(), description_file.size());
    return directory_length + 1 + longest < dir_path_capacity;
}

class description_file_guard {
  public:
    explicit description_file_guard(dir_run& run) : run_(run) {
        run_.description_handle = -1;
        if (!set_behind_directory(run_, description_file)) return;
        auto opened = run_.sh.files().open(run_.path, platform::open_access::read);
        if (opened.ok()) run_.description_handle = opened.value;
    }
    ~description_file_guard() {
        if (run_.description_handle >= 0) run_.sh.files().close(uint16_t(run_.description_handle));
        run_.description_handle = -1;
    }
    description_file_guard(const description_file_guard&) = delete;
    description_file_guard& operator=(const description_file_guard&) = delete;

  private:
    dir_run& run_;
};

// A layout message formatted into text, for a line put together before
// it is written in one piece.
std::string formatted(dir_run& run, message_id id, format_args args = {}) {
    auto known = run.layouts.find(id);
    if (known == run.layouts.end())
        known = run.layouts.emplace(id, message_text(run.sh, id).value_or("")).first;
    return format_to_text(known->second, args);
}

// " name " of the long-name column, when the long-name service knows the
// entry; empty otherwise.
std::string long_name_column(dir_run& run, std::string_view name) {
    shell_state& sh = run.sh;
    std::string short_path = run.path.substr(0, run.directory_length) + '\\' + std::string(name);
    auto long_path = sh.files().lfn_true_name(short_path, 2);
    if (!long_path.ok() || !sh.lfn_enabled) return {};
    std::string text = long_path.value;
    // The long path of "." and ".." is the directory itself or its parent.
    if (name == ".") text += "\\.";
    if (name == "..") text += "\\..";
    std::string_view last = text;
    last = last.substr(last.find_last_of('\\') + 1);
    return format_to_text(" %.*s ", {int(long_name_width), last});
}

// Prints `line`, then the description pieces each on a line of its own;
// what is left to print of the last line stays in `line`.
void add_description(dir_run& run, std::string_view name, std::string& line) {
    auto text = find_description(run.sh, uint16_t(run.description_handle), name);
    if (!text) return;
    for (const std::string& piece : description_pieces(*text)) {
        print_text(run.sh, 1, line + "\n");
        page_line(run.sh, run.options);
        line = std::string(description_indent, ' ') + piece;
    }
}

int print_full_line(dir_run& run, const platform::dos_find_data& entry, const std::string& name) {
    shell_state& sh = run.sh;
    dir_options& o = run.options;
    std::string line;
    if (name[0] == '.') {
        line = formatted(run, dot_name, {name});
    } else {
        size_t dot = name.rfind('.');
        std::string base = name.substr(0, dot);
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        line = formatted(run, name_and_extension, {base, extension});
    }
    if (entry.attribute & platform::attribute::directory)
        line += formatted(run, directory_mark);
    else
        line += formatted(run, file_size, {format_thousands(sh, entry.size)});
    unsigned year = 1980 + (entry.date >> 9);
    if (!o.four_digit_year) year %= 100;
    std::string date = format_date(sh, year, (entry.date >> 5) & 0x0F, entry.date & 0x1F);
    auto time = format_time(sh, true, entry.time >> 11, (entry.time >> 5) & 0x3F, -1, 0);
    if (!time) {
        print_error(sh, out_of_memory);
        return no_memory;
    }
    line += " " + date + " " + *time;
    if (o.long_names) line += long_name_column(run, name);
    if (run.description_handle >= 0 && name[0] != '.') add_description(run, name, line);
    print_text(sh, 1, line + "\n");
    page_line(sh, o);
    return done;
}

int print_entry(dir_run& run, const platform::dos_find_data& entry, int& column) {
    shell_state& sh = run.sh;
    dir_options& o = run.options;
    if (stop_requested(sh)) return stopped;
    std::string name = entry.name;
    if (name.empty()) return done;
    if (o.lower) lower_ascii(name);
    const bool directory = entry.attribute & platform::attribute::directory;
    if (o.wide) {
        print_message(sh, wide_cell, {directory ? "[" + name + "]" : name});
        if (++column == 5) {
            print_text(sh, 1, "\n");
            page_line(sh, o);
            column = 0;
        }
    } else if (o.bare) {
        if (!is_dots(name)) {
            // With /S the name goes behind its directory, in one write.
            std::string text =
                o.subdirs ? run.path.substr(0, run.directory_length) + '\\' + name : name;
            print_message(sh, bare_name, {text});
            page_line(sh, o);
        }
    } else if (int r = print_full_line(run, entry, name)) {
        return r;
    }
    return stop_requested(sh) ? stopped : done;
}

// Sorts the filled slots and prints them; the column counter goes on
// across batches so that wide rows continue.
int print_batch(dir_run& run, sort_area& area, int& column) {
    area.sort(run.options);
    int r = done;
    for (uint16_t i = 0; i < area.filled() && r == done; ++i)
        r = print_entry(run, area.entry(i), column);
    area.clear();
    return r;
}

void print_heading(dir_run& run) {
    dir_options& o = run.options;
    if (o.need_blank_line) {
        print_text(run.sh, 1, "\n");
        page_line(run.sh, o);
    }
    print_message(run.sh, o.subdirs ? heading_with_subdirs : heading, {directory_text(run)});
    page_line(run.sh, o);
    print_text(run.sh, 1, "\n");
    page_line(run.sh, o);
}

// The name of a subdirectory as it goes into the path buffer.
std::string subdirectory_name(const dir_run& run, const platform::dos_find_data& found) {
    std::string name = found.name;
    if (run.options.lower) lower_ascii(name);
    return name;
}

bool is_subdirectory(const platform::dos_find_data& found) {
    return (found.attribute & platform::attribute::directory) && !is_dots(found.name);
}

// The entries of the directory in `run.path` that pass the filter, and
// this level's counts. With `subdirectories` every subdirectory the
// search meets is noted there, whether it passes the filter or not.
int list_entries(dir_run& run, std::string_view pattern, entry_counts& level,
                 std::vector<std::string>* subdirectories) {
    shell_state& sh = run.sh;
    dir_options& o = run.options;
    std::optional<sort_area> area;
    if (o.sorting) {
        area.emplace(sh);
        if (!area->acquire()) {
            area.reset();
            o.sorting = 0;  // for the rest of the command
        }
    }
    // Descriptions serve every entry of the directory, sorted or not.
    description_file_guard descriptions(run);
    set_behind_directory(run, pattern);
    platform::dos_find_data found;
    if (sh.files().find_first(run.path, uint8_t(o.find_mask), found) != 0) return done;
    bool heading_due = !o.bare;
    run.path.resize(run.directory_length + 1);
    int column = 0;
    int r = done;
    do {
        if (subdirectories && is_subdirectory(found))
            subdirectories->push_back(subdirectory_name(run, found));
        if ((found.attribute & o.attr_specified) != o.attr_required) continue;
        if (heading_due) {
            heading_due = false;
            print_heading(run);
        }
        if (stop_requested(sh)) {
            r = stopped;
            break;
        }
        if (found.attribute & platform::attribute::directory) {
            ++level.directories;
        } else {
            ++level.files;
            level.bytes += found.size;
        }
        if (area) {
            area->add(found);
            if (area->full()) r = print_batch(run, *area, column);
        } else {
            r = print_entry(run, found, column);
        }
    } while (r == done && sh.files().find_next(found) == 0);
    if (r == done && area) r = print_batch(run, *area, column);
    if (r == done && o.wide && column != 0) {
        print_text(sh, 1, "\n");
        page_line(sh, o);
    }
    return r;
}

// The subdirectories of the directory in `run.path`, in the order DOS
// gives them.
std::vector<std::string> subdirectories(dir_run& run) {
    std::vector<std::string> names;
    set_behind_directory(run, every_name);
    platform::dos_find_data found;
    uint8_t mask = uint8_t(run.options.find_mask | platform::attribute::directory);
    for (int r = run.sh.files().find_first(run.path, mask, found); r == 0;
         r = run.sh.files().find_next(found)) {
        if (is_subdirectory(found)) names.push_back(subdirectory_name(run, found));
    }
    return names;
}

// The identity of the folder in the directory part of `run.path`.
std::optional<platform::file_identity> walked_folder(dir_run& run) {
    std::string folder = directory_text(run);
    auto id = run.sh.files().identity(folder);
    if (!id.ok()) return std::nullopt;
    return id.value;
}

bool already_walked(const dir_run& run, const std::optional<platform::file_identity>& folder) {
    return folder && std::find(run.walked.begin(), run.walked.end(), *folder) != run.walked.end();
}

int list_directory(dir_run& run, std::string_view pattern, entry_counts& caller) {
    shell_state& sh = run.sh;
    dir_options& o = run.options;
    entry_counts level;
    // When the listing itself searches "*.*" with directories in the mask,
    // it meets the same subdirectories a second search would find.
    const bool one_search =
        o.subdirs && pattern == every_name && (o.find_mask & platform::attribute::directory);
    std::vector<std::string> met;
    int r = list_entries(run, pattern, level, one_search ? &met : nullptr);
    if (r == done) {
        if (level.files || level.directories) {
            if (!o.bare) print_totals_line(sh, o, level.files, level.bytes);
        } else if (!o.subdirs) {
            print_error(sh, file_not_found);
            r = nothing_found;
        }
    }
    if (r == done && o.subdirs) {
        const size_t own_length = run.directory_length;
        const std::vector<std::string> names = one_search ? std::move(met) : subdirectories(run);
        for (const std::string& name : names) {
            run.directory_length = own_length;
            if (!directory_fits(own_length + 1 + name.size(), pattern)) {
                // Deeper than a path can be written: DOS could not reach it.
                print_error(sh, path_not_found);
                continue;
            }
            set_behind_directory(run, name);
            run.directory_length = run.path.size();
            const auto folder = walked_folder(run);
            if (already_walked(run, folder)) continue;
            if (folder) run.walked.push_back(*folder);
            r = list_directory(run, pattern, level);
            if (folder) run.walked.pop_back();
            if (r != done) break;
        }
        run.directory_length = own_length;
    }
    caller.files += level.files;
    caller.bytes += level.bytes;
    caller.directories += level.directories;
    return r;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

}  // namespace

int list_pattern(dir_run& run, std::string_view pattern) {
    shell_state& sh = run.sh;
    dir_options& o = run.options;
    auto full = full_path(sh, pattern);
    if (!full) return no_memory;
    // The directory, and the file pattern behind its last backslash.
    std::string_view whole = *full;
    size_t cut = whole.find_last_of("\\/:");
    std::string_view file_pattern = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
    std::string_view directory = cut == std::string_view::npos ? "" : whole.substr(0, cut);
    if (file_pattern.empty() || (attribute_query(sh, whole) & attribute_query_bits::directory)) {
        directory = whole;
        file_pattern = every_name;
        if (directory.size() > 2 && directory.back() == '\\') directory.remove_suffix(1);
    }
    if (directory.size() < 2 || !directory_fits(directory.size(), file_pattern)) {
        print_error(sh, path_not_found);
        return no_memory;
    }
    run.path = std::string(directory);
    run.directory_length = directory.size();
    const uint8_t drive = uint8_t(ascii_upper(directory[0]) - 'A');
    if (int r = print_volume_lines(sh, o, drive)) return r;

    entry_counts counts;
    counts.directories = run.directories;
    run.walked.clear();
    if (o.subdirs) {
        if (auto top = walked_folder(run)) run.walked.push_back(*top);
    }
    int r = list_directory(run, file_pattern, counts);
    run.directories = counts.directories;
    if (r == done && o.subdirs) {
        if (counts.files == 0) {
            print_error(sh, file_not_found);
            r = nothing_found;
        } else if (!o.bare) {
            print_grand_totals(sh, o, counts.files, counts.bytes);
        }
    }
    if (r == done && !o.bare) print_free_space_line(sh, o, run.directories, drive);
    return r;
}

}  // namespace shell
