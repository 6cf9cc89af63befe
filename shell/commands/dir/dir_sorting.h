// DIR's sorting: entries as 43-byte DOS find records in one 64 KB block
// of DOS memory, of which only 16-bit indexes are sorted, and the
// comparison the sort keys and grouping define.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file_system.h"

namespace shell {

struct shell_state;
struct dir_options;

// The DOS find record: 21 bytes DOS keeps, the attribute at 21, time at
// 22, date at 24, size at 26 and the NAME.EXT text with its NUL at 30.
namespace find_record_layout {
inline constexpr size_t attribute = 21;
inline constexpr size_t time = 22;
inline constexpr size_t date = 24;
inline constexpr size_t size = 26;
inline constexpr size_t name = 30;
inline constexpr size_t name_bytes = 13;
inline constexpr size_t record_bytes = 43;
}  // namespace find_record_layout

using find_record_bytes = std::span<uint8_t, find_record_layout::record_bytes>;
using const_find_record_bytes = std::span<const uint8_t, find_record_layout::record_bytes>;

void store_find_record(const platform::dos_find_data& entry, find_record_bytes record);
platform::dos_find_data load_find_record(const_find_record_bytes record);

// Below 0 when `a` is listed before `b`, above 0 when after, 0 when the
// keys cannot tell them apart.
int compare_entries(const dir_options& options, const_find_record_bytes a,
                    const_find_record_bytes b);

// The records of one batch and their index array; both are given back
// when the area goes.
class sort_area {
  public:
    static constexpr uint16_t slot_count = 1524;
    static constexpr uint16_t block_paragraphs = 4096;  // 64 KB

    explicit sort_area(shell_state& sh) : sh_(sh) {}
    ~sort_area();
    sort_area(const sort_area&) = delete;
    sort_area& operator=(const sort_area&) = delete;

    // Takes the index array and the DOS block. On failure it reports
    // message 17 (no heap) or 18 (no DOS block), holds nothing and returns
    // false.
    bool acquire();
    bool held() const { return segment_ != 0; }
    uint16_t segment() const { return segment_; }  // of the DOS block, 0 when none

    bool full() const { return filled_ == slot_count; }
    uint16_t filled() const { return filled_; }
    void add(const platform::dos_find_data& entry);
    // Sorts the filled slots; afterwards `entry(i)` gives them in order.
    void sort(const dir_options& options);
    platform::dos_find_data entry(uint16_t position) const;
    void clear() { filled_ = 0; }

  private:
    find_record_bytes slot(uint16_t n);
    const_find_record_bytes slot(uint16_t n) const;
    void release();

    shell_state& sh_;
    std::unique_ptr<uint16_t[]> index_;
    uint16_t segment_ = 0;
    uint16_t filled_ = 0;
};

}  // namespace shell
