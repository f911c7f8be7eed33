/*
 * Parses and formats date-times of the form YYYY-MM-DDTHH:MM:SS with an optional fraction and
 * either 'Z' or a numeric offset. parse runs a Reader that consumes fixed-width fields left to
 * right and keeps only the first syntax error. check then validates ranges, days of the month and
 * leap seconds. format runs the same check before writing, so a DateTime that parse would refuse
 * is never printed.
 */
#include "support/rfc3339.hpp"

#include <algorithm>

namespace quor::rfc3339 {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

bool is_leap_year(int y) {
    // The Gregorian rule: 1900 is not a leap year, but 2000 is.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; check tests the month before calling this, and the array index relies
    // on that order.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Status check(const DateTime& t) {
    // Years 0 to 9999 fit the four digits that parse reads and format writes.
    if (t.year < 0 || t.year > 9999) return fail("the year is out of range");
    if (t.month < 1 || t.month > 12) return fail("the month is out of range");
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return fail("the day is out of range for the month");
    if (t.hour < 0 || t.hour > 23) return fail("the hour is out of range");
    if (t.minute < 0 || t.minute > 59) return fail("the minute is out of range");
    if (t.second < 0 || t.second > 60) return fail("the second is out of range");
    if (t.nanosecond > 999'999'999) return fail("the fraction of a second is out of range");
    // The offset must stay strictly inside one day, so 1440 minutes or more either way fails.
    if (t.offset_minutes <= -kMinutesPerDay || t.offset_minutes >= kMinutesPerDay)
        return fail("the offset is out of range");
    if (t.second == 60) {
        // Converts local hour and minute to UTC minutes of the day, wrapping negatives.
        // 00:59:60+01:00 gives 59 - 60 = -1, which wraps to 1439, that is 23:59, and passes.
        // 23:59:60+01:00 gives 1379 and fails.
        const int utc =
            ((t.hour * 60 + t.minute - t.offset_minutes) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
        if (utc != kMinutesPerDay - 1) return fail("a leap second must fall at 23:59 UTC");
    }
    return {};
}

// Reads left to right; the first failure sticks and the later steps do nothing.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // Each step runs even after a failure but does nothing, so only the first message survives.
    // Syntax errors are reported before trailing text, and both before range errors.
    Result<DateTime> date_time() {
        DateTime t;
        t.year = digits(4, "year");
        expect("-", "the year");
        t.month = digits(2, "month");
        expect("-", "the month");
        t.day = digits(2, "day");
        // Date and time are separated by 'T' or 't', but the message names only the first accepted
        // character.
        expect("Tt", "the date");
        t.hour = digits(2, "hour");
        expect(":", "the hour");
        t.minute = digits(2, "minute");
        expect(":", "the minute");
        t.second = digits(2, "second");
        t.nanosecond = fraction();
        t.offset_minutes = offset();
        if (!error_.empty()) return fail(error_);
        if (at_ < s_.size()) return fail("unexpected text after the offset");
        if (auto ok = check(t); !ok) return fail(ok.error());
        return t;
    }

private:
    bool at(std::string_view accepted) const {
        return at_ < s_.size() && accepted.find(s_[at_]) != std::string_view::npos;
    }

    void failed(std::string text) {
        if (error_.empty()) error_ = std::move(text);
    }

    // Builds the value decimally, so "2024" gives 2024. It moves past each expected position even
    // on failure, which is harmless because later steps stop once error_ is set.
    int digits(int count, std::string_view field) {
        int value = 0;
        for (int i = 0; i < count && error_.empty(); ++i, ++at_) {
            if (!at("0123456789"))
                failed("expected " + std::to_string(count) + " digits for the " + std::string(field));
            else
                value = value * 10 + (s_[at_] - '0');
        }
        return value;
    }

    void expect(std::string_view accepted, std::string_view after) {
        if (!error_.empty()) return;
        if (!at(accepted)) failed("expected `" + std::string(1, accepted[0]) + "` after " + std::string(after));
        ++at_;
    }

    // Any number of digits; those past the ninth are below a nanosecond and are dropped.
    std::uint32_t fraction() {
        if (!error_.empty() || !at(".")) return 0;
        const size_t start = ++at_;
        std::uint32_t value = 0, scale = 100'000'000;
        // Each digit is weighted by the current scale: ".5" gives 500000000 and ".000001" gives
        // 1000. After nine digits the scale reaches 0, so further digits are consumed but add
        // nothing.
        for (; at("0123456789"); ++at_, scale /= 10) value += static_cast<std::uint32_t>(s_[at_] - '0') * scale;
        if (at_ == start) failed("expected digits after the decimal point");
        return value;
    }

    int offset() {
        if (!error_.empty()) return 0;
        if (at("Zz")) {
            ++at_;
            return 0;
        }
        if (!at("+-")) {
            failed("expected `Z` or an offset such as `+02:00` after the time");
            return 0;
        }
        // "-05:30" yields -330. Hours above 23 or minutes above 59 are refused here, before check
        // sees the total.
        const int sign = s_[at_++] == '-' ? -1 : 1;
        const int hours = digits(2, "offset hour");
        expect(":", "the offset hour");
        const int minutes = digits(2, "offset minute");
        if (hours > 23 || minutes > 59) failed("the offset is out of range");
        return sign * (hours * 60 + minutes);
    }

    std::string_view s_;
    size_t at_ = 0;
    std::string error_;
};

void append_digits(std::string& out, int value, int width) {
    std::string d = std::to_string(value);
    // Pads with zeros up to `width` but never cuts a longer number: 7 at width 2 gives "07".
    out.append(static_cast<size_t>(width) - std::min(d.size(), static_cast<size_t>(width)), '0');
    out += d;
}

}  // namespace

Result<DateTime> parse(std::string_view text) {
    return Reader(text).date_time();
}

Result<std::string> format(const DateTime& t) {
    if (auto ok = check(t); !ok) return fail(ok.error());
    std::string out;
    // 35 is the longest output: 19 characters of date and time, a dot with nine fraction digits,
    // and a six-character offset.
    out.reserve(35);
    append_digits(out, t.year, 4);
    out += '-';
    append_digits(out, t.month, 2);
    out += '-';
    append_digits(out, t.day, 2);
    out += 'T';
    append_digits(out, t.hour, 2);
    out += ':';
    append_digits(out, t.minute, 2);
    out += ':';
    append_digits(out, t.second, 2);
    if (t.nanosecond != 0) {
        std::string fraction;
        append_digits(fraction, static_cast<int>(t.nanosecond), 9);
        out += '.';
        // Trailing zeros of the nine-digit fraction are dropped, so 120 nanoseconds writes
        // ".00000012" and 500000000 writes ".5".
        out += fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    // A zero offset is always written as 'Z', never as "+00:00".
    if (t.offset_minutes == 0) {
        out += 'Z';
    } else {
        const int magnitude = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
        out += t.offset_minutes < 0 ? '-' : '+';
        append_digits(out, magnitude / 60, 2);
        out += ':';
        append_digits(out, magnitude % 60, 2);
    }
    return out;
}

}  // namespace quor::rfc3339
