// The shell's cached copy of the DOS country information, and the
// country-dependent upper-casing built on it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/country.h"

namespace shell {

struct shell_state;

struct nls_info {
    // Table pointers point so that the character code itself is the index
    // (moved back by 80h for tables that cover only 80h-FFh).
    platform::far_pointer upper_table, lower_table, filename_upper_table, collating_table;
    platform::far_pointer illegal_characters;
    uint16_t illegal_count = 0;
    uint16_t upper_count = 0, lower_count = 0, filename_upper_count = 0, collating_count = 0;
    uint16_t country = 0;
    uint16_t code_page = 0;
    uint16_t date_format = 0;
    std::array<char, 6> currency{};
    std::array<char, 3> thousands{}, decimal{}, date_separator{}, time_separator{}, data_list{};
    uint8_t currency_format = 0, digits = 0, time_format = 0;
    uint8_t lowest = 0, highest = 0, excluded_first = 0, excluded_last = 0;
    uint8_t loaded = 0;
};

// The record, loaded the first time it is needed.
const nls_info& nls_get(shell_state& sh);
// Loads the record again when it has been dropped (`nls_invalidate`).
const nls_info& nls_ensure_loaded(shell_state& sh);
// Drops the cached record so that the next use fetches it again.
void nls_invalidate(shell_state& sh);

int nls_upcase(shell_state& sh, int c);
int nls_filename_upcase(shell_state& sh, int c);

// A byte that may be part of a command or alias name: inside the
// permissible range of the file-name character table, outside its excluded
// range and not one of its illegal characters.
bool name_character(shell_state& sh, uint8_t c);

}  // namespace shell
