/*
 * Prints the lines that close a DIR listing and works out the free space they show. The grand
 * totals end in the same line as a single directory's totals, and finished lines are passed to
 * page_line() so that /P can stop in time. Free space comes from the extended call when that
 * reports 2 GB or more, otherwise from the plain one.
 */
#include "shell/commands/dir/dir_totals.h"

#include "shell/commands/dir/dir_options.h"
#include "shell/commands/dir/dir_paging.h"
#include "shell/messages/catalogue.h"
#include "shell/nls/national_formats.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id files_total = 126;
constexpr message_id bytes_total = 127;
constexpr message_id all_files = 128;
constexpr message_id directories_total = 129;
constexpr message_id bytes_free = 130;

}  // namespace

void print_totals_line(shell_state& sh, dir_options& o, uint32_t files, uint32_t bytes) {
    print_message(sh, files_total, {format_thousands(sh, files)});
    print_message(sh, bytes_total, {format_thousands(sh, bytes)});
    o.need_blank_line = 1;
    page_line(sh, o);
}

void print_grand_totals(shell_state& sh, dir_options& o, uint32_t files, uint32_t bytes) {
    // An earlier totals line leaves this flag set, and the empty line it asks for counts towards
    // the screenful as well.
    if (o.need_blank_line) {
        print_text(sh, 1, "\n");
        page_line(sh, o);
    }
    print_message(sh, all_files);
    page_line(sh, o);
    print_totals_line(sh, o, files, bytes);
}

void print_free_space_line(shell_state& sh, dir_options& o, uint32_t directories, uint8_t drive) {
    print_message(sh, directories_total, {format_thousands(sh, directories)});
    print_message(sh, bytes_free, {free_space_text(sh, drive)});
    page_line(sh, o);
}

std::optional<uint32_t> free_mebibytes(const platform::extended_disk_space& space) {
    uint32_t per_cluster = space.sectors_per_cluster * space.bytes_per_sector;
    if (per_cluster == 0) return std::nullopt;
    uint32_t clusters = space.free_clusters;
    // Dividing avoids a product that could overflow. With 32768 bytes per cluster the limit is
    // 65536 clusters; 65535 yield none.
    if ((uint32_t(1) << 31) / per_cluster > clusters) return std::nullopt;
    // Halving whichever factor can take it keeps the product in 32 bits.
    for (int i = 0; i < 20; ++i) {
        if (per_cluster % 2 == 0)
            per_cluster /= 2;
        else
            clusters /= 2;
    }
    // Twenty halvings divide by 1048576: 32768 * 65536 becomes 1 * 2048 after 15 and 5 of them,
    // which is 2048 mebibytes.
    return per_cluster * clusters;
}

uint32_t free_bytes(const platform::disk_space& space) {
    // The cast comes first so that the whole product is formed in 32 bits.
    return uint32_t(space.sectors_per_cluster) * space.free_clusters * space.bytes_per_sector;
}

std::string free_space_text(shell_state& sh, uint8_t drive) {
    std::string root = "C:\\";
    root[0] = char('A' + drive);
    auto extended = sh.files().extended_free_space(root);
    if (extended.ok()) {
        if (auto mebibytes = free_mebibytes(extended.value))
            return format_thousands(sh, *mebibytes) + " Mega";
    }
    // The plain call's answer is taken as it comes: a failure shows as 0.
    return format_thousands(sh, free_bytes(sh.files().free_space(uint8_t(drive + 1)).value));
}

}  // namespace shell
