/*
 * Expands format strings with % conversions and sends the result to a DOS handle or into a string.
 * format_into walks the format, takes the arguments in order and puts each piece into an
 * output_buffer, which turns a newline into CR LF and passes its bytes on in runs of at most 79.
 * format_to_text and print_formatted differ in where that buffer empties; print_text uses the
 * buffer without the formatting. The last bytes leave in the buffer's destructor, so the output is
 * complete only once the buffer is gone.
 */
#include "shell/messages/formatter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "shell/state/shell_state.h"

namespace shell {

namespace {

// The 80-byte output buffer: flushed after a newline, when 79 bytes are
// stored, and at the end.
class output_buffer {
  public:
    // Either `text` is given and collects the bytes, or it is null and `sh` and `handle` say where
    // to write; `sh` may be null only in the first case.
    output_buffer(shell_state* sh, uint16_t handle, std::string* text)
        : sh_(sh), handle_(handle), text_(text) {}
    ~output_buffer() { flush(); }

    // A newline that arrives with 78 bytes stored goes out in two parts: the CR brings the count
    // to 79 and is flushed, the LF follows alone.
    void put(char c) {
        if (c == '\n') store('\r');
        store(c);
        if (c == '\n') flush();
    }
    // As put(c) for each byte, in runs between the newlines and flushes.
    void put(std::string_view s) {
        if (s.size() < 16) {
            // The conversions' texts: too short to look ahead in.
            for (char c : s) put(c);
            return;
        }
        while (!s.empty()) {
            const size_t run = std::min(s.find('\n'), s.size());
            if (run == 0) {
                put(s[0]);
                s.remove_prefix(1);
                continue;
            }
            // used_ is below 79 between calls, because whatever raises it to 79 flushes at once;
            // so n is at least 1 and the loop moves on. With 70 bytes stored, a run of 20 is
            // copied as 9 and then 11.
            const size_t n = std::min(run, flush_at - used_);
            std::memcpy(buf_ + used_, s.data(), n);
            used_ += n;
            if (used_ >= flush_at) flush();
            s.remove_prefix(n);
        }
    }
    // `count` pad bytes (blanks or zeros, never a newline).
    void put(size_t count, char c) {
        while (count > 0) {
            const size_t n = std::min(count, flush_at - used_);
            std::memset(buf_ + used_, c, n);
            used_ += n;
            if (used_ >= flush_at) flush();
            count -= n;
        }
    }

  private:
    static constexpr size_t flush_at = 79;
    void store(char c) {
        buf_[used_++] = c;
        if (used_ >= flush_at) flush();
    }
    void flush() {
        // After a final newline the buffer is already empty, and the destructor's flush must not
        // add a write of zero bytes.
        if (!used_) return;
        if (text_) {
            text_->append(buf_, used_);
        } else {
            write_output(*sh_, handle_, std::span(reinterpret_cast<const uint8_t*>(buf_), used_));
        }
        used_ = 0;
    }

    shell_state* sh_;
    uint16_t handle_;
    std::string* text_;
    char buf_[80];
    size_t used_ = 0;
};

// Room for the text of one conversion made of digits: a sign, up to 22
// octal digits of a 64-bit value, or a segment:offset pair.
struct digit_text {
    // Filled from the back: `start` is the index of the first character in use, so what is added
    // last is read first. A new conversion has to fit in the 24 characters.
    std::array<char, 24> room;
    size_t start = room.size();

