#include "downloader/transfer.h"

#include <cstring>
#include <optional>

#include "downloader/messages.h"
#include "downloader/network.h"
#include "downloader/output_file.h"
#include "downloader/response.h"

namespace downloader {

namespace {

// Chunk headers of the check-up body are formatted into the buffer's tail.
constexpr size_t chunk_header_room = 16;
constexpr size_t line_end_room = 2;
// While data streams in, a typed Ctrl-C is looked for at every this many
// blocks; while the transfer waits, at every idle call.
constexpr unsigned blocks_between_break_checks = 16;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class transfer {
  public:
    transfer(const transfer_services& services, const transfer_target& target,
             const request_plan& plan, checkup_list* checkup, std::span<uint8_t> data)
        : s_(services), target_(target), plan_(plan), checkup_(checkup), data_(data) {}

    transfer_outcome run() {
        int64_t result = finish(exchange());
        return {result, bsum_, broken_off_};
    }

  private:
    int64_t seconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(s_.clock.now().time_since_epoch())
            .count();
    }

    bool send_all(std::span<const uint8_t> bytes) {
        return net_send(*connection_, bytes) == int32_t(bytes.size());
    }

    int64_t fail_tcp(int number) {
        s_.out.message(msg::tcp_error, {int64_t(number)});
        return -1;
    }

    int64_t exchange() {
        connection_ = net_connect(s_.kit, target_.address_text, target_.port);
        if (!connection_) return connect_failed();
        for (;;) {
            int state = net_is_connected(*connection_);
            if (state > 0) break;
            if (state < 0) return connect_failed();
            if (idle_was_broken_off()) return broken_off();
        }

        std::string request = format_request(plan_, target_.host);
        if (request.size() > data_.size() || !send_all(bytes_of(request))) {
            s_.out.message_line(msg::query_send_failed);
            return -1;
        }
        if (plan_.posts_checkup() && !send_checkup_body()) {
            s_.out.message_line(msg::post_send_failed);
            return -1;
        }

        std::optional<response_header> header;
        int32_t n = read_header(header);
        if (broken_off_) return -1;
        if (n < 0) return fail_tcp(n);
        if (header->invalid_length) return fail_tcp(transfer_error::invalid_content_length);

        if (header->success() && !plan_.output_file.empty()) {
            std::optional<uint16_t> handle = create_work_file();
            if (!handle) {
                s_.out.message(msg::file_create_failed, {plan_.output_file});
                return -1;
            }
            file_.emplace(s_.files, *handle);
        }
        return body(*header, size_t(n));
    }

    // Makes the work file under the first of its names that is free; a name
    // that is taken, in any letter case, is never written.
    std::optional<uint16_t> create_work_file() {
        for (int attempt = 0; attempt < work_file_names; ++attempt) {
            std::string name = work_file_name(plan_.output_file, attempt);
            auto created = s_.files.create_new(name, 0);
            if (created.ok()) {
                work_name_ = std::move(name);
                return created.value;
            }
            if (!s_.files.get_attributes(name).ok()) return std::nullopt;
        }
        return std::nullopt;
    }

    // Idle time while the peer is silent, then the Ctrl-C check. True when
    // the user broke in.
    bool idle_was_broken_off() {
        net_idle(*connection_);
        return was_broken_off();
    }

    bool was_broken_off() {
        s_.files.check_ctrl_break();
        return s_.breaks.seen();
    }

    int64_t broken_off() {
        broken_off_ = true;
        return -1;
    }

    int64_t connect_failed() {
        s_.out.message(msg::connect_failed, {target_.host});
        return -1;
    }

    bool send_checkup_body() {
        auto line_area = data_.first(data_.size() - chunk_header_room - line_end_room);
        auto header_area = data_.last(chunk_header_room);
        for (;;) {
            size_t n = checkup_ ? checkup_->next_line(std::span(
                                      reinterpret_cast<char*>(line_area.data()), line_area.size()))
                                : 0;
            std::string size_line = chunk_header(n);
            std::memcpy(header_area.data(), size_line.data(), size_line.size());
            if (!send_all(header_area.first(size_line.size()))) return false;
            data_[n] = '\r';
            data_[n + 1] = '\n';
            if (!send_all(data_.first(n + 2))) return false;
            if (n == 0) return true;
        }
    }

    // Reads until the blank line ending the header; the body bytes that
    // came with it are moved to the buffer's start and counted.
    int32_t read_header(std::optional<response_header>& header) {
        int64_t start = seconds();
        size_t filled = 0;
        for (;;) {
            // A header that fills the buffer will never be complete in it.
            if (filled >= data_.size() - 1) return transfer_error::no_complete_header;
            int32_t n = net_recv(*connection_, data_.subspan(filled, data_.size() - filled - 1));
            if (n < 0) return transfer_error::closed_in_header;
            if (n == 0) {
                if (seconds() - start > data_timeout_seconds)
                    return transfer_error::no_complete_header;
                if (idle_was_broken_off()) return int32_t(broken_off());
                continue;
            }
            filled += size_t(n);
            size_t end = find_header_end(data_.first(filled));
            if (end == 0) continue;
            header = parse_response_header(data_.first(end));
            if (!header) return transfer_error::no_status_line;
            std::memmove(data_.data(), data_.data() + end, filled - end);
            return int32_t(filled - end);
        }
    }

