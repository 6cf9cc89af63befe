// The DOS clock: the host clock plus an offset. Setting the date or time
// moves the offset, never the host clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

struct dos_date {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1;
    uint8_t weekday = 0;  // 0 Sunday
};

struct dos_time {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class clock {
public:
    using host_now = std::function<std::chrono::system_clock::time_point()>;
    // Tests pass their own source of "now" so that timeouts need no waiting.
    explicit clock(host_now now = {});
    // Replaces the source of "now" (a machine's clock, frozen by a test).
    // The offset DATE and TIME have set stays.
    void set_host_source(host_now now);

    dos_date get_date() const;                             // AH=2Ah
    bool set_date(uint16_t year, uint8_t month, uint8_t day);  // AH=2Bh, false = AL FFh
    dos_time get_time() const;                             // AH=2Ch
    bool set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths);  // AH=2Dh
    // Timer ticks since midnight (0040:006Ch), 18.2 per second.
    uint32_t ticks() const;
    // Milliseconds of a monotonic count, for timeouts.
    uint64_t milliseconds() const;

    // The local date and time DOS shows now (host local time + offset).
    std::chrono::system_clock::time_point now() const;
    std::chrono::seconds offset() const { return offset_; }
    void set_offset(std::chrono::seconds offset) { offset_ = offset; }

private:
    host_now host_;
    std::chrono::seconds offset_{0};
    std::chrono::milliseconds sub_second_offset_{0};
};

// A date DOS can hold: 1980-01-01 to 2099-12-31, the day within its month
// (29 February in leap years). Wide arguments, so that nothing a user
// types is cut to a valid value before it is judged.
bool valid_date(unsigned year, unsigned month, unsigned day);
bool leap_year(unsigned year);
unsigned days_in_month(unsigned year, unsigned month);  // 0 for a month outside 1-12

}  // namespace platform
