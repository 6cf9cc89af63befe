// The few printf-style conversions the downloader's texts use (%s, %d,
// %ld, %X, %04X and %%), applied to typed arguments. Texts come from a
// language file the program does not control, so a conversion that does
// not match its argument prints the argument as it is, a missing argument
// prints nothing, and widths are bounded.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace downloader {

using format_argument = std::variant<int64_t, std::string_view>;

std::string format_text(std::string_view format, std::initializer_list<format_argument> args);

}  // namespace downloader
