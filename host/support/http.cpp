/*
 * Runs each HTTP GET in a separate helper process and turns its answer back into a Response.
 * Client::perform checks the request headers, starts a Fetcher, writes the request as one JSON
 * document over a socket pair and half-closes it. It then reads length-prefixed frames until a
 * finished or error frame arrives. A head frame fills status and headers, and data frames go to
 * the chunk handler, into the body, or into a capped error body. On every exit from that loop,
 * early returns included, the Fetcher's destructor kills and reaps the helper.
 */
#include "support/http.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fetch_protocol.hpp"
#include "support/json_limits.hpp"

extern char** environ;

namespace quor::http {
namespace {

constexpr const char* FETCHER_NAME = "quorprompter-fetch";
// libcurl's own text for a transfer its receiver stopped, which callers already know.
constexpr const char* ABORTED = "Failed writing received data to disk/application";
constexpr const char* STOPPED = "the download helper stopped before the transfer ended";
constexpr const char* BAD_FRAME = "the download helper sent an answer the app cannot read";
// Of a body that isn't a success only the start is kept, for an error text: the status is what callers use.
constexpr std::size_t kMaxErrorBody = 4096;

// Only 2xx counts, so a 3xx that reaches the app is handled like any other error status and its
// body is capped.
bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// One run of the download helper, connected through a socket (a send to it can't raise SIGPIPE in the app).
// Whatever way the transfer ends, the helper is stopped and reaped.
class Fetcher {
public:
    // The socket pair is created close-on-exec so other spawned processes don't inherit it. The
    // child end is duplicated onto the helper's stdin and stdout, and only those copies lose that
    // flag.
    static Result<Fetcher> start(const std::string& path) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return fail(std::string("cannot start the download helper: ") + std::strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The helper starts with an empty signal mask rather than inheriting whatever the calling
        // thread blocks.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        // posix_spawn does not search PATH, so the path must name the helper itself. The
        // environment is passed on unchanged, so environment proxy settings reach the helper.
        const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // By here the parent's copy of the child end is closed on success and failure alike, so
        // once the helper exits a read sees end of file instead of blocking. On failure the parent
        // end is closed too.
        if (error != 0) {
            ::close(fds[0]);
            return fail("cannot start the download helper " + path + ": " + std::strerror(error));
        }
        return Fetcher(pid, fds[0]);
    }

    // A moved-from Fetcher holds -1 for both fields, so its destructor neither closes nor kills
    // anything; returning through Result<Fetcher> relies on this move.
    Fetcher(Fetcher&& other) noexcept : pid_(std::exchange(other.pid_, -1)), fd_(std::exchange(other.fd_, -1)) {}
    Fetcher& operator=(Fetcher&&) = delete;
    // Kills even a helper that has already finished: until waitpid reaps it the pid cannot be
    // reused, so the signal cannot reach another process. waitpid is retried when interrupted, so
    // no zombie is left.
    ~Fetcher() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // A partial send continues from where it stopped, and a send of zero bytes or an error means
    // the helper has gone. Shutting down the write half afterwards gives the helper end of file,
    // which tells it the request is complete.
    Status send_request(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(STOPPED);
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        ::shutdown(fd_, SHUT_WR);
        return {};
    }

    // The next frame; a helper that ends without a last frame is a failure.
    Result<std::pair<fetch::Frame, std::string>> next() {
        std::array<char, fetch::kFrameHeaderSize> header;
        if (!read_exactly(header.data(), header.size())) return fail(STOPPED);
        // The first header byte is the frame type and the length field gives the payload size. The
        // length is checked against the cap before the payload is allocated, so a bad header
        // cannot make the app reserve a huge buffer.
        const std::uint32_t length = fetch::frame_length(header);
        if (length > fetch::kMaxFrameLength) return fail(BAD_FRAME);
        std::string payload(length, '\0');
        if (!read_exactly(payload.data(), payload.size())) return fail(STOPPED);
        return std::pair{static_cast<fetch::Frame>(header[0]), std::move(payload)};
    }

private:
    Fetcher(pid_t pid, int fd) : pid_(pid), fd_(fd) {}

