// The list of installed packages the check-up posts: one line per
// %DOSDIR%\packages\NAME.LST, "NAME\tVERSION\n", the version taken from
// %DOSDIR%\appinfo\NAME.LSM.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "downloader/byte_reader.h"
#include "downloader/program_output.h"
#include "platform/file_system.h"

namespace downloader {

class checkup_list {
  public:
    // `dosdir` is the value of DOSDIR (nullopt when unset).
    checkup_list(platform::file_system& files, std::optional<std::string> dosdir,
                 program_output& out);

    // Writes the next line into `buffer` and returns its length; 0 when the
    // list is finished or cannot be made (the reason printed once).
    size_t next_line(std::span<char> buffer);

  private:
    enum class stage { not_started, listing, finished };
    bool next_package(std::string& name);

    platform::file_system& files_;
    dos_file_opener opener_;
    std::optional<std::string> dosdir_;
    program_output& out_;
    stage stage_ = stage::not_started;
    platform::dos_find_data entry_;
    bool entry_pending_ = false;
};

}  // namespace downloader
