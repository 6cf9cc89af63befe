// One transfer: connect, send the request (and the check-up body), read
// the response header, then store the body in the output file with its
// progress line and checksum, or print it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "downloader/checkup_list.h"
#include "downloader/ctrl_break.h"
#include "downloader/program_output.h"
#include "downloader/request.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/tcpip.h"

namespace downloader {

// The data buffer for request, header, body and check-up lines.
inline constexpr size_t data_buffer_size = 4980;
// Time without data after which a transfer gives up, in seconds.
inline constexpr int64_t data_timeout_seconds = 20;

// Numbers shown with the TCP communication error message.
namespace transfer_error {
inline constexpr int no_status_line = -1;
inline constexpr int closed_in_header = -2;
inline constexpr int no_complete_header = -3;  // not within the time limit, or not in the buffer
inline constexpr int broken_chunked_body = -4;
inline constexpr int body_cut_short = -5;
inline constexpr int body_longer_than_announced = -6;
inline constexpr int invalid_content_length = -7;
}  // namespace transfer_error

struct transfer_services {
    platform::file_system& files;
    const platform::clock& clock;
    platform::tcpip_kit& kit;
    program_output& out;
    // The program's Ctrl-Break routine, which the transfer asks whether the
    // user broke in.
    const ctrl_break_note& breaks;
};

struct transfer_target {
    std::string_view address_text;  // dotted-decimal
    uint16_t port = 80;
    std::string_view host;  // the repository host as named, for HOST and messages
};

struct transfer_outcome {
    // Bytes stored in the output file; -1 after a failure (its message
    // printed), 0 when nothing was stored.
    int64_t file_total = -1;
    uint16_t bsum = 0;
    // Stopped by Ctrl-C or Ctrl-Break (file_total is then -1).
    bool broken_off = false;
};

// Runs the transfer with `data` (data_buffer_size bytes) as its buffer.
// `checkup` supplies the body of a check-up request. A download goes to a
// work file first and gets its final name only when it is whole, so a
// failed or interrupted download never poses as the package.
transfer_outcome run_transfer(const transfer_services& services, const transfer_target& target,
                              const request_plan& plan, checkup_list* checkup,
                              std::span<uint8_t> data);

// Work names tried for one download, the first being the final name with
// the last character of its extension replaced by "~" (FOO.KP~), then
// FOO.K~1 to FOO.K~9 and FOO.~10 to FOO.~99.
inline constexpr int work_file_names = 100;

// The name a download is written under until it is complete, attempt
// `attempt` (0 to work_file_names - 1) of the names above. The work file
// is made with create-new, so it is never a file that was there before.
std::string work_file_name(std::string_view output_file, int attempt = 0);

}  // namespace downloader
