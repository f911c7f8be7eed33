/*
 * Parses URLs in the manner of browsers. The input is first trimmed of surrounding controls and
 * spaces, stripped of tabs and newlines, and made valid UTF-8. The resulting string feeds Parser,
 * a state machine that reads one byte at a time and fills a Url's scheme, credentials, host, port,
 * path segments or opaque path, query and fragment. States hand the same character on to each
 * other through again() and can rewind the read position. Relative input copies parts of a base
 * Url. The accessors serialise the fields back, and href gives the whole URL.
 */
#include "support/url.hpp"

#include <array>
#include <cstddef>

#include "support/text.hpp"
#include "support/url_detail.hpp"

namespace quor::url {

namespace {

struct SpecialScheme {
    std::string_view name;
    // Setting an explicit port equal to this value drops it; file has no default port.
    std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes)
        if (special.name == scheme) return &special;
    return nullptr;
}

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The second argument must already be lowercase; only the first is folded.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != lower[i]) return false;
    return true;
}

bool is_single_dot(std::string_view s) {
    // Percent-encoded dots count as dot segments, so "%2E%2e" is resolved like "..".
    return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
    // "C|" is accepted as a drive letter; end_segment normalises it to "C:".
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    // The letter must stand alone or be followed by a separator: "C:/x" matches and "C:x" does
    // not.
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Leading and trailing controls and spaces go, and tabs and newlines anywhere, as browsers do.
std::string clean_input(std::string_view input) {
    // Bytes 0x00–0x20 cover the C0 controls and space.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    return text::sanitize_utf8(cleaned);
}

}  // namespace

namespace detail {

// The basic URL parser: a state machine over the bytes of the input. Multi-byte characters pass through
// byte by byte, which is safe because every decision is made on ASCII.
class Parser {
public:
    Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    Result<Url> run() {
        for (;; ++pointer_) {
            // Positions outside the input read as kEof. At the end, step runs with kEof and can
            // call again(), so several states may each see the end once.
            const int c = pointer_ >= 0 && pointer_ < size() ? static_cast<unsigned char>(input_[pointer_]) : kEof;
            if (!step(c)) return fail(error_);
            // Ends only after a step at or past the end leaves pointer_ there; a rewind keeps the
            // loop going.
            if (pointer_ >= size()) break;
        }
        return std::move(url_);
    }

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment
    };
    static constexpr int kEof = -1;

    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
    std::string_view remaining() const {
        // The characters after the current one, used to peek at a second slash.
        return pointer_ + 1 < size() ? std::string_view(input_).substr(pointer_ + 1) : std::string_view();
    }
    std::string_view from_pointer() const { return std::string_view(input_).substr(pointer_); }
    // Follows the scheme parsed so far; before a scheme is known this is false, so a backslash is
    // then an ordinary character.
    bool special() const { return find_special(url_.scheme_) != nullptr; }
    bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
    bool ends_authority(int c) const { return c == kEof || c == '?' || c == '#' || is_slash(c); }

    bool failure(std::string text) {
        error_ = std::move(text);
        return false;
    }

    bool step(int c) {
        switch (state_) {
            case State::scheme_start:
                return scheme_start(c);
            case State::scheme:
                return scheme(c);
            case State::no_scheme:
                return no_scheme(c);
            case State::special_relative_or_authority:
                return special_relative_or_authority(c);
            case State::path_or_authority:
                return path_or_authority(c);
            case State::relative:
                return relative(c);
            case State::relative_slash:
                return relative_slash(c);
            case State::special_authority_slashes:
                return special_authority_slashes(c);
            case State::special_authority_ignore_slashes:
                return special_authority_ignore_slashes(c);
            case State::authority:
                return authority(c);
            case State::host:
                return host(c);
            case State::port:
                return port(c);
            case State::file:
                return file(c);
            case State::file_slash:
                return file_slash(c);
            case State::file_host:
                return file_host(c);
            case State::path_start:
                return path_start(c);
            case State::path:
                return path(c);
            case State::opaque_path:
                return opaque_path(c);
            case State::query:
                return query(c);
            case State::fragment:
                return fragment(c);
        }
        return failure("invalid URL");
    }

    // Re-reads the current character in the next state.
    bool again(State next) {
        state_ = next;
        // The loop's increment restores pointer_, so the next state sees the same character.
        --pointer_;
        return true;
    }
    bool go(State next) {
        state_ = next;
        return true;
    }
    bool start_query() {
        // An empty query or fragment is kept as present, so href writes "x?" for input "x?" while
        // search() stays empty.
        url_.query_ = "";
        return go(State::query);
    }
    bool start_fragment() {
        url_.fragment_ = "";
        return go(State::fragment);
    }

    bool scheme_start(int c) {
        if (!is_alpha(c)) return again(State::no_scheme);
        buffer_ += ascii_lower(c);
        return go(State::scheme);
    }

