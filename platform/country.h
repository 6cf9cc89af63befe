// Country information and code pages (INT 21h AX=6501h-6506h, 6523h, 6601h,
// 6602h).
// The tables live in DOS memory, where a program reads them through the
// far pointers these services return.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/dos_error.h"

namespace platform {

class memory;

inline constexpr uint16_t country_neutral = 1;
inline constexpr uint16_t country_poland = 48;
inline constexpr uint16_t country_turkey = 90;
inline constexpr uint16_t country_slovenia = 386;
inline constexpr uint16_t country_sweden = 46;

struct far_pointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// The information AX=6501h returns behind its 7-byte head, as DOS lays it out.
struct country_format {
    uint16_t date_format = 0;  // 0 M-D-Y, 1 D-M-Y, 2 Y-M-D
    std::array<char, 5> currency{};
    char thousands = ',', decimal = '.', date_separator = '-', time_separator = ':';
    uint8_t currency_format = 0, digits = 2, time_format = 0;  // time 0 = 12-hour
    char data_list = ',';
};

class country {
public:
    country(memory& mem, uint16_t country_code, uint16_t code_page_number);

    uint16_t country_code() const { return country_; }
    const code_page& active_code_page() const { return *cp_; }
    uint16_t system_code_page() const { return system_cp_; }
    const country_format& format() const { return format_; }

    // AX=6501h: fills `buffer` (CX bytes) and returns the bytes stored.
    dos_result<uint16_t> extended_info(std::span<uint8_t> buffer) const;
    // AX=6502h, 6503h, 6504h, 6506h: far pointer to the table (its size word first).
    dos_result<far_pointer> upper_case_table() const { return {upper_, 0}; }
    dos_result<far_pointer> lower_case_table() const { return {lower_, 0}; }
    dos_result<far_pointer> filename_upper_case_table() const { return {filename_upper_, 0}; }
    dos_result<far_pointer> collating_table() const { return {collating_, 0}; }
    // AX=6505h: far pointer to the file-name terminator table.
    dos_result<far_pointer> filename_character_table() const { return {terminators_, 0}; }
    // AX=6601h: {active, system}; AX=6602h: switch the active code page
    // among the tables the platform carries (error 2 for any other); the
    // tables in DOS memory follow. Only the machine calls it, so that the
    // console and the drives follow too (machine::set_code_page).
    std::pair<uint16_t, uint16_t> get_code_page() const { return {cp_->number(), system_cp_}; }
    uint16_t set_code_page(uint16_t number);

    // AX=6523h: 1 when `c` answers yes, 0 when it answers no, 2 for
    // neither, by the answer letters the language gives (either case
    // counts); "Y" and "N" until the language has given its own.
    uint16_t yes_no_answer(uint8_t c) const;
    // The letters, in the active code page, that answer yes and no.
    void set_answer_letters(std::string_view yes, std::string_view no);

    // The code page a country uses when nothing else is asked for.
    static uint16_t default_code_page(uint16_t country_code);

private:
    void write_tables();
    void recode_currency(const code_page& from, const code_page& to);

    memory& mem_;
    uint16_t country_;
    const code_page* cp_;
    uint16_t system_cp_;
    country_format format_;
    far_pointer upper_, lower_, filename_upper_, collating_, terminators_;
    std::string yes_letters_ = "Y", no_letters_ = "N";
};

}  // namespace platform
