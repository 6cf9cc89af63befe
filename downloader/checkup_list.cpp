/*
 * Turns a directory search into a list fetched line by line: next_line asks next_package for the
 * next matching entry, looks up its version through lsm_get_version and formats the two. The
 * search state stays in the object between calls, so the caller repeats next_line until it returns
 * 0.
 */
#include "downloader/checkup_list.h"

#include <algorithm>
#include <cstring>

#include "downloader/lsm_reader.h"
#include "downloader/messages.h"

namespace downloader {

namespace {

bool ends_with_lst(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i] >= 'A' && tail[i] <= 'Z' ? char(tail[i] + 32) : tail[i];
        if (c != ".lst"[i]) return false;
    }
    return true;
}

}  // namespace

checkup_list::checkup_list(platform::file_system& files, std::optional<std::string> dosdir,
                           program_output& out)
    : files_(files), opener_(files), dosdir_(std::move(dosdir)), out_(out) {}

bool checkup_list::next_package(std::string& name) {
    using platform::attribute::directory, platform::attribute::hidden, platform::attribute::system;
    if (stage_ == stage::not_started) {
        // Set before the checks so that each early return leaves the list ended, and a later call
        // prints no second message.
        stage_ = stage::finished;
        if (!dosdir_ || dosdir_->empty()) {
            out_.message_line(msg::dosdir_unset);
            return false;
        }
        std::string pattern = *dosdir_ + "\\packages\\*.*";
        uint16_t error = files_.find_first(pattern, hidden | system | directory, entry_);
        if (error == platform::dos_error::no_more_files) return false;
        if (error != platform::dos_error::none) {
            out_.message_line(msg::packages_dir_unreadable);
            return false;
        }
        stage_ = stage::listing;
        // find_first has already filled entry_; the flag has the loop examine that entry before
        // find_next overwrites it.
        entry_pending_ = true;
    }
    while (stage_ == stage::listing) {
        if (!entry_pending_ && files_.find_next(entry_) != platform::dos_error::none) {
            stage_ = stage::finished;
            break;
        }
        entry_pending_ = false;
        if (ends_with_lst(entry_.name)) {
            name = entry_.name.substr(0, entry_.name.size() - 4);
            return true;
        }
    }
    return false;
}

size_t checkup_list::next_line(std::span<char> buffer) {
    std::string name;
    if (!next_package(name)) return 0;
    std::string version;
    // The result is not needed: a description that cannot be opened leaves version empty, and the
    // package is still listed, as "NAME\t\n".
    lsm_get_version(opener_, *dosdir_ + "\\appinfo\\" + name + ".lsm", version);
    std::string line = name + "\t" + version + "\n";
    size_t n = std::min(line.size(), buffer.size());
    std::memcpy(buffer.data(), line.data(), n);
    return n;
}

}  // namespace downloader
