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
        return {result, bsum_};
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
            net_idle(*connection_);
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
        if (n < 0) return fail_tcp(n);

        if (header->success() && !plan_.output_file.empty()) {
            work_name_ = work_file_name(plan_.output_file);
            auto created = s_.files.create(work_name_, 0);
            if (!created.ok()) {
                work_name_.clear();
                s_.out.message(msg::file_create_failed, {plan_.output_file});
                return -1;
            }
            file_.emplace(s_.files, created.value);
        }
        return body(*header, size_t(n));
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
                net_idle(*connection_);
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

    int64_t body(const response_header& header, size_t n) {
        chunk_decoder decoder;
        int64_t body_received = 0;
        int64_t last_data = seconds();
        for (;;) {
            if (n > 0) {
                last_data = seconds();
                size_t payload = n;
                bool overrun = false;
                if (header.chunked) {
                    int32_t decoded = decoder.decode(data_.first(n));
                    if (decoded < 0) return fail_tcp(transfer_error::broken_chunked_body);
                    payload = size_t(decoded);
                } else if (header.content_length) {
                    uint64_t left = *header.content_length - uint64_t(body_received);
                    if (n > left) {
                        payload = size_t(left);
                        overrun = true;
                    }
                }
                body_received += int64_t(payload);
                if (!deliver(data_.first(payload))) return -1;
                if (overrun) return fail_tcp(transfer_error::body_longer_than_announced);
                // A body known to be whole ends the transfer; no need to
                // wait for the server to hang up.
                if (header.chunked ? decoder.complete()
                                   : header.content_length &&
                                         uint64_t(body_received) == *header.content_length)
                    return file_total_;
            }
            int32_t got = net_recv(*connection_, data_.first(data_.size() - 1));
            if (got > 0) {
                n = size_t(got);
                continue;
            }
            n = 0;
            if (got == 0) {
                if (seconds() - last_data > data_timeout_seconds) {
                    s_.out.message_line(msg::timeout);
                    return -1;
                }
                net_idle(*connection_);
                continue;
            }
            // The connection ended. Without a length or chunked framing an
            // orderly close is the body's end; a reset never is.
            bool whole = header.chunked          ? decoder.complete()
                         : header.content_length ? uint64_t(body_received) == *header.content_length
                                                 : got == net_closed;
            if (!whole) return fail_tcp(transfer_error::body_cut_short);
            return file_total_;
        }
    }

    bool deliver(std::span<const uint8_t> payload) {
        if (payload.empty()) return true;
        if (!file_) {
            s_.out.write(
                std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
            return true;
        }
        if (!file_->write(payload)) return write_failed();
        file_total_ += int64_t(payload.size());
        int64_t now = seconds();
        if (now != last_progress_second_) {
            int64_t kib = file_total_ >> 10;
            s_.out.write(
                format_text("%ld KiB (%ld KiB/s)     \r", {kib, kib - (shown_total_ >> 10)}));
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
    int64_t file_total_ = 0;
    int64_t shown_total_ = 0;
    int64_t last_progress_second_ = INT64_MIN;
};

}  // namespace

std::string work_file_name(std::string_view output_file) {
    std::string name(output_file);
    if (!name.empty()) name.back() = '~';
    return name;
}

transfer_outcome run_transfer(const transfer_services& services, const transfer_target& target,
                              const request_plan& plan, checkup_list* checkup,
                              std::span<uint8_t> data) {
    transfer t(services, target, plan, checkup, data);
    return t.run();
}

}  // namespace downloader
