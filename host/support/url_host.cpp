// Hosts: IPv6 and IPv4 addresses (with the old numeric forms browsers still accept), opaque hosts of
// non-special schemes, and domains, which go to ASCII through ICU's UTS #46 processing.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/text.hpp"
#include "support/url_detail.hpp"

namespace quor::url::detail {

namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

// Larger than any IPv4 number may be, so huge inputs saturate instead of overflowing.
constexpr std::uint64_t kNumberCap = 0x1'0000'0000ULL;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any non-hex character, so callers use it both to test for a digit and to read
// one.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII only, independent of the C locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The NUL needs the explicit length.
constexpr std::string_view kForbiddenHostCodePoints{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_code_point(unsigned char c) {
    return kForbiddenHostCodePoints.find(static_cast<char>(c)) != std::string_view::npos;
}

// Adds every C0 control, '%' and DEL to the host set. Domains are checked against this set, opaque
// hosts only against the smaller one.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part: "" gives {""}, "a." gives {"a", ""}, and "a..b" gives {"a",
// "", "b"}. Callers rely on this when they call back().
std::vector<std::string_view> split_on_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t dot; (dot = s.find('.', start)) != std::string_view::npos; start = dot + 1)
        parts.push_back(s.substr(start, dot - start));
    parts.push_back(s.substr(start));
    return parts;
}

// ---- IPv6 ----

class Ipv6Reader {
public:
    explicit Ipv6Reader(std::string_view input) : in_(input) {}

    // A single leading ':' is rejected. A leading "::" advances piece_ to 1 and records it in
    // compress_, the index where the zero run will be opened up. Trace "::1": piece_ and compress_
    // become 1, the "1" lands in address_[1], and finish() moves it to address_[7].
    std::optional<Ipv6> read() {
        if (peek() == ':') {
            if (peek(1) != ':') return std::nullopt;
            pos_ += 2;
            compress_ = ++piece_;
        }
        while (!at_end()) {
            // A ninth piece is an error.
            if (piece_ == 8) return std::nullopt;
            // A ':' seen here is the second of "::", because read_piece already consumed the
            // first. It marks the compressed run, and a second "::" is an error.
            if (peek() == ':') {
                if (compress_) return std::nullopt;
                ++pos_;
                compress_ = ++piece_;
                continue;
            }
            if (!read_piece()) return std::nullopt;
            // An embedded IPv4 address must come last; read_embedded_ipv4 reads to the end of the
            // input.
            if (ipv4_done_) break;
        }
        return finish();
    }

private:
    bool at_end() const { return pos_ >= in_.size(); }
    char peek(size_t ahead = 0) const { return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0'; }

    // Reads up to four hex digits. A fifth digit leaves pos_ on a character that is neither '.'
    // nor ':', so the piece fails. After the digits comes a '.', a ':' that must be followed by
    // more input (a single trailing ':' fails), or the end of the input.
    bool read_piece() {
        unsigned value = 0;
        size_t length = 0;
        for (; length < 4 && !at_end() && hex_value(peek()) >= 0; ++length, ++pos_)
            value = value * 16 + static_cast<unsigned>(hex_value(peek()));
        if (peek() == '.' && !at_end()) {
            if (length == 0) return false;
            pos_ -= length;
            return read_embedded_ipv4();
        }
        if (peek() == ':' && !at_end()) {
            ++pos_;
            if (at_end()) return false;
        } else if (!at_end()) {
            return false;
        }
        address_[piece_++] = static_cast<std::uint16_t>(value);
        return true;
    }

    // The last 32 bits written as a dotted quad, as in "::ffff:192.0.2.1".
    bool read_embedded_ipv4() {
        // The 32 bits need two free pieces.
        if (piece_ > 6) return false;
        int numbers_seen = 0;
        while (!at_end()) {
            if (numbers_seen > 0) {
                if (peek() != '.' || numbers_seen >= 4) return false;
                ++pos_;
            }
            if (at_end() || !is_digit(peek())) return false;
            int part = -1;
            for (; !at_end() && is_digit(peek()); ++pos_) {
                // part == 0 means the number began with 0 and another digit follows, so "01" fails
                // while "0" on its own passes.
                if (part == 0) return false;  // no leading zeros
                part = part < 0 ? peek() - '0' : part * 10 + (peek() - '0');
                if (part > 255) return false;
            }
            // Each number is shifted into the current piece, and the piece index advances after
            // the second and fourth numbers. "192.0" gives 192 * 0x100 + 0 = 0xC000, and "2.1"
            // gives 0x0201.
            address_[piece_] = static_cast<std::uint16_t>(address_[piece_] * 0x100 + part);
            if (++numbers_seen == 2 || numbers_seen == 4) ++piece_;
        }
        // Fewer than four numbers, as in "::1.2.3", fails. The flag ends read()'s loop either way.
        ipv4_done_ = true;
        return numbers_seen == 4;
    }

    // Without "::" there must be exactly eight pieces. With it, the pieces read after the run move
    // to the end. For "1::2", the pieces are [1, 0, 2] with compress_ = 2 and piece_ = 3; swaps =
    // 1 moves the 2 from index 2 to index 7, giving 1:0:0:0:0:0:0:2.
    std::optional<Ipv6> finish() {
        if (compress_) {
            size_t swaps = piece_ - *compress_;
            for (size_t index = 7; index != 0 && swaps > 0; --index, --swaps)
                std::swap(address_[index], address_[*compress_ + swaps - 1]);
        } else if (piece_ != 8) {
            return std::nullopt;
        }
        return address_;
    }

    std::string_view in_;
    size_t pos_ = 0;
    size_t piece_ = 0;
    std::optional<size_t> compress_;
    bool ipv4_done_ = false;
    Ipv6 address_{};
};

// The first longest run of two or more zero pieces becomes "::".
std::optional<size_t> compressed_run(const Ipv6& address) {
    std::optional<size_t> best;
    // Starting at 1 means a lone zero piece is never compressed. Because the comparison is strict,
    // the first of two equal runs wins. For [1,0,0,2,0,0,0,3], the run at index 4 with length 3
    // wins.
    size_t best_length = 1;
    for (size_t i = 0; i < 8;) {
        size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        // A whole zero run is skipped in one step; a non-zero piece advances the index by one.
        i = end == i ? i + 1 : end;
    }
    return best;
}

std::string serialize_ipv6(const Ipv6& address) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto compress = compressed_run(address);
    std::string out = "[";
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        // Pieces inside the compressed run are skipped; the run ends at the first non-zero piece.
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // At index 0 both colons are written. Later, the previous piece has already written
            // one ':', so a single ':' more makes "::". [1,0,0,0,0,0,0,0] prints as "[1::]".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is always written: 0 prints as "0" and
            // 0x00ab as "ab".
            if (digit == 0 && !started && shift != 0) continue;
            started = true;
            out += kHex[digit];
        }
        if (i != 7) out += ':';
    }
    return out + "]";
}

