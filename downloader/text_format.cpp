/*
 * Expands a format text in one pass from left to right, copying plain characters and replacing
 * conversions with the arguments in turn. The stored type of an argument decides how it is read;
 * the letter only picks base, letter case or single character, so a mismatched letter cannot
 * misread it. digits_of makes bare digits and sign, and format_text does the padding.
 */
#include "downloader/text_format.h"

#include <algorithm>
#include <vector>

namespace downloader {

namespace {

constexpr size_t widest_field = 32;

std::string digits_of(int64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Only decimal shows a sign. Negating as unsigned also handles INT64_MIN, whose positive value
    // does not fit int64_t.
    bool negative = value < 0 && base == 10;
    // Hexadecimal shows the bits of the value, as the C conversion of an
    // unsigned number would.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    // A negative value that fits 32 bits shows eight digits: -1 gives FFFFFFFF, not sixteen Fs.
    if (base == 16 && value < 0 && value >= INT32_MIN) magnitude &= 0xFFFFFFFFu;
    std::string out;
    // Runs at least once so that 0 gives "0". Digits come out lowest first, hence the sign at the
    // end and the reversal.
    do {
        out += digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    if (negative) out += '-';
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

std::string format_text(std::string_view format, std::initializer_list<format_argument> args) {
    std::vector<format_argument> pending(args);
    size_t next_arg = 0;
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Keeps the position of the percent sign, so an unfinished or unknown conversion can be
        // copied as written.
        size_t start = i++;
        bool left = false, zero = false;
        for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
            if (format[i] == '-') left = true;
            if (format[i] == '0') zero = true;
        }
        size_t width = 0;
        // Capping at each digit also prevents overflow: "%999d" goes 9, 32, 32.
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
            width = std::min(widest_field, width * 10 + size_t(format[i] - '0'));
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conversion = format[i];
        if (conversion == '%') {
            out += '%';
            continue;
        }
        std::string field;
        bool numeric = false;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 's':
            case 'c': {
                // Leaves only the switch, with the field still empty.
                if (next_arg >= pending.size()) break;
                const format_argument& arg = pending[next_arg++];
                if (const int64_t* n = std::get_if<int64_t>(&arg)) {
                    // A number printed through %s or %c is padded with blanks even when the zero
                    // flag is set.
                    numeric = conversion != 's' && conversion != 'c';
                    if (conversion == 'c')
                        field = std::string(1, char(*n));
                    else
                        field = digits_of(*n, conversion == 'x' || conversion == 'X' ? 16 : 10,
                                          conversion == 'X');
                } else {
                    field = std::string(std::get<std::string_view>(arg));
                }
                break;
            }
            default:
                // Not a conversion of ours: shown as written.
                out.append(format.substr(start, i - start + 1));
                // Continues the outer loop, so no argument is used up.
                continue;
        }
        // Longer fields are never cut. Zeros go after the sign, so -5 under "%04d" becomes "-005";
        // left alignment overrides the zero flag.
        if (field.size() < width) {
            size_t pad = width - field.size();
            if (left)
                field.append(pad, ' ');
            else if (zero && numeric && !field.empty() && field[0] == '-')
                field.insert(1, pad, '0');
            else
                field.insert(0, pad, zero && numeric ? '0' : ' ');
        }
        out += field;
    }
    return out;
}

}  // namespace downloader
