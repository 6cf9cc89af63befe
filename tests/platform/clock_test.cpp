/*
 * Pins the DOS clock to fixed host times, so every reading can be checked exactly. The clock reads
 * the host through a function and adds an offset: setting the date or time moves that offset and
 * leaves the host alone. The tests go from the range of dates accepted, through setting and
 * refusing values, to timer ticks and a change of host source.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include "local_time.h"

namespace platform {
namespace {

using platform_test::local_time;

TEST(clock, valid_dates_are_those_dos_can_hold) {
    struct row {
        unsigned year, month, day;
        bool valid;
    };
    // 257 would pass as 1 if cut to 8 bits, and 67552 as 2016 if cut to 16, so the check must see
    // the full values.
    const row rows[] = {
        {1980, 1, 1, true},  {2099, 12, 31, true},  {1979, 12, 31, false}, {2100, 1, 1, false},
        {2000, 2, 29, true}, {2004, 2, 29, true},   {2017, 2, 29, false},  {2096, 2, 29, true},
        {2017, 4, 30, true}, {2017, 4, 31, false},  {2017, 0, 1, false},   {2017, 13, 1, false},
        {2017, 1, 0, false}, {2017, 257, 1, false}, {2017, 1, 257, false}, {67552, 1, 1, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(valid_date(r.year, r.month, r.day), r.valid)
            << r.year << "-" << r.month << "-" << r.day;
    EXPECT_EQ(days_in_month(2100, 2), 28u);
    EXPECT_EQ(days_in_month(2000, 2), 29u);
    EXPECT_EQ(days_in_month(2000, 0), 0u);
}

TEST(clock, setting_the_date_and_time_moves_only_the_offset) {
    // The host stands still, so a changed reading can come only from the offset. Its 70 ms read
    // back as 7 hundredths.
    const auto host = local_time(2017, 3, 9, 13, 37, 5, 70);
    clock c([host] { return host; });
    dos_date d = c.get_date();
    EXPECT_EQ((std::array<unsigned, 4>{d.year, d.month, d.day, d.weekday}),
              (std::array<unsigned, 4>{2017, 3, 9, 4}));  // a Thursday
    const uint64_t before = c.milliseconds();

    ASSERT_TRUE(c.set_date(2000, 2, 29));
    d = c.get_date();
    EXPECT_EQ((std::array<unsigned, 4>{d.year, d.month, d.day, d.weekday}),
              (std::array<unsigned, 4>{2000, 2, 29, 2}));  // a Tuesday
    dos_time t = c.get_time();
    EXPECT_EQ((std::array<unsigned, 4>{t.hour, t.minute, t.second, t.hundredths}),
              (std::array<unsigned, 4>{13, 37, 5, 7}));  // the time of day stays

    ASSERT_TRUE(c.set_time(23, 59, 58, 99));
    t = c.get_time();
    EXPECT_EQ((std::array<unsigned, 4>{t.hour, t.minute, t.second, t.hundredths}),
              (std::array<unsigned, 4>{23, 59, 58, 99}));
    EXPECT_EQ(c.get_date().day, 29);

    // Refused values change nothing.
    const auto offset = c.offset();
    EXPECT_FALSE(c.set_date(2017, 2, 29));
    EXPECT_FALSE(c.set_date(1979, 1, 1));
    EXPECT_FALSE(c.set_time(24, 0, 0, 0));
    EXPECT_FALSE(c.set_time(0, 0, 0, 100));
    EXPECT_EQ(c.offset(), offset);
    EXPECT_EQ(c.get_date().year, 2000);

    // Timeouts count host time, which DATE and TIME never touch.
    EXPECT_EQ(c.milliseconds(), before);
}

TEST(clock, timer_ticks_count_from_midnight_at_18_2_hertz) {
    struct row {
        int hour, minute, second, ms;
        uint32_t ticks;
    };
    // The rows fit 1573040 ticks to a day, rounded down: noon is half of that, and 10 ms before
    // midnight comes to 1573039.8, so 1573039.
    const row rows[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 1, 0, 18},
        {12, 0, 0, 0, 786520},
        {23, 59, 59, 990, 1573039},
    };
    for (const auto& r : rows) {
        const auto at = local_time(2017, 3, 9, r.hour, r.minute, r.second, r.ms);
        clock c([at] { return at; });
        EXPECT_EQ(c.ticks(), r.ticks) << r.hour << ":" << r.minute << ":" << r.second;
    }
}

TEST(clock, a_new_host_source_keeps_the_offset) {
    clock c([] { return local_time(2017, 3, 9, 10, 0, 0); });
    ASSERT_TRUE(c.set_date(2020, 1, 2));
    // The offset was fixed against the first source and is not worked out again here, so 2 January
    // becomes 3 January.
    c.set_host_source([] { return local_time(2017, 3, 10, 10, 0, 0); });
    EXPECT_EQ(c.get_date().day, 3);  // a day later on the host is a day later in DOS
}

}  // namespace
}  // namespace platform
