// The arena's allocation across the upper-memory link, and the XMS
// driver's blocks and moves.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "platform/xms.h"

namespace {

using platform::memory;
namespace strategy = platform::strategy;

TEST(memory_link, a_low_strategy_with_the_link_on_searches_the_whole_chain) {
    memory m;
    // Conventional memory taken but for a small block: a request it cannot
    // meet goes on into the UMBs once they are linked into the chain.
    auto low = m.allocate(0x100);
    ASSERT_TRUE(low.ok());
    // This request is too large on purpose: the failed result carries the size of the largest free
    // block, which the next line then takes whole.
    const uint16_t rest = m.allocate(0xFFFF).value;
    ASSERT_TRUE(m.allocate(rest).ok());
    // With the link still off, no block of this size is left to find.
    EXPECT_FALSE(m.allocate(0x200).ok());
    ASSERT_EQ(m.set_umb_link(true), 0);
    for (uint16_t fit : {strategy::first_fit, strategy::best_fit}) {
        m.set_strategy(fit);
        auto high = m.allocate(0x200);
        ASSERT_TRUE(high.ok()) << fit;
        // The block's header paragraph sits at upper_start, so the usable segment is one higher.
        EXPECT_EQ(high.value, memory::upper_start + 1) << fit;
        // Freed in each round so that the next strategy starts from the same empty upper memory.
        m.free(high.value);
    }
    // Last fit takes the top of the last block of the chain.
    m.set_strategy(strategy::last_fit);
    auto top = m.allocate(0x200);
    ASSERT_TRUE(top.ok());
    // The block is cut from the end: 0x200 paragraphs below upper_end, with the rest left free
    // beneath it.
    EXPECT_EQ(top.value, memory::upper_end - 0x200);
    // With the link off again the UMBs are out of reach of every strategy.
    m.free(top.value);
    m.set_umb_link(false);
    // The operator | yields an int, so the combined strategy is cast back to give the list a
    // single element type.
    for (uint16_t s : {strategy::first_fit, strategy::last_fit,
                       uint16_t(strategy::upper_first | strategy::first_fit)}) {
        m.set_strategy(s);
        EXPECT_FALSE(m.allocate(0x200).ok()) << s;
    }
}

TEST(memory_link, first_fit_with_the_link_on_prefers_conventional_memory) {
    memory m;
    m.set_umb_link(true);
    m.set_strategy(strategy::first_fit);
    auto block = m.allocate(0x200);
    ASSERT_TRUE(block.ok());
    EXPECT_LT(block.value, memory::conventional_end);
}

TEST(memory_blocks, a_resized_block_keeps_its_name) {
    memory m;
    auto block = m.allocate(0x400);
    ASSERT_TRUE(block.ok());
    m.set_block_name(block.value, "COMMAND");
    // The block first shrinks from 0x400 to 0x100 paragraphs, then grows to 0x300 into the space
    // it gave up. Both ways rewrite the size in the header that also holds the name.
    for (uint16_t size : {0x100, 0x300}) {
        ASSERT_TRUE(m.resize(block.value, size).ok()) << size;
        // The header is the paragraph just before the block, and the name starts at its byte 8.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.at(uint16_t(block.value - 1), 8)), 7),
                  "COMMAND")
            << size;
    }
}

TEST(xms, blocks_are_allocated_moved_and_freed) {
    memory m;
    platform::xms_driver xms(64, m);
    ASSERT_TRUE(xms.installed());
    EXPECT_NE(xms.entry_point(), 0u);
    auto a = xms.allocate(16);
    ASSERT_TRUE(a.ok());
    // 64 KiB less the 16 just allocated leaves 48, so the request for 49 below is too large by
    // one.
    EXPECT_EQ(xms.query_free().total_kib, 48u);
    EXPECT_EQ(xms.allocate(49).error, platform::xms_error::out_of_memory);

    // Conventional memory to the block and back to another place.
    m.write32(0x2000, 0, 0xCAFEF00D);
    // The fields are length, source handle and offset, destination handle and offset. Handle 0
    // stands for conventional memory, and its offset is then a far pointer instead of a distance
    // into a block.
    platform::xms_move_record out{4, 0, platform::xms_move_record::far_pointer(0x2000, 0),
                                  a.handle, 1024};
    EXPECT_EQ(xms.move(out), platform::xms_error::none);
    platform::xms_move_record back{4, a.handle, 1024, 0,
                                   platform::xms_move_record::far_pointer(0x3000, 8)};
    EXPECT_EQ(xms.move(back), platform::xms_error::none);
    EXPECT_EQ(m.read32(0x3000, 8), 0xCAFEF00Du);

    // The record as a program lays it out in its own memory.
    back.write(m, 0x4000, 0x10);
    const auto read = platform::xms_move_record::read(m, 0x4000, 0x10);
    EXPECT_EQ(read.length, 4u);
    EXPECT_EQ(read.source_handle, a.handle);
    EXPECT_EQ(read.source_offset, 1024u);
    EXPECT_EQ(read.destination_handle, 0);
    // A far pointer keeps the segment in the high word and the offset in the low word, so
    // 0x3000:0008 becomes 0x30000008.
    EXPECT_EQ(read.destination_offset, 0x30000008u);

    struct bad_move {
        platform::xms_move_record record;
        uint8_t error;
    };
    // Each row breaks one rule and is otherwise valid, so the expected error is unambiguous. The
    // block has 16384 bytes: an offset of 16386 lies beyond it, while 4 bytes from 16382 start
    // inside but end at 16386, which is reported as a bad length.
    const bad_move bad[] = {
        {{3, 0, 0, a.handle, 0}, platform::xms_error::invalid_length},
        {{2, 99, 0, 0, 0}, platform::xms_error::invalid_source_handle},
        {{2, 0, 0, 99, 0}, platform::xms_error::invalid_destination_handle},
        {{2, a.handle, 16 * 1024 + 2, 0, 0}, platform::xms_error::invalid_source_offset},
        {{2, 0, 0, a.handle, 16 * 1024 + 2}, platform::xms_error::invalid_destination_offset},
        {{4, 0, 0, a.handle, 16 * 1024 - 2}, platform::xms_error::invalid_length},
    };
    for (const auto& b : bad) EXPECT_EQ(xms.move(b.record), b.error);

    EXPECT_EQ(xms.free(a.handle), platform::xms_error::none);
    // A handle is dead once freed, so a second free is refused and the total below is not credited
    // twice.
    EXPECT_EQ(xms.free(a.handle), platform::xms_error::invalid_handle);
    EXPECT_EQ(xms.query_free().total_kib, 64u);
}