// ---- IPv4 ----

// Decimal, "0x" hex or leading-zero octal; saturates at kNumberCap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty label, as in "1..2", is not a number.
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : s) {
        const int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        // The clamp holds value at or below 2^32 before each step, so the multiplication can't
        // overflow 64 bits. A clamped value is still rejected later as too large.
        value = std::min(value * radix + static_cast<unsigned>(digit), kNumberCap);
    }
    return value;
}

// A last label that is a number makes the whole host an IPv4 address (or an error).
bool ends_in_number(std::string_view host) {
    auto parts = split_on_dots(host);
    // A single trailing dot is dropped, so "1.2.3.4." still ends in a number. A lone "." gives
    // false.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // An all-digit label counts even when it isn't valid octal, such as "09". Such a host then
    // fails as IPv4 instead of passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // More than four labels is not an address.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    const std::uint64_t last = numbers.back();
    numbers.pop_back();
    // The last number fills all the bytes the earlier ones leave.
    if (last >= (1ULL << (8 * (4 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Every number before the last is one byte.
        if (numbers[i] > 255) return std::nullopt;
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

// ---- names ----

Result<std::string> parse_opaque_host(std::string_view input) {
    // Only forbidden characters are rejected. '%' passes through as it is, and non-ASCII bytes are
    // escaped by the c0_control set.
    for (const char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("invalid host character");
    return percent_encode(input, EncodeSet::c0_control);
}

// Only non-ASCII text and "xn--" labels (which must decode to a valid name) need IDNA processing.
bool needs_idna(std::string_view domain) {
    for (const char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    for (const auto label : split_on_dots(domain))
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
            label[3] == '-')
            return true;
    return false;
}

// Lets unique_ptr close the ICU object on every return path.
struct UidnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The URL Standard's settings: nontransitional, CheckBidi and CheckJoiners on, STD3 rules off. ICU has no switch
// for CheckHyphens and VerifyDnsLength, which the Standard also turns off, so their errors are ignored.
constexpr std::uint32_t kIdnaOptions = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Result<std::string> idna_to_ascii(const std::string& domain) {
    // This bound keeps domain.size() * 2 + 16 and both int32_t casts in range.
    if (domain.size() > INT32_MAX / 4) return fail("invalid international domain name");
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, UidnaClose> idna(uidna_openUTS46(kIdnaOptions, &status));
    if (U_FAILURE(status)) return fail("invalid international domain name");
    // Punycode rarely makes a name much longer; a longer result is asked for again at its size.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        // On the first try an overflow reports the length it needs, and the buffer is resized for
        // one more try. A second overflow ends in failure.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.resize(static_cast<size_t>(length));
            continue;
        }
        // Any error outside the ignored set, such as a bidi or joiner error, rejects the name.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) break;
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return fail("invalid international domain name");
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    std::string ascii;
    if (needs_idna(domain)) {
        auto converted = idna_to_ascii(domain);
        if (!converted) return converted;
        ascii = std::move(*converted);
    } else {
        ascii.reserve(domain.size());
        // Plain ASCII names are only lowercased, without calling ICU.
        for (const char c : domain) ascii += ascii_lower(c);
    }
    // Fails both for empty input and for a name that the conversion reduces to nothing.
    if (ascii.empty()) return fail("empty host");
    // The check runs on the converted name, so a forbidden character produced by the conversion is
    // also caught.
    for (const char c : ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail("invalid domain character");
    return ascii;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    // Brackets mean IPv6 for every scheme, opaque or not.
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return fail("invalid IPv6 address");
        const auto address = Ipv6Reader(input.substr(1, input.size() - 2)).read();
        if (!address) return fail("invalid IPv6 address");
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);
    auto ascii = domain_to_ascii(text::percent_decode_utf8(input));
    if (!ascii || !ends_in_number(*ascii)) return ascii;
    const auto address = parse_ipv4(*ascii);
    if (!address) return fail("invalid IPv4 address");
    return serialize_ipv4(*address);
}

}  // namespace quor::url::detail
