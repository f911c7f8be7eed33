/*
 * Turns written script words into lookup keys and into other spoken word sequences. dictionary_key
 * normalises punctuation and case. readings then tries, in order, plain or comma-grouped numbers,
 * a leading '$' or trailing '%', ordinal suffixes, decimals and '-' or '/' compounds, recursing
 * for '$', '%' and each compound part. Number words come from cardinal_words, which splits digits
 * into groups of three and spells each one with spoken_hundreds.
 */
#include "services/follow/spoken.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quor::follow {

namespace {

constexpr std::array<std::string_view, 20> kSpokenOnes = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; the two empty entries are never reached because spoken_hundreds uses
// this table only from 20 up.
constexpr std::array<std::string_view, 10> kSpokenTens = {"",      "",      "twenty",  "thirty", "forty",
                                                          "fifty", "sixty", "seventy", "eighty", "ninety"};
// Indexed by a three-digit group's place from the right, up to billions, which is why
// cardinal_words spells anything over 12 digits one digit at a time.
constexpr std::array<std::string_view, 4> kSpokenScales = {"", "thousand", "million", "billion"};

bool spoken_all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// 0..999, appended; nothing for 0.
void spoken_hundreds(unsigned n, std::vector<std::string>& out) {
    // For example 342 gives three hundred, then 42 gives forty two; 15 skips the tens table, and
    // 40 adds no ones word.
    if (n >= 100) {
        out.emplace_back(kSpokenOnes[n / 100]);
        out.emplace_back("hundred");
        n %= 100;
    }
    if (n >= 20) {
        out.emplace_back(kSpokenTens[n / 10]);
        if (n % 10) out.emplace_back(kSpokenOnes[n % 10]);
    } else if (n > 0) {
        out.emplace_back(kSpokenOnes[n]);
    }
}

std::vector<std::string> spoken_digit_by_digit(std::string_view digits) {
    std::vector<std::string> out;
    for (char c : digits) out.emplace_back(kSpokenOnes[static_cast<unsigned>(c - '0')]);
    return out;
}

// "1984" → "nineteen eighty four", "1900" → "nineteen hundred", "2024" → "twenty twenty four".
std::vector<std::string> spoken_year(unsigned year) {
    std::vector<std::string> out;
    spoken_hundreds(year / 100, out);
    const unsigned rest = year % 100;
    if (rest == 0) {
        out.emplace_back("hundred");
    } else {
        // A single-digit remainder is read with oh, so 1905 gives nineteen oh five.
        if (rest < 10) out.emplace_back("oh");
        spoken_hundreds(rest, out);
    }
    return out;
}

std::string spoken_ordinal(std::string_view cardinal) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> irregular = {{
        {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"}, {"eight", "eighth"},
        {"twelve", "twelfth"},
    }};
    for (const auto& [from, to] : irregular)
        if (cardinal == from) return std::string(to);
    std::string word(cardinal);
    // Adding th would give nineth, so nine is a special case; words ending in y, such as twenty,
    // become twentieth.
    if (word == "nine") return "ninth";
    if (word.ends_with('y')) return word.substr(0, word.size() - 1) + "ieth";
    return word + "th";
}

// Digits with optional thousands commas ("1,000"): the bare digits, or empty when it isn't such a number.
std::string spoken_number_digits(std::string_view text) {
    if (text.find(',') == std::string_view::npos) return spoken_all_digits(text) ? std::string(text) : std::string();
    std::string digits;
    size_t start = 0;
    // Looping while start <= size means a trailing comma yields an empty last group that fails the
    // digit check; "1,000" gives 1000, while "1,00" and "1000,000" give empty.
    for (bool first = true; start <= text.size(); first = false) {
        const size_t stop = std::min(text.find(',', start), text.size());
        const auto group = text.substr(start, stop - start);
        // The first group has one to three digits, every later one exactly three.
        if (!spoken_all_digits(group) || group.size() > 3 || (!first && group.size() != 3)) return {};
        digits += group;
        start = stop + 1;
    }
    return digits;
}

void spoken_add(std::vector<std::vector<std::string>>& out, std::vector<std::string> words) {
    // Keeps the list free of empty and repeated readings.
    if (!words.empty() && std::find(out.begin(), out.end(), words) == out.end()) out.push_back(std::move(words));
}

// Readings of a plain number: a year-like four-digit number is read both ways, the year reading first.
std::vector<std::vector<std::string>> spoken_number(std::string_view digits) {
    std::vector<std::vector<std::string>> out;
    if (digits.size() == 4 && digits[0] != '0') {
        const unsigned n = static_cast<unsigned>(std::stoul(std::string(digits)));
        // Only 1100 to 2099, less 2000 to 2009, get a year reading: 2005 is read only as two
        // thousand five, while 1984 gets both readings.
        if (n >= 1100 && n < 2100 && !(n >= 2000 && n < 2010)) spoken_add(out, spoken_year(n));
    }
    spoken_add(out, cardinal_words(digits));
    return out;
}

// The last byte of a U+20xx punctuation mark → its plain ASCII form, or 0.
char spoken_plain_punctuation(unsigned char last) {
    switch (last) {
    case 0x93:
    case 0x94: return '-';
    case 0x98:
    case 0x99: return '\'';
    case 0x9C:
    case 0x9D: return '"';
    case 0xA6: return '.';
    default: return 0;
    }
}

}  // namespace

