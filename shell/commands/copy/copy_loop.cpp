/*
 * Moves the bytes of one open source to one open destination through a block of DOS memory, until
 * the source ends, text mode meets a Ctrl-Z, or an error or break stops it. copy_loop holds the
 * block in a transfer_buffer, which frees it on every way out. After each block written it reads
 * the clock, which paces both the progress line and the check for a break. The handles stay open
 * for the caller, which learns the outcome from the result.
 */
#include "shell/commands/copy/copy_loop.h"

#include <array>
#include <cstring>
#include <span>

#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id progress_of_unknown_total = 241;
constexpr message_id progress = 242;
constexpr uint8_t ctrl_z = 0x1A;
// About 15 seconds before the progress line shows, then once a second.
constexpr uint16_t ticks_before_progress = 270;
constexpr uint16_t ticks_between_updates = 18;

bool is_device(platform::file_system& fs, uint16_t handle) {
    auto info = fs.device_information(handle);
    return info.ok() && (info.value & platform::device_info::character_device);
}

// The copy buffer: first fit in low memory, named after the shell as its
// other blocks are, given back however the copy ends.
class transfer_buffer {
  public:
    explicit transfer_buffer(shell_state& sh) : sh_(sh) {
        platform::memory& m = sh.mem();
        const uint16_t previous = m.get_strategy();
        m.set_strategy(platform::strategy::first_fit);
        // Tries 60 KB, then 56 KB and so on down to 4 KB. After that size becomes 0 and the loop
        // ends with segment_ still 0, which is what held tests.
        for (uint16_t size = copy_buffer_paragraphs; size >= copy_buffer_step;
             size = uint16_t(size - copy_buffer_step)) {
            auto block = m.allocate(size);
            if (block.ok()) {
                segment_ = block.value;
                paragraphs_ = size;
                break;
            }
        }
        // Put back whether or not a block was found, since the strategy would also govern later
        // allocations.
        m.set_strategy(previous);
        if (segment_ && sh.psp) {
            std::array<uint8_t, 8> name{};
            // DOS keeps a block's control data in the paragraph just before it, hence the - 1 on
            // both segments.
            m.copy_out(uint16_t(sh.psp - 1), platform::mcb_offset::name, name);
            m.copy_in(uint16_t(segment_ - 1), platform::mcb_offset::name, name);
        }
    }
    ~transfer_buffer() {
        if (segment_) sh_.mem().free(segment_);
    }
    transfer_buffer(const transfer_buffer&) = delete;
    transfer_buffer& operator=(const transfer_buffer&) = delete;

    bool held() const { return segment_ != 0; }
    // Usable only while this object lives and held is true.
    std::span<uint8_t> bytes() { return {sh_.mem().at(segment_, 0), size_t(paragraphs_) * 16}; }

  private:
    shell_state& sh_;
    uint16_t segment_ = 0;
    uint16_t paragraphs_ = 0;
};

}  // namespace

int copy_loop(shell_state& sh, uint16_t destination, uint16_t source, bool text_mode) {
    platform::file_system& fs = sh.files();
    const bool source_device = is_device(fs, source);
    const bool destination_device = is_device(fs, destination);
    // The source's length is looked up only for the progress line: most
    // copies end long before it shows.
    uint32_t total = 0;
    // Puts the position back after seeking to the end, so that the next read goes on where the
    // last one stopped. For a device the total stays 0.
    auto find_total = [&] {
        if (source_device) return;
        auto here = fs.seek(source, 0, platform::seek_origin::current);
        auto end = fs.seek(source, 0, platform::seek_origin::end);
        if (end.ok()) total = end.value;
        fs.seek(source, int32_t(here.ok() ? here.value : 0), platform::seek_origin::start);
    };
    uint32_t copied = 0;

    transfer_buffer buffer(sh);
    if (!buffer.held()) return copy_result::no_buffer_or_break;
    const std::span<uint8_t> data = buffer.bytes();
    const message_id progress_text = source_device ? progress_of_unknown_total : progress;
    platform::clock& clk = sh.machine.clk();
    // Ticks are kept in 16 bits and compared by subtraction, which stays right when they wrap:
    // from 65530 to 20 gives 26.
    const uint16_t start = uint16_t(clk.ticks());
    uint16_t last = 0;
    bool showing = false;
    auto stdout_is_device = [&] { return is_device(fs, 1); };

    int result = copy_result::done;
    for (;;) {
        auto got = fs.read(source, data);
        if (!got.ok()) {
            result = copy_result::read_error;
            break;
        }
        if (got.value == 0) break;
        size_t count = got.value;
        bool end_mark = false;
        if (text_mode) {
            if (const void* z = std::memchr(data.data(), ctrl_z, count)) {
                // With a Ctrl-Z at offset 5, five bytes are written. At offset 0 nothing is, and
                // the write below is skipped, as an empty write would set the file's length.
                count = size_t(static_cast<const uint8_t*>(z) - data.data());
                end_mark = true;
            }
        }
        if (count > 0) {
            auto put = fs.write(destination, data.first(count));
            const size_t written = put.ok() ? put.value : 0;
            // A full disk shows as a short count without an error, so both cases are caught by
            // this one test.
            if (written < count) {
                if (!destination_device) result = copy_result::write_error;
                break;
            }
        }
        copied += uint32_t(count);
        const uint16_t now = uint16_t(clk.ticks());
        if (!showing && uint16_t(now - start) > ticks_before_progress && stdout_is_device()) {
            showing = true;
            find_total();
        }
        if (uint16_t(now - last) > ticks_between_updates) {
            if (showing) {
                print_message(sh, progress_text,
                              {static_cast<unsigned long>(copied >> 10),
                               static_cast<unsigned long>(total >> 10)});
            }
            // Checked at this pace even while no progress line is showing.
            if (check_ctrl_break(sh, break_mode::command)) {
                result = copy_result::no_buffer_or_break;
                break;
            }
            last = now;
        }
        if (end_mark) break;
        // A full buffer means there may be more. A short read ends a file or a binary device, but
        // a device read as text hands over a line at a time, so the loop goes on until a Ctrl-Z or
        // an empty read.
        if (got.value == data.size()) continue;
        if (!(source_device && text_mode)) break;
    }
    if (showing) print_formatted(sh, 1, "%30s\r", {""});
    return result;
}

}  // namespace shell