    bool scheme(int c) {
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += ascii_lower(c);
            return true;
        }
        // Example "a b": the space ends the candidate scheme, and the whole input is read again
        // from the start as a relative reference.
        if (c != ':') {  // not a scheme after all: read the whole input again as relative
            buffer_.clear();
            pointer_ = -1;
            return go(State::no_scheme);
        }
        url_.scheme_ = std::move(buffer_);
        buffer_.clear();
        // file gets its own states because of host and drive-letter rules; other special schemes
        // may reuse a base with the same scheme.
        if (url_.scheme_ == "file") return go(State::file);
        if (special()) {
            if (base_ && base_->scheme_ == url_.scheme_) return go(State::special_relative_or_authority);
            return go(State::special_authority_slashes);
        }
        if (remaining().starts_with('/')) {
            ++pointer_;
            return go(State::path_or_authority);
        }
        url_.opaque_path_ = "";
        return go(State::opaque_path);
    }

    bool no_scheme(int c) {
        if (!base_) return failure("relative URL without a base");
        // A base with an opaque path can only take a fragment, e.g. "#x" against "mailto:a" gives
        // "mailto:a#x".
        if (base_->opaque_path_) {
            if (c != '#') return failure("relative URL against a base without a path");
            url_.scheme_ = base_->scheme_;
            url_.opaque_path_ = base_->opaque_path_;
            url_.query_ = base_->query_;
            return start_fragment();
        }
        return again(base_->scheme_ == "file" ? State::file : State::relative);
    }

    bool special_relative_or_authority(int c) {
        if (c == '/' && remaining().starts_with('/')) {
            ++pointer_;
            return go(State::special_authority_ignore_slashes);
        }
        return again(State::relative);
    }

    bool path_or_authority(int c) { return c == '/' ? go(State::authority) : again(State::path); }

    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    bool relative(int c) {
        url_.scheme_ = base_->scheme_;
        if (is_slash(c)) return go(State::relative_slash);
        copy_authority_from_base();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEof) return true;
        url_.query_.reset();
        shorten_path();
        return again(State::path);
    }

    bool relative_slash(int c) {
        // "//h" against a special base starts a new authority; a single "/x" keeps the base's
        // authority and replaces the path.
        if (special() && (c == '/' || c == '\\')) return go(State::special_authority_ignore_slashes);
        if (c == '/') return go(State::authority);
        copy_authority_from_base();
        return again(State::path);
    }

    bool special_authority_slashes(int c) {
        if (c == '/' && remaining().starts_with('/')) {
            ++pointer_;
            return go(State::special_authority_ignore_slashes);
        }
        return again(State::special_authority_ignore_slashes);
    }

    // Any run of slashes and backslashes before the authority is skipped.
    bool special_authority_ignore_slashes(int c) { return c == '/' || c == '\\' ? true : again(State::authority); }

    // Everything before the last "@" is user info; the first ":" in it starts the password.
    void take_userinfo() {
        // A later '@' means the earlier one was part of the user info. The buffer is therefore
        // prefixed with "%40" before it is appended. password_token_seen_ persists across '@', so
        // after the first ':' everything goes to the password.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (const char c : buffer_) {
            if (c == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            auto& target = password_token_seen_ ? url_.password_ : url_.username_;
            percent_encode_append(target, static_cast<unsigned char>(c), EncodeSet::userinfo);
        }
        buffer_.clear();
    }

    bool authority(int c) {
        if (c == '@') {
            take_userinfo();
            return true;
        }
        if (!ends_authority(c)) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        if (at_sign_seen_ && buffer_.empty()) return failure("empty host");
        // Read the host from the start of what followed the user info.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        return go(State::host);
    }

    bool set_host_from_buffer() {
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return failure(std::move(parsed.error()));
        url_.host_ = std::move(*parsed);
        buffer_.clear();
        return true;
    }

    bool host(int c) {
        // A ':' inside brackets belongs to an IPv6 address, not the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return failure("empty host");
            return set_host_from_buffer() && go(State::port);
        }
        if (ends_authority(c)) {
            // Leaves the delimiter to be read again by path_start.
            --pointer_;
            if (special() && buffer_.empty()) return failure("empty host");
            return set_host_from_buffer() && go(State::path_start);
        }
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
        return true;
    }

    bool port(int c) {
        if (is_digit(c)) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        if (!ends_authority(c)) return failure("invalid port number");
        if (!buffer_.empty()) {
            unsigned long value = 0;
            for (const char digit : buffer_) {
                value = value * 10 + static_cast<unsigned>(digit - '0');
                // Checked after each digit, so the accumulator never exceeds 655359 and long digit
                // runs cannot overflow it.
                if (value > 0xFFFF) return failure("invalid port number");
            }
            const auto* scheme = find_special(url_.scheme_);
            if (scheme && scheme->default_port == value)
                url_.port_.reset();
            else
                url_.port_ = static_cast<std::uint16_t>(value);
            buffer_.clear();
        }
        return again(State::path_start);
    }

    bool base_is_file() const { return base_ && base_->scheme_ == "file"; }

    bool file(int c) {
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') return go(State::file_slash);
        // "file:x" without a file base reads x as the whole path.
        if (!base_is_file()) return again(State::path);
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEof) return true;
        url_.query_.reset();
        // A drive letter starts a new path instead of resolving against the base's.
        if (starts_with_windows_drive_letter(from_pointer()))
            url_.path_.clear();
        else
            shorten_path();
        return again(State::path);
    }

    bool file_slash(int c) {
        if (c == '/' || c == '\\') return go(State::file_host);
        if (base_is_file()) {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0]))
                url_.path_.push_back(base_->path_[0]);
        }
        return again(State::path);
    }

    bool file_host(int c) {
        if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        --pointer_;
        // "file://C:/x": the drive letter is the path's start, not a host; the path state keeps the buffer.
        if (is_windows_drive_letter(buffer_)) return go(State::path);
        if (buffer_.empty()) {
            url_.host_ = "";
            return go(State::path_start);
        }
        if (!set_host_from_buffer()) return false;
        if (url_.host_ == "localhost") url_.host_ = "";
        return go(State::path_start);
    }

    bool path_start(int c) {
        if (special()) {
            state_ = State::path;
            // Special schemes always have a path; a leading slash or backslash is consumed as the
            // first separator.
            if (c != '/' && c != '\\') --pointer_;
            return true;
        }
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEof) return true;
        state_ = State::path;
        if (c != '/') --pointer_;
        return true;
    }

    void shorten_path() {
        auto& path = url_.path_;
        if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }

    void end_segment(int c) {
        const bool slash = is_slash(c);
        if (is_double_dot(buffer_)) {
            shorten_path();
            // Without a following slash the empty segment keeps a trailing slash: "/a/b/.." gives
            // "/a/", while "/a/b/../c" gives "/a/c".
            if (!slash) url_.path_.emplace_back();
        } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path_.emplace_back();
        } else {
            // Only the first segment of a file path is a drive; "C|" becomes "C:".
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path_.push_back(std::move(buffer_));
        }
        buffer_.clear();
    }

    bool path(int c) {
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
            end_segment(c);
            if (c == '?') return start_query();
            if (c == '#') return start_fragment();
            return true;
        }
        // Each byte is encoded as it arrives. end_segment's dot checks still work because both "."
        // and "%2e" are recognised.
        percent_encode_append(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
        return true;
    }

    bool opaque_path(int c) {
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c != kEof) percent_encode_append(*url_.opaque_path_, static_cast<unsigned char>(c), EncodeSet::c0_control);
        return true;
    }

    bool query(int c) {
        if (c != '#' && c != kEof) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        *url_.query_ += percent_encode(buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
        buffer_.clear();
        return c == '#' ? start_fragment() : true;
    }

    bool fragment(int c) {
        if (c != kEof) percent_encode_append(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
        return true;
    }

    std::string input_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::string buffer_;
    // Parsing flags that persist across states and '@' signs for the whole run.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    // Signed because scheme() sets it to -1 to restart at the first character.
    std::ptrdiff_t pointer_ = 0;
    std::string error_;
};

}  // namespace detail

