#pragma once
// HTTP(S) GET for the updater: redirects, time limit, proxy, TLS against the system store plus an optional extra
// CA bundle, and the body read whole or streamed. Each request runs libcurl in a download helper process of its
// own (quorprompter-fetch), so none of it stays in the app's memory. Safe to use from several threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/build_settings.hpp"
#include "support/result.hpp"

namespace quor::http {

// Name/value pairs in order; names compare without regard to case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A name must be a token; a value may hold any byte but control characters (tab allowed). The failure text
// names the header but never repeats the value, which may be a credential.
Status check_header(std::string_view name, std::string_view value);

// The value of the first header named `name`, if any.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Sets `name` to `value`, replacing the value of an earlier header of that name.
void put_header(Headers& headers, std::string name, std::string value);

// Checks every pair and merges them in order with put_header: a later pair replaces an earlier one.
Result<Headers> merge_headers(const Headers& pairs);

// A Content-Length value: decimal digits with an optional leading "+"; anything else announces no size.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The standard reason phrase of a status code ("Not Found" for 404); empty for an unregistered code.
std::string_view reason_phrase(long status);

struct Request {
    std::string url{};  // http or https
    Headers headers{};  // sent as given, after check_header has passed every one
    // Over the whole request, body included; none means no limit.
    std::optional<std::chrono::milliseconds> timeout{};
    // Used for http and https; none leaves the environment's proxy settings in charge.
    std::optional<std::string> proxy{};
};

struct Response {
    long status = 0;
    Headers headers;  // the final response's, after redirects
    std::optional<std::uint64_t> content_length;
    std::string body;  // empty when a success body went to a chunk handler
};

// Receives each chunk of a 2xx body as it arrives, with the announced size; returning false aborts the transfer.
using ChunkHandler = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> content_length)>;

// The download helper installed beside the running program (found once, before any update can move it).
std::string fetcher_beside_executable();

struct ClientOptions {
    std::string user_agent{};
    // PEM bundle trusted in addition to the system store; empty: the system store only.
    std::string ca_file{build::kUpdateCaFile};
    std::string fetcher{fetcher_beside_executable()};
};

class Client {
public:
    explicit Client(ClientOptions options);

    // A status of any kind is a response; failures are the transfer's own (connection, TLS, time limit,
    // redirect limit, a broken body) and carry libcurl's message, or say the helper could not run.
    Result<Response> get(const Request& request) const;
    // The same, with the body of a 2xx response going to `on_chunk` instead of into the response.
    Result<Response> stream(const Request& request, const ChunkHandler& on_chunk) const;

private:
    Result<Response> perform(const Request& request, const ChunkHandler* on_chunk) const;

    ClientOptions options_;
};

}  // namespace quor::http