std::string dictionary_key(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        // Typographic dashes, quotes and apostrophes (U+2013..U+201D, U+2026) read as their plain forms.
        if (word.substr(i, 2) == "\xE2\x80" && i + 2 < word.size()) {
            const char plain = spoken_plain_punctuation(static_cast<unsigned char>(word[i + 2]));
            if (plain) {
                key += plain;
                i += 2;
                continue;
            }
        }
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    }
    // Trim what can't be part of a word at either end; '%' and '$' stay since they are read aloud.
    const auto keeps_front = [](unsigned char c) { return std::isalnum(c) || c >= 0x80 || c == '$'; };
    const auto keeps_back = [](unsigned char c) { return std::isalnum(c) || c >= 0x80 || c == '%'; };
    size_t begin = 0, end = key.size();
    while (begin < end && !keeps_front(static_cast<unsigned char>(key[begin]))) ++begin;
    while (end > begin && !keeps_back(static_cast<unsigned char>(key[end - 1]))) --end;
    return key.substr(begin, end - begin);
}

std::vector<std::string> cardinal_words(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 12) return spoken_digit_by_digit(digits);
    if (digits == "0") return {"zero"};
    std::vector<std::string> out;
    // The first group takes whatever is left over from the threes: 1234567 has three groups, the
    // first of one digit, giving one million two hundred thirty four thousand five hundred sixty
    // seven.
    const size_t groups = (digits.size() + 2) / 3;
    size_t taken = digits.size() - (groups - 1) * 3;
    size_t at = 0;
    for (size_t g = groups; g-- > 0;) {
        const unsigned n = static_cast<unsigned>(std::stoul(std::string(digits.substr(at, taken))));
        // An all-zero group adds neither words nor its scale, so 1000000 is just one million.
        if (n) {
            spoken_hundreds(n, out);
            if (g) out.emplace_back(kSpokenScales[g]);
        }
        at += taken;
        taken = 3;
    }
    return out;
}

std::vector<std::vector<std::string>> readings(std::string_view key) {
    std::vector<std::vector<std::string>> out;
    if (key.empty()) return out;
    // Numbers are tried first and return every reading from spoken_number.
    if (const auto digits = spoken_number_digits(key); !digits.empty()) return spoken_number(digits);

    if (key.front() == '$' || key.back() == '%') {
        const bool money = key.front() == '$';
        // Each inner reading gets the unit after it: $5 gives five dollars, $1984 gives both of
        // its number readings with dollars, and 50% gives fifty percent.
        auto inner = money ? readings(key.substr(1)) : readings(key.substr(0, key.size() - 1));
        for (auto& r : inner) {
            r.emplace_back(money ? "dollars" : "percent");
            spoken_add(out, std::move(r));
        }
        return out;
    }

    // 1st, 22nd, 103rd, 4th
    if (key.size() > 2) {
        const auto suffix = key.substr(key.size() - 2);
        const auto number = key.substr(0, key.size() - 2);
        if ((suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") && spoken_all_digits(number)) {
            auto words = cardinal_words(number);
            // Only the last word takes the ordinal form: 22nd gives twenty second, and 103rd gives
            // one hundred third.
            words.back() = spoken_ordinal(words.back());
            spoken_add(out, std::move(words));
            return out;
        }
    }

    // 3.14 → three point one four
    if (const size_t dot = key.find('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < key.size() &&
                                          spoken_all_digits(key.substr(0, dot)) &&
                                          spoken_all_digits(key.substr(dot + 1))) {
        auto words = cardinal_words(key.substr(0, dot));
        words.emplace_back("point");
        // The fraction is spoken digit by digit, so its leading zeros survive: 2.05 gives two
        // point zero five.
        for (auto& d : spoken_digit_by_digit(key.substr(dot + 1))) words.push_back(std::move(d));
        spoken_add(out, std::move(words));
        return out;
    }

    // well-known → well known; each part may itself be a number ("covid-19").
    if (key.find_first_of("-/") != std::string_view::npos) {
        std::vector<std::string> words;
        size_t start = 0;
        while (start <= key.size()) {
            const size_t stop = std::min(key.find_first_of("-/", start), key.size());
            const auto part = key.substr(start, stop - start);
            if (!part.empty()) {
                auto inner = readings(part);
                // A part with no reading is kept as written; a readable one adds only its first
                // reading, so covid-19 gives covid nineteen.
                if (inner.empty())
                    words.emplace_back(part);
                else
                    words.insert(words.end(), inner.front().begin(), inner.front().end());
            }
            start = stop + 1;
        }
        // A key made only of separators leaves words empty, which spoken_add drops.
        spoken_add(out, std::move(words));
    }
    return out;
}

}  // namespace quor::follow
