#include "support/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace quor::http {
namespace {

constexpr long MAX_REDIRECTS = 10;
constexpr const char* PROTOCOLS = "http,https";

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// curl_global_init is not thread-safe, and requests start on several pool threads at once.
Status init_curl() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

std::string message(CURLcode code, std::string_view detail) {
    std::string text = curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.remove_suffix(1);
    if (!detail.empty()) text.append(": ").append(detail);
    return text;
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

long status_of(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// libcurl reads "Name:" with nothing after it as "drop this header"; "Name;" sends it empty.
Result<HeaderList> curl_header_list(const Headers& headers) {
    HeaderList list(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : headers) {
        const std::string line = trim(value).empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) return fail(message(CURLE_OUT_OF_MEMORY, {}));
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

// What the callbacks share. Errors thrown by a chunk handler are carried past libcurl's C frames.
struct Transfer {
    CURL* curl;
    const ChunkHandler* on_chunk;
    Response response;
    std::exception_ptr thrown;
};

// Interim, proxy and redirect answers each start with a status line: only the last response's head is kept.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    try {
        if (line.starts_with("HTTP/")) {
            t.response.headers.clear();
            t.response.body.clear();
            t.response.content_length.reset();
        } else if (trim(line).empty()) {
            const auto length = find_header(t.response.headers, "content-length");
            t.response.content_length = length ? parse_content_length(*length) : std::nullopt;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            t.response.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
        return line.size();
    } catch (...) {
        t.thrown = std::current_exception();
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    try {
        if (t.on_chunk && is_success(status_of(t.curl)))
            return (*t.on_chunk)(chunk, t.response.content_length) ? chunk.size() : 0;
        t.response.body.append(chunk);
        return chunk.size();
    } catch (...) {
        t.thrown = std::current_exception();
        return 0;
    }
}

CURLcode configure(CURL* curl, const Request& request, const ClientOptions& options, curl_slist* headers,
                   Transfer& transfer, char* error_text) {
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    // No alarm signals: requests run on many threads.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, PROTOCOLS);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    set(CURLOPT_REDIR_PROTOCOLS_STR, PROTOCOLS);
    set(CURLOPT_HTTPHEADER, headers);
    if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
    // The built-in CA directory stays in use beside this file, so the system store is still trusted.
    if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
    // libcurl reads 0 as "no limit"; a limit of zero must still expire.
    if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout->count())));
    if (request.proxy) set(CURLOPT_PROXY, request.proxy->c_str());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    return code;
}

}  // namespace

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Result<Response> Client::get(const Request& request) const {
    return perform(request, nullptr);
}

Result<Response> Client::stream(const Request& request, const ChunkHandler& on_chunk) const {
    return perform(request, &on_chunk);
}

Result<Response> Client::perform(const Request& request, const ChunkHandler* on_chunk) const {
    for (const auto& [name, value] : request.headers)
        if (auto ok = check_header(name, value); !ok) return fail(ok.error());
    if (auto ok = init_curl(); !ok) return fail(ok.error());
    auto headers = curl_header_list(request.headers);
    if (!headers) return fail(headers.error());
    Easy curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(message(CURLE_FAILED_INIT, {}));

    Transfer transfer{curl.get(), on_chunk, {}, {}};
    char error_text[CURL_ERROR_SIZE] = {};
    CURLcode code = configure(curl.get(), request, options_, headers->get(), transfer, error_text);
    if (code == CURLE_OK) code = curl_easy_perform(curl.get());
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (code != CURLE_OK) return fail(message(code, error_text));
    transfer.response.status = status_of(curl.get());
    return std::move(transfer.response);
}

}  // namespace quor::http
