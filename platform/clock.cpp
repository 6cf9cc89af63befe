/*
 * Keeps a settable date and time on top of a host time source that it does not change. Reads go
 * through now(), which adds a whole-second and a sub-second offset, and then split the sum into
 * local fields. The setters measure how far the requested local fields lie from the current ones
 * and add that difference to the offsets, so time runs on from the new value.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {

std::tm local_tm(std::chrono::system_clock::time_point t) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&s, &tm);
    return tm;
}

// Seconds since the epoch of a local date and time, for offset arithmetic.
std::time_t local_seconds(const std::tm& tm_in) {
    std::tm tm = tm_in;
    // mktime must decide on daylight saving for the new date itself; a flag kept from a winter
    // date would put a summer date an hour off.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

bool leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return days[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
}

bool valid_date(unsigned year, unsigned month, unsigned day) {
    if (year < 1980 || year > 2099) return false;
    // A month outside 1-12 has 0 days, so no day passes.
    return day >= 1 && day <= days_in_month(year, month);
}

clock::clock(host_now now) { set_host_source(std::move(now)); }

void clock::set_host_source(host_now now) {
    host_ = std::move(now);
    // Calling an empty std::function throws, so an empty source becomes the system clock.
    if (!host_) host_ = [] { return std::chrono::system_clock::now(); };
}

std::chrono::system_clock::time_point clock::now() const {
    return host_() + offset_ + sub_second_offset_;
}

dos_date clock::get_date() const {
    std::tm tm = local_tm(now());
    return dos_date{uint16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday),
                    uint8_t(tm.tm_wday)};
}

dos_time clock::get_time() const {
    auto t = now();
    std::tm tm = local_tm(t);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() %
              1000;
    return dos_time{uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(tm.tm_sec),
                    uint8_t(ms / 10)};
}

bool clock::set_date(uint16_t year, uint8_t month, uint8_t day) {
    if (!valid_date(year, month, day)) return false;
    auto current = now();
    std::tm tm = local_tm(current);
    std::time_t before = local_seconds(tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    std::time_t after = local_seconds(tm);
    // Added, not assigned, because `before` already contains the current offset.
    offset_ += std::chrono::seconds(after - before);
    return true;
}

bool clock::set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
    if (hour > 23 || minute > 59 || second > 59 || hundredths > 99) return false;
    auto current = now();
    std::tm tm = local_tm(current);
    std::time_t before = local_seconds(tm);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::time_t after = local_seconds(tm);
    offset_ += std::chrono::seconds(after - before);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  (current + std::chrono::seconds(after - before)).time_since_epoch())
                  .count() %
              1000;
    // Makes the fraction exact: at .370 with 50 hundredths asked for, 500 - 370 adds 130 ms.
    sub_second_offset_ += std::chrono::milliseconds(hundredths * 10 - ms);
    return true;
}

uint32_t clock::ticks() const {
    dos_time t = get_time();
    // 64 bits, as the product below outgrows 32. Noon is 4320000 hundredths, which gives 786520
    // ticks.
    uint64_t centis = ((uint64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    // 1573040 ticks a day: 18.2065 per second.
    return uint32_t(centis * 1573040 / 8640000);
}

uint64_t clock::milliseconds() const {
    // Leaves both offsets out, so setting the date or time does not disturb a running timeout.
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(host_().time_since_epoch()).count());
}

}  // namespace platform
