// The shell's formatted output: format strings with % conversions,
// newlines written as CR LF, hexadecimal digits in upper case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// One value for a conversion: a number (d i u o x X c, and the 32-bit
// segment:offset of p) or a text (s S Fs).
struct format_arg {
    enum class kind { number, text };
    kind type;
    int64_t number = 0;
    std::string_view text;

    format_arg(int v) : type(kind::number), number(v) {}
    format_arg(unsigned v) : type(kind::number), number(v) {}
    format_arg(long v) : type(kind::number), number(v) {}
    format_arg(unsigned long v) : type(kind::number), number(int64_t(v)) {}
    format_arg(long long v) : type(kind::number), number(v) {}
    format_arg(unsigned long long v) : type(kind::number), number(int64_t(v)) {}
    format_arg(char v) : type(kind::number), number(static_cast<unsigned char>(v)) {}
    format_arg(std::string_view v) : type(kind::text), text(v) {}
    format_arg(const std::string& v) : type(kind::text), text(v) {}
    format_arg(const char* v) : type(kind::text), text(v ? v : "") {}
};

using format_args = std::initializer_list<format_arg>;

// The formatted text, newlines expanded, as `format_to_text` stores it.
std::string format_to_text(std::string_view format, format_args args = {});
// Writes the formatted text to a DOS handle through the 80-byte buffer.
void print_formatted(shell_state& sh, uint16_t handle, std::string_view format,
                     format_args args = {});
// Writes text as it stands (newlines expanded) to a DOS handle.
void print_text(shell_state& sh, uint16_t handle, std::string_view text);

}  // namespace shell