    // The body loop. The bytes that came with the header are in the data
    // buffer; further blocks of a download are received straight into the
    // output file's room, of a printed answer into the data buffer.
    int64_t body(const response_header& header, size_t n) {
        chunk_decoder decoder;
        int64_t last_data = seconds();
        std::span<uint8_t> block = data_.first(n);
        bool block_in_file = false;
        for (unsigned blocks = 1;; ++blocks) {
            if (!block.empty()) {
                last_data = seconds();
                int result = take_block(header, decoder, block, block_in_file);
                if (result < 0) return -1;
                if (result > 0) return file_total_;
            }
            if (blocks % blocks_between_break_checks == 0 && was_broken_off()) return broken_off();
            std::span<uint8_t> into = file_ ? file_->room() : data_.first(data_.size() - 1);
            int32_t got = net_recv(*connection_, into);
            if (got > 0) {
                block = into.first(size_t(got));
                block_in_file = file_.has_value();
                continue;
            }
            block = {};
            if (got == 0) {
                if (seconds() - last_data > data_timeout_seconds) {
                    s_.out.message_line(msg::timeout);
                    return -1;
                }
                if (idle_was_broken_off()) return broken_off();
                continue;
            }
            // The connection ended. Without a length or chunked framing an
            // orderly close is the body's end; a reset never is.
            bool whole = header.chunked          ? decoder.complete()
                         : header.content_length ? body_received_ == *header.content_length
                                                 : got == net_closed;
            if (!whole) return fail_tcp(transfer_error::body_cut_short);
            return file_total_;
        }
    }

    // One received block: its payload goes to the file or the screen.
    // Returns -1 after a failure (its message printed), 1 when the body is
    // known to be whole, 0 when more is to come.
    int take_block(const response_header& header, chunk_decoder& decoder, std::span<uint8_t> block,
                   bool block_in_file) {
        size_t payload = block.size();
        bool overrun = false;
        if (header.chunked) {
            int32_t decoded = decoder.decode(block);
            if (decoded < 0) return int(fail_tcp(transfer_error::broken_chunked_body));
            payload = size_t(decoded);
        } else if (header.content_length) {
            uint64_t left = *header.content_length - body_received_;
            if (payload > left) {
                payload = size_t(left);
                overrun = true;
            }
        }
        body_received_ += payload;
        if (!deliver(block.first(payload), block_in_file)) return -1;
        if (overrun) return int(fail_tcp(transfer_error::body_longer_than_announced));
        // A body known to be whole ends the transfer; no need to wait for
        // the server to hang up.
        bool whole = header.chunked
                         ? decoder.complete()
                         : header.content_length && body_received_ == *header.content_length;
        return whole ? 1 : 0;
    }

    // `payload` lies in the file's room when `in_file`, elsewhere otherwise.
    bool deliver(std::span<const uint8_t> payload, bool in_file) {
        if (payload.empty()) return true;
        if (!file_) {
            s_.out.server_text(
                std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
            return true;
        }
        if (!(in_file ? file_->commit(payload.size()) : file_->write(payload)))
            return write_failed();
        file_total_ += int64_t(payload.size());
        int64_t now = seconds();
        if (now != last_progress_second_) {
            int64_t kib = file_total_ >> 10;
            s_.out.write(
                format_text("%ld KiB (%ld KiB/s)     \r", {kib, kib - (shown_total_ >> 10)}));
            s_.out.flush();
            shown_total_ = file_total_;
            last_progress_second_ = now;
        }
        return true;
    }

    bool write_failed() {
        s_.out.message(msg::file_write_failed, {plan_.output_file, file_->stored()});
        return false;
    }

    // Closes what was opened; a whole download takes its final name, any
    // other work file goes.
    int64_t finish(int64_t result) {
        if (file_ && result > 0) {
            if (file_->flush()) {
                bsum_ = file_->checksum();
            } else {
                write_failed();
                result = -1;
            }
        }
        file_.reset();
        net_close(std::move(connection_));
        if (work_name_.empty()) return result;
        if (result > 0) {
            if (s_.files.rename(work_name_, plan_.output_file) == platform::dos_error::none)
                return result;
            s_.out.message(msg::file_create_failed, {plan_.output_file});
            result = -1;
        }
        s_.files.remove(work_name_);
        return result;
    }

    const transfer_services& s_;
    const transfer_target& target_;
    const request_plan& plan_;
    checkup_list* checkup_;
    std::span<uint8_t> data_;
    std::unique_ptr<net_connection> connection_;
    std::optional<output_file> file_;
    uint16_t bsum_ = 0;
    std::string work_name_;
    uint64_t body_received_ = 0;  // payload bytes of the body so far
    int64_t file_total_ = 0;
    int64_t shown_total_ = 0;
    bool broken_off_ = false;
    int64_t last_progress_second_ = INT64_MIN;
};

}  // namespace

std::string work_file_name(std::string_view output_file, int attempt) {
    std::string name(output_file);
    std::string tail = attempt == 0 ? "~" : "~" + std::to_string(attempt);
    if (name.size() < tail.size()) return tail;
    name.replace(name.size() - tail.size(), tail.size(), tail);
    return name;
}

transfer_outcome run_transfer(const transfer_services& services, const transfer_target& target,
                              const request_plan& plan, checkup_list* checkup,
                              std::span<uint8_t> data) {
    transfer t(services, target, plan, checkup, data);
    return t.run();
}

}  // namespace downloader
