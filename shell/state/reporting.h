// Reporting by message number: the one service every folder uses, the
// ground too (the environment block and the option scanner report their
// errors). The catalogue defines it (messages/catalogue.cpp); the
// formatter takes the same arguments (messages/formatter.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

using message_id = uint16_t;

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

// Formats message `id` to standard output / standard error.
void print_message(shell_state& sh, message_id id, format_args args = {});
void print_error(shell_state& sh, message_id id, format_args args = {});
// Writes message `id` to standard output as it stands.
void print_help(shell_state& sh, message_id id);

}  // namespace shell
