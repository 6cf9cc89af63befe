// Every setting checked before a program builds its machine: a value that
// cannot be used stops the program with one line saying which setting,
// what it holds and what it may hold, rather than a machine that quietly
// differs from the one asked for.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/code_page.h"
#include "platform/country.h"
#include "platform/settings.h"

namespace platform {

namespace {

// The cast to unsigned char is required: tolower is undefined for negative values, which bytes
// above 7Fh become where char is signed.
std::string lower(std::string_view v) {
    std::string s;
    for (char c : v) s += char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// stat follows symbolic links, so a link to a folder counts. A missing path, a plain file and a
// path that cannot be reached all give false.
bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stricter than strtoul: signs, blanks and trailing text are refused. Ten digits at most keeps the
// sum far inside 64 bits, so the limit is compared with the true number and not a wrapped one.
std::optional<uint32_t> decimal(std::string_view v, uint32_t limit) {
    if (v.empty() || v.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > limit) return std::nullopt;
    return uint32_t(n);
}

bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Splits at ";", leaving out empty pieces (a trailing ";" is harmless).
std::vector<std::string_view> entries_of(std::string_view text) {
    // The pieces are views into the caller's text, which must outlive them.
    std::vector<std::string_view> out;
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        // Two separators in a row give end equal to pos, so "a;;b" yields just a and b.
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

using check = std::optional<std::string>;  // what is wrong, with what is allowed

// The accepted words must cover those the settings reader takes as off. It treats any other word
// as on, so a misspelt "of" would switch the feature on if it were let through here.
check check_switch(std::string_view v) {
    static constexpr std::string_view words[] = {"on", "off", "1", "0", "yes", "no", "y", "n"};
    for (std::string_view w : words)
        if (lower(v) == w) return std::nullopt;
    return "allowed: on or off (also 1/0, yes/no)";
}

check check_drives(std::string_view v) {
    // Reached with text such as ";", which is not empty but holds no entry.
    if (entries_of(v).empty())
        return "no drive; allowed: LETTER=/host/folder[:ro][:nodisk], separated by ;";
    for (std::string_view entry : entries_of(v)) {
        // The shape is tested first because parse_drives drops a malformed entry silently. Once it
        // has passed, an empty result below can only mean a missing folder.
        if (entry.size() < 2 || !is_letter(entry[0]) || entry[1] != '=')
            return "\"" + std::string(entry) +
                   "\" is not LETTER=/host/folder[:ro][:nodisk] (entries separated by ;)";
        // Each entry is parsed alone by the real parser, so flags and folder are split just as
        // they will be later. Being alone, an entry is checked even when a later one for the same
        // letter would replace it.
        const auto parsed = machine_settings::parse_drives(std::string(entry));
        if (parsed.empty())
            return "drive " + std::string(1, entry[0]) +
                   " has no folder; allowed: LETTER=/host/folder[:ro][:nodisk]";
        const drive_config& d = parsed.front();
        // A drive without a disk needs no folder. Leaving here also guarantees that front() below
        // has a character to read.
        if (d.no_disk) continue;
        if (d.host_folder.front() != '/')
            return "the folder of drive " + std::string(1, d.letter) + " (" + d.host_folder +
                   ") is not an absolute host path; allowed: LETTER=/host/folder[:ro][:nodisk]";
        if (!is_folder(d.host_folder))
            return "the folder of drive " + std::string(1, d.letter) + " (" + d.host_folder +
                   ") does not exist; allowed: LETTER=/host/folder[:ro][:nodisk] with an existing "
                   "folder";
    }
    return std::nullopt;
}

// Takes the raw drive table to compare letters with it. "C:" and "C:\DOS" pass, "C:DOS" does not;
// whether the directory exists is not looked at.
check check_current(std::string_view v, const std::string& drives) {
    const auto mapped = machine_settings::parse_drives(drives);
    for (std::string_view entry : entries_of(v)) {
        if (entry.size() < 2 || !is_letter(entry[0]) || entry[1] != ':' ||
            (entry.size() > 2 && entry[2] != '\\'))
            return "\"" + std::string(entry) +
                   "\" is not a drive and directory; allowed: C:\\DIR;D:\\";
        // parse_drives stores upper-case letters, so the entry's letter is raised before the
        // comparison.
        const char letter = char(std::toupper(static_cast<unsigned char>(entry[0])));
        bool found = drives.empty();  // unset: the drives are made later
        for (const auto& d : mapped) found = found || d.letter == letter;
        if (!found) return "drive " + std::string(1, letter) + ": is not in the drive table";
    }
    return std::nullopt;
}

// Only the folder of the target has to exist; the file itself is not tested.
check check_devices(std::string_view v) {
    static constexpr std::string_view names[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2",
                                                 "COM3", "COM4", "PRN",  "AUX"};
    for (std::string_view entry : entries_of(v)) {
        const size_t eq = entry.find('=');
        std::string name = lower(entry.substr(0, eq));
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        bool known = false;
        for (std::string_view n : names) known = known || name == n;
        // The npos test cannot be dropped: for a bare "LPT1" the sum eq + 1 wraps to 0, and the
        // length test would let the entry pass.
        if (eq == std::string_view::npos || !known || eq + 1 >= entry.size())
            return "\"" + std::string(entry) +
                   "\" is not DEVICE=/host/file with DEVICE one of LPT1-3, COM1-4, PRN, AUX";
        const std::string file(entry.substr(eq + 1));
        const size_t slash = file.rfind('/');
        // Three cases: "out.txt" has no slash and is looked for in the current folder, "/out.txt"
        // belongs to the root, and "/tmp/com1.log" gives "/tmp".
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : file.substr(0, slash);
        if (!is_folder(folder))
            return "the folder of " + file +
                   " does not exist; allowed: DEVICE=/host/file in an existing folder";
    }
    return std::nullopt;
}

check check_server(std::string_view v) {
    // Splitting at the last colon leaves any earlier one in the host part, where the character
    // test refuses it; an IPv6 address therefore fails. Without a colon, substr takes the whole
    // text as host.
    const size_t colon = v.rfind(':');
    const std::string_view host = v.substr(0, colon);
    bool host_ok = !host.empty();
    for (char c : host)
        host_ok = host_ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
    if (!host_ok) return "allowed: host[:port], a host name or IPv4 address";
    if (colon != std::string_view::npos) {
        auto port = decimal(v.substr(colon + 1), 65535);
        // A colon with nothing after it is refused too, since decimal gives no value for empty
        // text.
        if (!port || *port == 0) return "the port is not 1 to 65535; allowed: host[:port]";
    }
    return std::nullopt;
}

// Commas and blanks are skipped wherever they stand, so "C,Z" and "CZ" are equal. Text made of
// separators alone is refused, because no letter would be left to name a drive.
check check_drive_letters(std::string_view v) {
    bool any = false;
    for (char c : v) {
        if (c == ',' || c == ' ') continue;
        if (!is_letter(c)) return "allowed: drive letters, such as Z or C,Z";
        any = true;
    }
    if (!any) return "allowed: drive letters, such as Z or C,Z";
    return std::nullopt;
}

}  // namespace

// Stops at the first problem, so the order of the checks decides which one is reported. The drive
// table comes before the current directories, which are compared against it.
std::optional<std::string> check_settings(char* (*read)(const char*)) {
    auto value = [&](const char* name) -> std::optional<std::string> {
        const char* v = read(name);
        // An empty value is as good as none, as host variables go.
        return v && *v ? std::optional<std::string>(v) : std::nullopt;
    };
    // For example, a bad XMS size gives "BRANNIX_XMS=lots: allowed: KiB from 0 (no XMS) to 65535".
    auto problem = [&](const char* name, const std::string& v, const std::string& why) {
        return std::string(name) + "=" + v + ": " + why;
    };
    // Empty here means the table is unset, which check_current takes as a reason to accept any
    // letter.
    const std::string drives = value(setting::drives).value_or("");
    if (auto v = value(setting::drives))
        if (auto why = check_drives(*v)) return problem(setting::drives, *v, *why);
    if (auto v = value(setting::current_dirs))
        if (auto why = check_current(*v, drives)) return problem(setting::current_dirs, *v, *why);
    for (const char* name : {setting::lfn, setting::upper_memory, setting::path_arguments,
                             setting::memory_report, setting::ansi, setting::batch_utf8}) {
        if (auto v = value(name))
            if (auto why = check_switch(*v)) return problem(name, *v, *why);
    }
    // The test is for a missing value, not for zero: decimal("0") holds a 0 and passes.
    if (auto v = value(setting::xms_kib))
        if (!decimal(*v, 65535))
            return problem(setting::xms_kib, *v, "allowed: KiB from 0 (no XMS) to 65535");
    if (auto v = value(setting::country)) {
        auto n = decimal(*v, 0xFFFF);
        bool known = false;
        for (uint16_t c :
             {country_neutral, country_sweden, country_poland, country_turkey, country_slovenia})
            known = known || (n && *n == c);
        // An explicit 0 is refused although the settings use 0 for "not set"; to_host_environment
        // leaves the variable out in that case, so a child does not trip over it.
        if (!known) return problem(setting::country, *v, "allowed: 1, 46, 48, 90 or 386");
    }
    if (auto v = value(setting::code_page)) {
        // The limit makes the cast below exact. Without it 65973 would wrap to 437 and be
        // accepted.
        auto n = decimal(*v, 0xFFFF);
        if (!n || !code_page::find(uint16_t(*n)))
            return problem(setting::code_page, *v, "allowed: 437, 667, 819, 852 or 857");
    }
    if (auto v = value(setting::devices))
        if (auto why = check_devices(*v)) return problem(setting::devices, *v, *why);
    if (auto v = value(setting::tarrow_server))
        if (auto why = check_server(*v)) return problem(setting::tarrow_server, *v, *why);
    if (auto v = value(setting::program_drives))
        if (auto why = check_drive_letters(*v)) return problem(setting::program_drives, *v, *why);
    return std::nullopt;
}

}  // namespace platform
