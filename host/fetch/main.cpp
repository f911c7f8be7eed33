// quorprompter-fetch: one HTTP(S) GET on libcurl for the app's updater, in a process of its own so that libcurl,
// its TLS libraries and the parsed certificate store stay out of the long-running app and are gone once the
// transfer is over. Request on stdin, answer as frames on stdout (support/fetch_protocol.hpp).
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/fetch_protocol.hpp"

namespace {

using quor::fetch::Frame;
using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

constexpr long MAX_REDIRECTS = 10;
constexpr const char* PROTOCOLS = "http,https";
// Once a request is on https, a redirect never takes it (or the headers it carries) to plain http.
constexpr const char* SECURE_PROTOCOLS = "https";

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool send_frame(Frame type, std::string_view payload) {
    const auto header = quor::fetch::frame_header(type, static_cast<std::uint32_t>(payload.size()));
    return write_all({header.data(), header.size()}) && write_all(payload);
}

// A body's bytes in as many frames as the bound asks; any other frame must fit in one.
bool send(Frame type, std::string_view payload) {
    if (type != Frame::Data) {
        if (payload.size() > quor::fetch::kMaxFrameLength) payload = payload.substr(0, quor::fetch::kMaxFrameLength);
        return send_frame(type, payload);
    }
    do {
        const auto piece = payload.substr(0, quor::fetch::kMaxFrameLength);
        if (!send_frame(type, piece)) return false;
        payload.remove_prefix(piece.size());
    } while (!payload.empty());
    return true;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string message(CURLcode code, std::string_view detail) {
    std::string text = curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.remove_suffix(1);
    if (!detail.empty()) text.append(": ").append(detail);
    return text;
}

struct Transfer {
    CURL* curl;
    nlohmann::json headers = nlohmann::json::array();  // of the response under way
    bool head_sent = false;
};

bool send_head(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.head_sent = true;
    const std::string head = nlohmann::json{{"status", status}, {"headers", t.headers}}.dump();
    // A head that can't go in one frame is no answer the app could use.
    return head.size() <= quor::fetch::kMaxFrameLength && send(Frame::Head, head);
}

// Interim, proxy and redirect answers each start with a status line: only the last response's head counts.
// Nothing may be thrown back through libcurl: a failure stops the transfer instead.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    try {
        if (line.starts_with("HTTP/")) {
            t.headers = nlohmann::json::array();
            t.head_sent = false;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && !trim(line).empty()) {
            t.headers.push_back({quor::fetch::bytes_to_text(line.substr(0, colon)),
                                 quor::fetch::bytes_to_text(trim(line.substr(colon + 1)))});
        }
        return line.size();
    } catch (const std::exception&) {
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    try {
        if (!t.head_sent && !send_head(t)) return 0;
        return send(Frame::Data, chunk) ? chunk.size() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https:";
    return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// libcurl reads "Name:" with nothing after it as "drop this header"; "Name;" sends it empty.
HeaderList header_list(const nlohmann::json& headers) {
    HeaderList list(nullptr, curl_slist_free_all);
    for (const auto& pair : headers) {
        const auto name = quor::fetch::text_to_bytes(pair.at(0).get_ref<const std::string&>());
        const auto value = quor::fetch::text_to_bytes(pair.at(1).get_ref<const std::string&>());
        if (!name || !value) throw std::invalid_argument("a header is not in the protocol's form");
        const std::string line = trim(*value).empty() ? *name + ";" : *name + ": " + *value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw std::bad_alloc();
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

// The transfer's own failure text, or none when it completed.
std::optional<std::string> perform(const nlohmann::json& request) {
    Easy curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return message(CURLE_FAILED_INIT, {});
    const auto headers = header_list(request.at("headers"));
    const auto url = request.at("url").get<std::string>();
    const auto user_agent = request.value("userAgent", std::string());
    const auto ca_file = request.value("caFile", std::string());
    const auto proxy = request.contains("proxy") ? std::optional(request["proxy"].get<std::string>()) : std::nullopt;

    Transfer transfer{curl.get()};
    char error_text[CURL_ERROR_SIZE] = {};
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl.get(), option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, PROTOCOLS);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    const bool secure = is_https(url);
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? SECURE_PROTOCOLS : PROTOCOLS);
    set(CURLOPT_HTTPHEADER, headers.get());
    if (!user_agent.empty()) set(CURLOPT_USERAGENT, user_agent.c_str());
    // The built-in CA directory stays in use beside this file, so the system store is still trusted.
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    // libcurl reads 0 as "no limit"; a limit of zero must still expire.
    if (request.contains("timeoutMs")) set(CURLOPT_TIMEOUT_MS, std::max<long>(1, request["timeoutMs"].get<long>()));
    if (proxy) set(CURLOPT_PROXY, proxy->c_str());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    if (code == CURLE_OK) code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return message(code, error_text);
    if (!transfer.head_sent && !send_head(transfer)) return message(CURLE_WRITE_ERROR, {});
    return std::nullopt;
}

std::string read_stdin() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main() {
    // The app may stop reading at any moment (a cancelled download): a failed write ends the transfer instead.
    std::signal(SIGPIPE, SIG_IGN);
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(read_stdin());
        if (request.at("version").get<int>() != quor::fetch::kVersion) {
            send(Frame::Error, "the download helper does not match the running app: restart the app");
            return 2;
        }
    } catch (const std::exception& e) {
        send(Frame::Error, std::string("the download helper got a malformed request: ") + e.what());
        return 2;
    }
    if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        send(Frame::Error, curl_easy_strerror(code));
        return 1;
    }
    std::optional<std::string> failure;
    try {
        failure = perform(request);
    } catch (const std::exception& e) {
        failure = std::string("the download helper got a malformed request: ") + e.what();
    }
    const bool sent = failure ? send(Frame::Error, *failure) : send(Frame::Finished, {});
    curl_global_cleanup();
    return sent && !failure ? 0 : 1;
}
