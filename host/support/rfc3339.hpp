#pragma once
// RFC 3339 date-times with an offset (section 5.6), read strictly and written in one canonical form.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quor::rfc3339 {

struct DateTime {
    int year = 0;  // 0000 to 9999
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;                // 60 only for a leap second, which falls at 23:59 UTC
    std::uint32_t nanosecond = 0;  // digits past the ninth are dropped when reading
    int offset_minutes = 0;        // east of UTC; "-00:00" reads as 0

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

Result<DateTime> parse(std::string_view text);

// "2024-05-01T10:00:00.25+02:00": the fraction only when not zero, trailing zeros trimmed; "Z" for a zero
// offset. Fails when a field is out of range.
Result<std::string> format(const DateTime& value);

}  // namespace quor::rfc3339
