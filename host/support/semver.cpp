/*
 * Reads SemVer strings with a cursor-based Reader that moves through the text once. It produces
 * either a Version or an error message that names the part and the offending character. The major,
 * minor and patch numbers come first, then an optional '-' pre-release list, then an optional '+'
 * build list, and any leftover character fails. Ordering compares the three numbers, ranks a
 * pre-release below its release, then compares the pre-release and build lists identifier by
 * identifier. to_string joins the parts back with '.', '-' and '+'.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "support/text.hpp"

namespace quor::semver {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    Result<Version> version() {
        if (s_.empty()) return fail("empty version");
        Version v;
        // Pointers to the three fields let one loop read every number with the same checks.
        std::uint64_t* const numbers[] = {&v.major, &v.minor, &v.patch};
        for (size_t i = 0; i < 3; ++i) {
            const std::string where = std::string(kNumberNames[i]) + " version number";
            auto n = number(where);
            if (!n) return fail(n.error());
            *numbers[i] = *n;
            // The patch number ends the dotted core, so no dot follows it. On a missing part the
            // message names the next number: "1.2" fails with "the patch version number is
            // missing".
            if (i == 2) break;
            if (at_ == s_.size()) return fail("the " + std::string(kNumberNames[i + 1]) + " version number is missing");
            if (s_[at_] != '.') return fail(unexpected(where));
            ++at_;
        }
        // A '-' starts the pre-release list, which stops before a '+'. "1.0.0-rc.1+b5" gives
        // pre-release [rc, 1] and build [b5].
        if (skip('-')) {
            auto ids = identifiers("pre-release part", true);
            if (!ids) return fail(ids.error());
            v.pre_release = std::move(*ids);
        }
        if (skip('+')) {
            auto ids = identifiers("build metadata", false);
            if (!ids) return fail(ids.error());
            v.build = std::move(*ids);
        }
        // Only a character right after the patch number can remain here, because both lists read
        // to the end or to a '+' that is consumed next.
        if (at_ < s_.size()) return fail(unexpected("patch version number"));
        return v;
    }

private:
    static constexpr std::string_view kNumberNames[] = {"major", "minor", "patch"};

    bool skip(char c) {
        if (at_ == s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    Result<std::uint64_t> number(const std::string& where) {
        const size_t start = at_;
        std::uint64_t value = 0;
        for (; at_ < s_.size() && is_digit(s_[at_]); ++at_) {
            const unsigned d = static_cast<unsigned>(s_[at_] - '0');
            // Rejects before multiplying, so value never wraps. With value 1844674407370955161, d
            // = 5 passes and reaches the uint64 maximum, while d = 6 fails.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                return fail("the " + where + " is too large");
            value = value * 10 + d;
        }
        // No digits at all: the message depends on whether the text ended or a wrong character
        // stands here.
        if (at_ == start) return fail(at_ == s_.size() ? "the " + where + " is missing" : unexpected(where));
        // "0" is accepted; "07" is not.
        if (s_[start] == '0' && at_ - start > 1) return fail("the " + where + " has a leading zero");
        return value;
    }

    // Dot-separated identifiers up to the end, or for the pre-release part up to a "+".
    Result<std::vector<std::string>> identifiers(const std::string& where, bool pre_release) {
        std::vector<std::string> out;
        // start marks the current identifier. At each '.' the identifier is taken and start moves
        // past the dot. A trailing or doubled dot, as in "1.0.0-a.", yields an empty identifier
        // and fails.
        for (size_t start = at_;; ++at_) {
            const bool end = at_ == s_.size() || (pre_release && s_[at_] == '+');
            if (!end && s_[at_] != '.') {
                if (!is_identifier_char(s_[at_])) return fail(unexpected(where));
                continue;
            }
            const std::string_view id = s_.substr(start, at_ - start);
            if (id.empty()) return fail("empty identifier in the " + where);
            // The leading-zero rule applies only to all-digit pre-release identifiers. "0a" and
            // build identifiers such as "001" are accepted.
            if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
                return fail("numeric identifier `" + std::string(id) + "` in the " + where + " has a leading zero");
            out.emplace_back(id);
            if (end) return out;
            start = at_ + 1;
        }
    }

    // Names the whole character at the current place, so a message never splits a multi-byte character.
    std::string unexpected(std::string_view where) const {
        size_t end = at_ + 1;
        // A lead byte of 0xC0 or above pulls in the continuation bytes that follow it;
        // sanitize_utf8 then covers malformed sequences.
        if (static_cast<unsigned char>(s_[at_]) >= 0xC0)
            while (end < s_.size() && (static_cast<unsigned char>(s_[end]) & 0xC0) == 0x80) ++end;
        return "unexpected character `" + text::sanitize_utf8(s_.substr(at_, end - at_)) + "` in the " +
               std::string(where);
    }

    std::string_view s_;
    size_t at_ = 0;
};

// All-digit identifiers by value ignoring leading zeros, then the shorter text first; they rank below others.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool num_a = all_digits(a), num_b = all_digits(b);
    // A numeric identifier ranks below any alphanumeric one, so "9" < "a".
    if (num_a != num_b) return num_a ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!num_a) return a.compare(b) <=> 0;
    // Leading zeros are stripped (an all-zero identifier becomes empty) so that lengths compare
    // magnitudes: "10" beats "9" by length before any digit is compared.
    const std::string_view va = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view vb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (const auto by_length = va.size() <=> vb.size(); by_length != 0) return by_length;
    if (const auto by_digits = va.compare(vb) <=> 0; by_digits != 0) return by_digits;
    // Equal values such as "1" and "01" still differ here, so only identical text compares equal,
    // which keeps this consistent with ==.
    return a.size() <=> b.size();
}

// Identifier by identifier, the shorter list first when one is a prefix of the other. Written out because libc++ 16
// (the fuzz build's library) has no std::lexicographical_compare_three_way.
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (const auto c = compare_identifiers(a[i], b[i]); c != 0) return c;
    // A prefix ranks first: [a] < [a, b]. For pre-releases operator<=> handles the empty case
    // before this call, because this rule alone would put a release first.
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
    return out;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A pre-release ranks below its release.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (const auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
    // Build lists settle ties last, so "1.0.0" < "1.0.0+1" and "1.0.0+1" < "1.0.0+2".
    return compare_lists(a.build, b.build);
}

Result<Version> parse(std::string_view text) {
    return Reader(text).version();
}

std::string_view without_leading_v(std::string_view text) {
    // Only lowercase 'v' is stripped; an all-'v' input becomes empty and then fails to parse.
    return text.substr(std::min(text.find_first_not_of('v'), text.size()));
}

std::string to_string(const Version& v) {
    std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre_release.empty()) out += "-" + join(v.pre_release);
    if (!v.build.empty()) out += "+" + join(v.build);
    return out;
}

}  // namespace quor::semver
