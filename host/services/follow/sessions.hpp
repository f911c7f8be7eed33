#pragma once
// The following sessions: at most one at a time, its decoder on one worker thread that takes the audio chunks in
// order. Commands only check and queue, so they answer at once; what the worker finds goes out as events.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/task_pool.hpp"

namespace quor::follow {

inline constexpr std::string_view kPositionEvent = "follow://position";
inline constexpr std::string_view kErrorEvent = "follow://error";

class Sessions {
public:
    // Called on the worker or a command's thread: it must hand the event on without waiting for the main thread.
    using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

    Sessions(std::filesystem::path model_directory, Emit emit);
    ~Sessions();
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    struct Started {
        std::uint64_t session;
        double known;
    };
    // Ends any earlier session (which hears kReplaced) before the new one starts.
    Result<Started> start(const std::vector<std::string>& words);
    // `pcm`: little-endian signed 16-bit mono samples.
    Status audio(std::uint64_t session, std::uint64_t rate, std::string_view pcm);
    Status seek(std::uint64_t session, std::uint64_t word);
    void stop(std::uint64_t session);
    // Ends the session and waits for the worker: nothing is emitted afterwards.
    void shutdown();

private:
    struct Session;
    std::shared_ptr<Session> current(std::uint64_t session);
    void end(const std::shared_ptr<Session>& session);
    // No longer the current session, if it still was.
    void forget(const std::shared_ptr<Session>& session);
    void fail_on_worker(const std::shared_ptr<Session>& session, const std::string& message);

    std::filesystem::path model_directory_;
    Emit emit_;
    std::mutex mutex_;
    std::shared_ptr<Session> current_;
    std::uint64_t last_id_ = 0;
    TaskPool worker_{1};
};

}  // namespace quor::follow