    // Loops over short reads; a read of zero is end of file, which leaves the frame incomplete and
    // returns false.
    bool read_exactly(char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    pid_t pid_;
    int fd_;
};

// The head frame: status and header bytes (see fetch_protocol.hpp).
Status read_head(std::string_view payload, Response& response) {
    // A missing key, a wrong type or a malformed header pair makes nlohmann throw, which becomes
    // the same frame error as a parse failure. Names and values arrive as text and are turned back
    // into bytes.
    auto head = json_limits::parse(payload, json_limits::kMaxDocumentDepth);
    if (!head) return fail(BAD_FRAME);
    try {
        response.status = head->at("status").get<long>();
        // Clearing first means a later head frame replaces the headers of an earlier one instead
        // of adding to them.
        response.headers.clear();
        for (const auto& pair : head->at("headers")) {
            auto name = fetch::text_to_bytes(pair.at(0).get_ref<const std::string&>());
            auto value = fetch::text_to_bytes(pair.at(1).get_ref<const std::string&>());
            if (!name || !value) return fail(BAD_FRAME);
            response.headers.emplace_back(std::move(*name), std::move(*value));
        }
    } catch (const nlohmann::json::exception&) {
        return fail(BAD_FRAME);
    }
    return {};
}

// Header bytes are converted to text so JSON can carry them, and timeoutMs and proxy appear only
// when set.
nlohmann::json request_json(const Request& request, const ClientOptions& options) {
    nlohmann::json json{{"version", fetch::kVersion},
                        {"url", request.url},
                        {"headers", nlohmann::json::array()},
                        {"userAgent", options.user_agent},
                        {"caFile", options.ca_file}};
    for (const auto& [name, value] : request.headers)
        json["headers"].push_back({fetch::bytes_to_text(name), fetch::bytes_to_text(value)});
    if (request.timeout) json["timeoutMs"] = request.timeout->count();
    if (request.proxy) json["proxy"] = *request.proxy;
    return json;
}

}  // namespace

std::string fetcher_beside_executable() {
    // Computed once per process under the thread-safe rules for function statics. If
    // /proc/self/exe cannot be read, the bare helper name is used, which posix_spawn then resolves
    // against the working directory.
    static const std::string path = [] {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return (ec ? std::filesystem::path(FETCHER_NAME) : exe.parent_path() / FETCHER_NAME).string();
    }();
    return path;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Result<Response> Client::get(const Request& request) const {
    return perform(request, nullptr);
}

Result<Response> Client::stream(const Request& request, const ChunkHandler& on_chunk) const {
    return perform(request, &on_chunk);
}

Result<Response> Client::perform(const Request& request, const ChunkHandler* on_chunk) const {
    // Headers are checked before the helper starts, so an invalid header never costs a process.
    for (const auto& [name, value] : request.headers)
        if (auto ok = check_header(name, value); !ok) return fail(ok.error());
    auto fetcher = Fetcher::start(options_.fetcher);
    if (!fetcher) return fail(fetcher.error());
    if (auto ok = fetcher->send_request(request_json(request, options_).dump()); !ok) return fail(ok.error());

    Response response;
    for (;;) {
        auto frame = fetcher->next();
        if (!frame) return fail(frame.error());
        auto& [type, payload] = *frame;
        switch (type) {
            case fetch::Frame::Head: {
                if (auto ok = read_head(payload, response); !ok) return fail(ok.error());
                // A missing or malformed Content-Length leaves content_length empty, and the body
                // is reset with each head frame.
                const auto length = find_header(response.headers, "content-length");
                response.content_length = length ? parse_content_length(*length) : std::nullopt;
                response.body.clear();
                break;
            }
            case fetch::Frame::Data:
                // status is still 0 if data arrives before any head frame, so such data is handled
                // as an error body.
                if (on_chunk && is_success(response.status)) {
                    if (!(*on_chunk)(payload, response.content_length)) return fail(ABORTED);
                } else if (is_success(response.status)) {
                    response.body.append(payload);
                } else {
                    // Keeps only what fits under kMaxErrorBody. With 4000 bytes held and a
                    // 500-byte chunk, substr takes 96 and the body reaches 4096, so the response
                    // returns at once and the destructor kills the helper.
                    response.body.append(std::string_view(payload).substr(0, kMaxErrorBody - response.body.size()));
                    // The rest of an error body is of no use: the helper is stopped rather than read to the end.
                    if (response.body.size() == kMaxErrorBody) return response;
                }
                break;
            case fetch::Frame::Error:
                // The error payload is the helper's message text and is passed on unchanged.
                return fail(std::move(payload));
            case fetch::Frame::Finished:
                return response;
            // An unknown frame type is reported the same way as a helper that stopped.
            default:
                return fail(STOPPED);
        }
    }
}

}  // namespace quor::http