    // Puts the digits of `v` in `base` in front of what is there.
    digit_text& digits(uint64_t v, unsigned base, size_t at_least = 1) {
        // Counting from this call's own end pads each group by itself, which the two halves of %p
        // rely on.
        const size_t end = start;
        switch (base) {
            case 10:
                put_digits<10>(v);
                break;
            case 16:
                put_digits<16>(v);
                break;
            default:
                put_digits<8>(v);
                break;
        }
        while (end - start < at_least) room[--start] = '0';
        return *this;
    }
    template <unsigned base>
    void put_digits(uint64_t v) {
        // The test comes last so that a value of 0 still gives one digit.
        do {
            room[--start] = "0123456789ABCDEF"[v % base];
            v /= base;
        } while (v);
    }
    digit_text& prefix(char c) {
        room[--start] = c;
        return *this;
    }
    std::string_view text() const { return {room.data() + start, room.size() - start}; }
};

void format_into(output_buffer& out, std::string_view format, format_args args) {
    auto next = args.begin();
    auto take = [&]() -> const format_arg* {
        if (next == args.end()) return nullptr;
        return &*next++;
    };
    // An argument of the wrong kind is used up all the same and counts as 0, as does a missing
    // one, so the later conversions keep their places.
    auto take_number = [&]() -> int64_t {
        const format_arg* a = take();
        return a && a->type == format_arg::kind::number ? a->number : 0;
    };

    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            const size_t end = std::min(format.find('%', i), format.size());
            out.put(format.substr(i, end - i));
            // The loop's ++i then lands on the '%' itself, or on the end of the format.
            i = end - 1;
            continue;
        }
        if (++i >= format.size()) {
            out.put('?');
            break;
        }
        // The parts are read in one fixed order: 0, -, width, precision, l, F, letter. A part out
        // of its place is taken for the conversion letter.
        bool zero = false, left = false, is_long = false;
        if (format[i] == '0') {
            zero = true;
            ++i;
        }
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        long width = 0;
        if (i < format.size() && format[i] == '*') {
            width = long(take_number());
            // A width of -8 from an argument means 8 columns with the text at the left.
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++i;
        } else {
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                width = width * 10 + (format[i++] - '0');
        }
        // -1 stands for no precision given; a bare '.' means 0 and cuts the text to nothing.
        long precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            if (i < format.size() && format[i] == '*') {
                precision = long(take_number());
                ++i;
            } else {
                while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                    precision = precision * 10 + (format[i++] - '0');
            }
        }
        if (i < format.size() && format[i] == 'l') {
            is_long = true;
            ++i;
        }
        if (i < format.size() && format[i] == 'F' && i + 1 < format.size() && format[i + 1] == 's')
            ++i;  // "Fs": a far text is a text like any other here
        if (i >= format.size()) {
            out.put('?');
            break;
        }
        char conv = format[i];
        digit_text digits;
        std::string_view text;
        switch (conv) {
            case 'd':
            case 'i': {
                int64_t v = take_number();
                // Without 'l' just the low 16 bits count, so 40000 prints as -25536. The value is
                // widened again, so negating even the lowest 16- or 32-bit number cannot overflow.
                v = is_long ? int64_t(int32_t(v)) : int64_t(int16_t(v));
                digits.digits(v < 0 ? uint64_t(-v) : uint64_t(v), 10);
                if (v < 0) digits.prefix('-');
                text = digits.text();
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                uint64_t v = uint64_t(take_number());
                v = is_long ? uint32_t(v) : uint16_t(v);
                text = digits.digits(v, conv == 'u' ? 10 : conv == 'o' ? 8 : 16).text();
                break;
            }
            case 'c':
                // Width and precision are not applied here, and a newline given as the character
                // still becomes CR LF.
                out.put(char(take_number()));
                continue;
            case 's':
            case 'S': {
                const format_arg* a = take();
                if (a && a->type == format_arg::kind::text)
                    text = a->text.substr(0, a->text.find('\0'));
                break;
            }
            case 'p': {
                uint32_t v = uint32_t(take_number());
                // Built from right to left, so the offset goes in before the segment: 0x12345678
                // gives 1234:5678.
                text = digits.digits(v & 0xFFFF, 16, 4).prefix(':').digits(v >> 16, 16, 4).text();
                break;
            }
            default:
                // An unknown letter takes no argument: %q prints ?q.
                out.put('?');
                out.put(conv);
                continue;
        }
        // Measured before the precision shortens the text: %5.2s with abc gives two blanks and ab.
        long pad = width - long(text.size());
        if (precision >= 0 && size_t(precision) < text.size())
            text = text.substr(0, size_t(precision));
        // The pad goes in front of the whole converted text, minus sign
        // included, zeros as well as blanks.
        if (!left && pad > 0) out.put(size_t(pad), zero ? '0' : ' ');
        out.put(text);
        if (left && pad > 0) out.put(size_t(pad), ' ');
    }
}

}  // namespace

std::string format_to_text(std::string_view format, format_args args) {
    std::string text;
    {
        // The inner block ends the buffer's life before the return, so that its last bytes are in
        // `text` by then.
        output_buffer out(nullptr, 0, &text);
        format_into(out, format, args);
    }
    return text;
}

void print_formatted(shell_state& sh, uint16_t handle, std::string_view format, format_args args) {
    output_buffer out(&sh, handle, nullptr);
    format_into(out, format, args);
}

void print_text(shell_state& sh, uint16_t handle, std::string_view text) {
    output_buffer out(&sh, handle, nullptr);
    out.put(text);
}

void write_output(shell_state& sh, uint16_t handle, std::span<const uint8_t> bytes) {
    auto written = sh.files().write(handle, bytes);
    // The flag is only ever set here, so a later write that succeeds does not hide an earlier
    // failure.
    if (handle == 1 && (!written.ok() || written.value < bytes.size())) {
        sh.output_write_failed = true;
    }
}

}  // namespace shell