TEST(xms, blocks_have_places_a_lock_gives_out_and_a_reallocation_moves_with_their_bytes) {
    memory m;
    platform::xms_driver xms(64, m);
    const auto a = xms.allocate(16), b = xms.allocate(16);
    ASSERT_TRUE(a.ok() && b.ok());
    // Locking is how a block's linear address is learnt. The lock is released at once, because a
    // block that stays locked could not be reallocated later in the test.
    auto address = [&](uint16_t handle) {
        const auto locked = xms.lock(handle);
        EXPECT_TRUE(locked.ok());
        EXPECT_EQ(xms.unlock(handle), platform::xms_error::none);
        return locked.address;
    };
    EXPECT_EQ(address(a.handle), platform::xms_driver::extended_start);
    EXPECT_EQ(address(b.handle), platform::xms_driver::extended_start + 16 * 1024);

    // Too large to stay where it is, it moves behind the other block,
    // its bytes with it, and leaves a gap the largest free block is.
    m.write32(0x2000, 0, 0xCAFEF00D);
    ASSERT_EQ(xms.move({4, 0, platform::xms_move_record::far_pointer(0x2000, 0), a.handle, 8}),
              platform::xms_error::none);
    // The first block fills 0 to 16 KiB and the second 16 to 32, so 20 KiB fit only from 32 on.
    ASSERT_EQ(xms.reallocate(a.handle, 20), platform::xms_error::none);
    EXPECT_EQ(address(a.handle), platform::xms_driver::extended_start + 32 * 1024);
    ASSERT_EQ(xms.move({4, a.handle, 8, 0, platform::xms_move_record::far_pointer(0x3000, 0)}),
              platform::xms_error::none);
    EXPECT_EQ(m.read32(0x3000, 0), 0xCAFEF00Du);
    // The gap of 16 KiB at the start is larger than the 12 left after 52 KiB; together they make
    // the 28 below.
    EXPECT_EQ(xms.query_free().largest_kib, 16u);
    EXPECT_EQ(xms.query_free().total_kib, 28u);
    EXPECT_EQ(xms.information(a.handle).kib, 20);
    // Shrunk, it stays.
    ASSERT_EQ(xms.reallocate(a.handle, 4), platform::xms_error::none);
    EXPECT_EQ(address(a.handle), platform::xms_driver::extended_start + 32 * 1024);
    // Even with its own 4 KiB given back, only 48 KiB lie outside the other block.
    EXPECT_EQ(xms.reallocate(a.handle, 61), platform::xms_error::out_of_memory);

    // Locks count to 255; a locked block neither moves nor goes.
    for (int n = 0; n < 255; ++n) ASSERT_TRUE(xms.lock(b.handle).ok());
    EXPECT_EQ(xms.lock(b.handle).error, platform::xms_error::lock_overflow);
    EXPECT_EQ(xms.information(b.handle).locks, 255);
    // Even shrinking is refused while a lock is held.
    EXPECT_EQ(xms.reallocate(b.handle, 8), platform::xms_error::locked);
    EXPECT_EQ(xms.free(b.handle), platform::xms_error::locked);
    for (int n = 0; n < 255; ++n) ASSERT_EQ(xms.unlock(b.handle), platform::xms_error::none);
    EXPECT_EQ(xms.unlock(b.handle), platform::xms_error::not_locked);
    // Both blocks are still allocated here, so two handles are in use.
    EXPECT_EQ(xms.information(b.handle).free_handles, platform::xms_driver::handle_limit - 2);
    EXPECT_EQ(xms.free(b.handle), platform::xms_error::none);
    EXPECT_EQ(xms.information(b.handle).error, platform::xms_error::invalid_handle);
}

TEST(xms, handles_run_out_and_no_driver_gives_nothing) {
    memory m;
    platform::xms_driver xms(1024, m);
    // Blocks of 1 KiB keep memory from running out before the handles do.
    for (uint16_t n = 0; n < platform::xms_driver::handle_limit; ++n)
        ASSERT_TRUE(xms.allocate(1).ok());
    EXPECT_EQ(xms.allocate(1).error, platform::xms_error::out_of_handles);

    // A driver of size 0 counts as not installed and offers no entry point.
    platform::xms_driver none(0, m);
    EXPECT_FALSE(none.installed());
    EXPECT_EQ(none.entry_point(), 0u);
    EXPECT_FALSE(none.allocate(1).ok());
}

}  // namespace