bool Url::is_special() const {
    return find_special(scheme_) != nullptr;
}

std::string Url::host() const {
    if (!host_) return "";
    // Includes the port when one is kept, e.g. "h:8080"; default ports were dropped during
    // parsing.
    return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : "";
}

std::string Url::pathname() const {
    if (opaque_path_) return *opaque_path_;
    std::string out;
    for (const auto& segment : path_) out += "/" + segment;
    return out;
}

std::string Url::search() const {
    return query_ && !query_->empty() ? "?" + *query_ : "";
}
std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        // Credentials appear only when there is a host, and the ':' only with a non-empty
        // password.
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host();
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        out += "/.";  // keeps "//x" in the path from reading back as a host
    }
    out += pathname();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // A blob URL's path is parsed as a URL; only an http or https inner URL gives a tuple
        // origin.
        const auto inner = parse(pathname());
        return inner && (inner->scheme_ == "http" || inner->scheme_ == "https") ? inner->origin() : "null";
    }
    // Every special scheme except file, whose origin is opaque.
    if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss")
        return scheme_ + "://" + host();
    return "null";  // opaque: file URLs among them
}

namespace {

Result<Url> parse_against(std::string_view input, const Url* base) {
    // Cleaning happens here once, so Parser sees no tabs, newlines or invalid UTF-8.
    return detail::Parser(clean_input(input), base).run();
}

}  // namespace

Result<Url> parse(std::string_view input) {
    return parse_against(input, nullptr);
}
Result<Url> parse(std::string_view input, const Url& base) {
    return parse_against(input, &base);
}

Result<Url> parse(std::string_view input, std::string_view base) {
    const auto base_url = parse(base);
    // A base that fails to parse returns its own error; the input is not read.
    if (!base_url) return base_url;
    return parse(input, *base_url);
}

}  // namespace quor::url
