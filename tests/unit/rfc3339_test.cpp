/*
 * Tests rfc3339::parse and format as a round trip into canonical text, the exact error for each
 * malformed or out-of-range input, and format's own range checks on a DateTime built by hand.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

using namespace quor;

TEST(Rfc3339, ReadsAndWritesTheCanonicalForm) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00.5+02:00", "2024-05-01T10:00:00.5+02:00"},
        {"2024-05-01T10:00:00.120Z", "2024-05-01T10:00:00.12Z"},
        {"2024-05-01T10:00:00.000000001-05:30", "2024-05-01T10:00:00.000000001-05:30"},
        {"2024-05-01T10:00:00.1234567899Z", "2024-05-01T10:00:00.123456789Z"},
        {"2024-02-29T23:59:59+23:59", "2024-02-29T23:59:59+23:59"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
        {"1990-12-31T23:59:60Z", "1990-12-31T23:59:60Z"},
        {"1990-12-31T15:59:60-08:00", "1990-12-31T15:59:60-08:00"},
    };
    // The error text is only evaluated when the assertion fails, which is exactly when t holds an
    // error.
    for (const auto& c : cases) {
        const auto t = rfc3339::parse(c.in);
        ASSERT_TRUE(t) << c.in << ": " << t.error();
        const auto text = rfc3339::format(*t);
        ASSERT_TRUE(text) << c.in << ": " << text.error();
        EXPECT_EQ(*text, c.out) << c.in;
    }

    // The fields keep the local time as written and the offset in minutes: -05:30 is stored as
    // -330, and .25 s as 250000000 ns.
    const auto t = rfc3339::parse("2024-05-01T10:20:30.25-05:30");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (rfc3339::DateTime{2024, 5, 1, 10, 20, 30, 250'000'000, -330}));
}

// Dates are checked against the calendar, so 29 February fails in 2023 and 1900 while 2024 and
// 2000 pass above. A leap second must land at 23:59 UTC once the offset is removed. 15:59:60-08:00
// is 23:59:60 UTC and is accepted above. 23:59:60-08:00 is 07:59 UTC and is refused.
TEST(Rfc3339, RefusesWhatIsNotADateTimeWithOffset) {
    const struct {
        const char* in;
        const char* error;
    } cases[] = {
        {"", "expected 4 digits for the year"},
        {"24-05-01T10:00:00Z", "expected 4 digits for the year"},
        {"2024/05/01T10:00:00Z", "expected `-` after the year"},
        {"2024-5-01T10:00:00Z", "expected 2 digits for the month"},
        {"2024-05-01", "expected `T` after the date"},
        {"2024-05-01 10:00:00Z", "expected `T` after the date"},
        {"2024-05-01T10:00Z", "expected `:` after the minute"},
        {"2024-05-01T10:00:0Z", "expected 2 digits for the second"},
        {"2024-05-01T10:00:00", "expected `Z` or an offset such as `+02:00` after the time"},
        {"2024-05-01T10:00:00 Z", "expected `Z` or an offset such as `+02:00` after the time"},
        {"2024-05-01T10:00:00.Z", "expected digits after the decimal point"},
        {"2024-05-01T10:00:00,5Z", "expected `Z` or an offset such as `+02:00` after the time"},
        {"2024-05-01T10:00:00+0200", "expected `:` after the offset hour"},
        {"2024-05-01T10:00:00+02", "expected `:` after the offset hour"},
        {"2024-05-01T10:00:00+02:0", "expected 2 digits for the offset minute"},
        {"2024-05-01T10:00:00Z ", "unexpected text after the offset"},
        {"2024-05-01T10:00:00+02:00Z", "unexpected text after the offset"},
        {"2024-00-01T10:00:00Z", "the month is out of range"},
        {"2024-13-01T10:00:00Z", "the month is out of range"},
        {"2024-05-00T10:00:00Z", "the day is out of range for the month"},
        {"2024-04-31T10:00:00Z", "the day is out of range for the month"},
        {"2023-02-29T10:00:00Z", "the day is out of range for the month"},
        {"1900-02-29T10:00:00Z", "the day is out of range for the month"},
        {"2024-05-01T24:00:00Z", "the hour is out of range"},
        {"2024-05-01T10:60:00Z", "the minute is out of range"},
        {"2024-05-01T10:00:61Z", "the second is out of range"},
        {"2024-05-01T10:00:60Z", "a leap second must fall at 23:59 UTC"},
        {"1990-12-31T23:59:60-08:00", "a leap second must fall at 23:59 UTC"},
        {"2024-05-01T10:00:00+24:00", "the offset is out of range"},
        {"2024-05-01T10:00:00-02:60", "the offset is out of range"},
    };
    for (const auto& c : cases) {
        const auto t = rfc3339::parse(c.in);
        ASSERT_FALSE(t) << c.in;
        EXPECT_EQ(t.error(), c.error) << c.in;
    }
}

// format checks its fields again on its own. A hand-built value is refused if it has a five-digit
// year, 30 February, a full second's worth of nanoseconds, or an offset of -24:00.
TEST(Rfc3339, WritingRefusesFieldsOutOfRange) {
    const rfc3339::DateTime valid{2024, 5, 1, 10, 0, 0, 0, 0};
    ASSERT_TRUE(rfc3339::format(valid));
    auto year = valid;
    year.year = 10000;
    auto day = valid;
    day.month = 2;
    day.day = 30;
    auto fraction = valid;
    fraction.nanosecond = 1'000'000'000;
    auto offset = valid;
    offset.offset_minutes = -24 * 60;
    for (const auto& t : {year, day, fraction, offset}) EXPECT_FALSE(rfc3339::format(t));
}
