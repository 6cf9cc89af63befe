/*
 * Turns host environment variables into a machine_settings record and turns such a record back
 * into NAME=value strings for a child. from_host_environment drives the reading: the drive and
 * device tables go through their own parsers, plain values through small helpers, and a final walk
 * over the whole environment picks up variables whose names are not known beforehand. Text that
 * cannot be parsed here is dropped or replaced by a default without any message. The two
 * directions have to agree, because a value that to_host_environment leaves out must be one the
 * reader would arrive at anyway.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/exec_child.h"

// POSIX leaves this declaration to the program. The walk in from_host_environment needs it because
// getenv can only look up a name already known.
extern char** environ;

namespace platform {

namespace {

// Unset and empty both come back as an empty string. Callers that must tell the two apart use
// getenv directly.
std::string host_variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An empty string is not off, so a switch read as !is_off(...) is on when unset, and so is one
// holding an unknown word.
bool is_off(const std::string& v) {
    std::string s;
    for (char c : v) s += char(std::tolower(static_cast<unsigned char>(c)));
    return s == "off" || s == "0" || s == "no" || s == "n";
}

// getcwd fails when, for example, the folder was removed or its path does not fit the buffer; the
// root then stands in, so the caller always has a folder to map.
std::string host_current_folder() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) return buf;
    return "/";
}

// The whole text must be consumed: "640" gives 640, while "640k" stops at the k and gives the
// fallback. A plain "0" is a real value and does not trigger the fallback.
uint32_t number_or(const std::string& v, uint32_t fallback) {
    if (v.empty()) return fallback;
    char* end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 10);
    if (*end != '\0' || n > 0xFFFFFFFFul) return fallback;
    return uint32_t(n);
}

}  // namespace

std::vector<drive_config> machine_settings::parse_drives(const std::string& text) {
    std::vector<drive_config> drives;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view entry(text.data() + pos, end - pos);
        // Moved on before the checks below, because their continue would otherwise meet the same
        // entry forever. For the last entry this gives size + 1, which ends the loop.
        pos = end + 1;
        if (entry.size() < 2 || entry[1] != '=' ||
            !std::isalpha(static_cast<unsigned char>(entry[0])))
            continue;
        drive_config d;
        d.letter = char(std::toupper(static_cast<unsigned char>(entry[0])));
        std::string_view folder = entry.substr(2);
        // Flags follow the folder as ":ro" and ":nodisk"; a folder name may
        // itself hold colons, so only known flags are taken off its end.
        for (;;) {
            // Repeats until neither flag is at the end, so both may be given in either order:
            // "/srv/cd:nodisk:ro" loses ":ro", then ":nodisk", and leaves "/srv/cd".
            if (folder.ends_with(":ro")) {
                d.read_only = true;
                folder.remove_suffix(3);
            } else if (folder.ends_with(":nodisk")) {
                d.no_disk = true;
                folder.remove_suffix(7);
            } else {
                break;
            }
        }
        d.host_folder = std::string(folder);
        // "A=:nodisk" is kept with an empty folder, whereas "D=:ro" has neither a folder nor the
        // no-disk flag and is dropped.
        if (d.host_folder.empty() && !d.no_disk) continue;
        // The letter's character code fills the low byte, so the serial stays the same from run to
        // run: C is 43h and gives 1A2B0043h, the value the default C: drive also uses.
        d.serial = 0x1A2B0000u | uint32_t(d.letter);
        bool replaced = false;
        // A letter appears once in the table. A later entry overwrites the earlier one in its
        // place, so the order of first mention is kept.
        for (auto& existing : drives) {
            if (existing.letter == d.letter) {
                existing = d;
                replaced = true;
            }
        }
        if (!replaced) drives.push_back(d);
    }
    return drives;
}

std::map<std::string, std::string> machine_settings::parse_devices(const std::string& text) {
    static constexpr const char* known[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = entry.find('=');
        // Only the first equals sign divides the entry, so a file name may contain others. An
        // entry with nothing after the sign is skipped.
        if (eq == std::string::npos || eq + 1 >= entry.size()) continue;
        std::string name = entry.substr(0, eq);
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        // The aliases are resolved before the lookup, so both spellings share one slot and the
        // later wins: "PRN=/a;LPT1=/b" leaves LPT1 at /b.
        if (name == "PRN") name = "LPT1";
        if (name == "AUX") name = "COM1";
        for (const char* k : known) {
            if (name == k) out[name] = entry.substr(eq + 1);
        }
    }
    return out;
}

namespace {

// "in,out,err": three open host descriptors, or the standard ones.
std::array<int, 3> parse_console(const std::string& text) {
    std::array<int, 3> fds{0, 1, 2};
    std::array<int, 3> given{};
    size_t pos = 0;
    for (int& fd : given) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string number = text.substr(pos, end - pos);
        // At most four digits keeps stoi within range, and the digit test keeps it from throwing
        // on other text.
        if (number.empty() || number.size() > 4 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return fds;
        // Setting the flag also tests the descriptor: fcntl fails on one that is not open, and
        // then the standard three are used together, never a mix.
        fd = std::stoi(number);
        // Ours alone: the host programs we start get them only as we pass them.
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return fds;
        pos = end + 1;
    }
    // After the third number pos lies past the end only if no text is left. "3,4,5" ends with pos
    // 6 against size 5 and is taken; "3,4,5,6" has size 7 and falls back to the standard
    // descriptors.
    return pos > text.size() ? given : fds;
}

}  // namespace

machine_settings machine_settings::from_host_environment(const std::string& program_folder) {
    machine_settings s;
    s.program_folder = program_folder;
    std::string drives = host_variable(setting::drives);
    if (!drives.empty()) {
        s.drives = parse_drives(drives);
    } else {
        // With no drive table the machine still gets a C: drive, on the folder the program was
        // started in.
        drive_config c;
        c.letter = 'C';
        c.host_folder = host_current_folder();
        c.serial = 0x1A2B0043u;
        s.drives.push_back(c);
    }
    bool has_z = false;
    for (auto& d : s.drives) has_z = has_z || d.letter == 'Z';
    // A Z: from the table takes precedence. This also keeps a child from adding a second one,
    // since its parent's table already lists Z:.
    if (!has_z && !program_folder.empty()) {
        drive_config z;
        z.letter = 'Z';
        z.host_folder = program_folder;
        z.read_only = true;
        z.serial = 0x1A2B005Au;
        s.drives.push_back(z);
    }
    s.current_dirs = host_variable(setting::current_dirs);
    s.upper_memory = !is_off(host_variable(setting::upper_memory));
    s.xms_kib = number_or(host_variable(setting::xms_kib), s.xms_kib);
    s.lfn = !is_off(host_variable(setting::lfn));
    s.ansi = !is_off(host_variable(setting::ansi));
    s.batch_utf8 = !is_off(host_variable(setting::batch_utf8));
    s.country = uint16_t(number_or(host_variable(setting::country), 0));
    s.code_page = uint16_t(number_or(host_variable(setting::code_page), 0));
    s.standard_handles = host_variable(setting::standard_handles);
    s.tarrow_server = host_variable(setting::tarrow_server);
    s.memory_arena_report = !is_off(host_variable(setting::memory_report));
    s.history_file = host_variable(setting::history_file);
    // Unlike the switches above, this one and the child flag need exactly "1", so unset means off.
    s.trace_unknown = host_variable(setting::trace_unknown) == "1";
    s.device_targets = parse_devices(host_variable(setting::devices));
    s.child = host_variable(setting::child) == "1";
    if (s.child) {
        s.console_descriptors = parse_console(host_variable(setting::console));
        // getenv is used directly so that a variable set to nothing stays distinct from an absent
        // one: the optional then holds an empty string instead of no value.
        if (const char* v = std::getenv(setting::dos_path)) s.dos_path = v;
        if (const char* v = std::getenv(setting::command_tail)) s.command_tail = v;
        if (const char* v = std::getenv(setting::host_arguments)) s.host_arguments = v;
    }
    for (const char ch : host_variable(setting::program_drives))
        if (std::isalpha(static_cast<unsigned char>(ch)))
            s.program_drives += char(std::toupper(static_cast<unsigned char>(ch)));
    s.path_arguments = !is_off(host_variable(setting::path_arguments));
    const std::string_view held = setting::held_variable_prefix;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name(entry.substr(0, eq));
        // Tested before the held prefix, so an entry lands in one list at most. A held entry loses
        // its prefix and keeps the rest: "BRANNIX_HELD_NAME=x" is stored as "NAME=x".
        if (changes_how_programs_load(name))
            s.loader_variables[name] = std::string(entry.substr(eq + 1));
        else if (s.child && entry.starts_with(held))
            s.held_variables.emplace_back(entry.substr(held.size()));
    }
    // A path handed down by a parent outranks PATH. With neither set, the default in the structure
    // stays.
    const char* host_path = std::getenv(setting::host_path);
    if (!host_path) host_path = std::getenv("PATH");
    if (host_path) s.host_search_path = host_path;
    return s;
}

// Builds text that from_host_environment can read back. Switches that are on by default may be
// left out while on, and country and code page while 0, because absence reads as the same value.
std::vector<std::string> machine_settings::to_host_environment() const {
    std::vector<std::string> out;
    std::string d;
    for (const auto& drive : drives) {
        // Writes the form parse_drives takes, with flags after the folder: a read-only D: on
        // /srv/cd becomes "D=/srv/cd:ro".
        if (!d.empty()) d += ';';
        d += drive.letter;
        d += '=';
        d += drive.host_folder;
        if (drive.read_only) d += ":ro";
        if (drive.no_disk) d += ":nodisk";
    }
    out.push_back(std::string(setting::drives) + "=" + d);
    if (!current_dirs.empty())
        out.push_back(std::string(setting::current_dirs) + "=" + current_dirs);
    out.push_back(std::string(setting::upper_memory) + "=" + (upper_memory ? "on" : "off"));
    out.push_back(std::string(setting::xms_kib) + "=" + std::to_string(xms_kib));
    out.push_back(std::string(setting::lfn) + "=" + (lfn ? "on" : "off"));
    if (!ansi) out.push_back(std::string(setting::ansi) + "=off");
    if (!batch_utf8) out.push_back(std::string(setting::batch_utf8) + "=off");
    if (country) out.push_back(std::string(setting::country) + "=" + std::to_string(country));
    if (code_page) out.push_back(std::string(setting::code_page) + "=" + std::to_string(code_page));
    if (!tarrow_server.empty())
        out.push_back(std::string(setting::tarrow_server) + "=" + tarrow_server);
    if (!memory_arena_report) out.push_back(std::string(setting::memory_report) + "=off");
    if (!history_file.empty())
        out.push_back(std::string(setting::history_file) + "=" + history_file);
    if (trace_unknown) out.push_back(std::string(setting::trace_unknown) + "=1");
    std::string devices_text;
    for (const auto& [name, file] : device_targets) {
        if (!devices_text.empty()) devices_text += ';';
        devices_text += name + "=" + file;
    }
    if (!devices_text.empty()) out.push_back(std::string(setting::devices) + "=" + devices_text);
    out.push_back(std::string(setting::host_path) + "=" + host_search_path);
    if (!program_drives.empty())
        out.push_back(std::string(setting::program_drives) + "=" + program_drives);
    if (!path_arguments) out.push_back(std::string(setting::path_arguments) + "=off");
    return out;
}

// The stored letters are upper case, so the argument is raised to match; an empty list permits
// every drive.
bool machine_settings::may_start_host_programs_from(char drive_letter) const {
    const char letter = char(std::toupper(static_cast<unsigned char>(drive_letter)));
    return program_drives.empty() || program_drives.find(letter) != std::string::npos;
}

// The downloader's variable lacks the common prefix and so has to be compared by its full name.
bool is_platform_setting(const std::string& name) {
    return name.starts_with("BRANNIX_") || name == setting::tarrow_server;
}

}  // namespace platform
