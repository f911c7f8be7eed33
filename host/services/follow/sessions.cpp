/*
 * Runs at most one following session at a time. The command methods check their input, update
 * current_ under mutex_ and post tasks to a one-thread worker. That worker opens the recogniser,
 * feeds chunks and seeks in the order they were posted, and sends what it finds through emit_.
 * Each Session is shared between the callers and those tasks. Once its ended flag is set, every
 * later task for it returns early, and end posts the follower's release behind the tasks already
 * queued.
 */
#include "services/follow/sessions.hpp"

#include "services/follow/follower.hpp"
#include "services/follow/script.hpp"
#include "services/follow/texts.hpp"

namespace quor::follow {

namespace {

constexpr std::size_t kSessionMinChunk = kSampleRate / 100;     // 10 ms
constexpr std::size_t kSessionMaxChunk = kSampleRate / 4;       // 250 ms
constexpr std::size_t kSessionMaxBacklog = 10 * kSampleRate;    // queued audio beyond this ends the session

// Reads each byte pair low byte first, so bytes 0x34 0x12 give 0x1234 and 0xFF 0xFF give -1; an
// odd last byte would be dropped, which audio rules out beforehand.
std::vector<std::int16_t> session_samples(std::string_view pcm) {
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(pcm[2 * i]));
        const auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(pcm[2 * i + 1]));
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

}  // namespace

struct Sessions::Session {
    std::uint64_t id = 0;
    std::size_t words = 0;
    // Set by whichever path ends the session first; exchange on it decides which path may emit the
    // session's error event.
    std::atomic<bool> ended{false};
    std::atomic<std::size_t> backlog{0};  // samples queued for the worker
    std::unique_ptr<Follower> follower;   // the worker's alone
};

Sessions::Sessions(std::filesystem::path model_directory, Emit emit)
    : model_directory_(std::move(model_directory)), emit_(std::move(emit)) {}

Sessions::~Sessions() {
    shutdown();
}

std::shared_ptr<Sessions::Session> Sessions::current(std::uint64_t session) {
    std::lock_guard lock(mutex_);
    return current_ && current_->id == session ? current_ : nullptr;
}

// The decoder goes on the worker, behind whatever it still has queued for the session.
void Sessions::end(const std::shared_ptr<Session>& session) {
    session->ended = true;
    (void)worker_.post([session] { session->follower.reset(); });
}

void Sessions::forget(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex_);
    if (current_ == session) current_.reset();
}

void Sessions::fail_on_worker(const std::shared_ptr<Session>& session, const std::string& message) {
    forget(session);
    // Already ended by a stop, a replacement or the backlog check: that path spoke for the
    // session, so no second error event goes out.
    if (session->ended.exchange(true)) return;
    session->follower.reset();
    emit_(kErrorEvent, {{"session", session->id}, {"message", message}});
}

Result<Sessions::Started> Sessions::start(const std::vector<std::string>& words) {
    auto model = SpeechModel::find(model_directory_);
    if (!model) return fail(model.error());
    auto script = prepare_script(words, *model);
    if (!script) return fail(script.error());

    auto session = std::make_shared<Session>();
    session->words = words.size();
    std::shared_ptr<Session> earlier;
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and only grow, so a stale id from a replaced session never matches
        // current.
        session->id = ++last_id_;
        earlier = std::exchange(current_, session);
    }
    if (earlier && !earlier->ended.exchange(true)) {
        emit_(kErrorEvent, {{"session", earlier->id}, {"message", kReplaced}});
        end(earlier);
    }
    // Loading the model takes a moment: the worker does it, ahead of the session's first chunk.
    auto posted = worker_.post(
        [this, session, tokens = std::move(script->tokens), vocabulary = std::move(script->vocabulary), model = *model] {
            // Replaced or stopped before the worker got here: no decoder is opened.
            if (session->ended) return;
            auto recogniser = Recogniser::open(model, vocabulary);
            if (!recogniser) return fail_on_worker(session, recogniser.error());
            session->follower = std::make_unique<Follower>(std::move(*recogniser), tokens);
        });
    // The worker no longer takes tasks, as after shutdown: no session is left current.
    if (!posted) {
        std::lock_guard lock(mutex_);
        current_.reset();
        return fail(std::string(kNoSession));
    }
    return Started{session->id, script->known};
}

Status Sessions::audio(std::uint64_t id, std::uint64_t rate, std::string_view pcm) {
    auto session = current(id);
    if (!session || session->ended) return fail(std::string(kNoSession));
    if (rate != kSampleRate || pcm.size() % 2 != 0) return fail(std::string(kBadFormat));
    const std::size_t count = pcm.size() / 2;
    if (count < kSessionMinChunk || count > kSessionMaxChunk) return fail(std::string(kBadLength));
    // A worker this far behind can't follow the presenter any more, and a chunk dropped would leave a hole in what
    // it hears: the session ends, and the caller learns why.
    if (session->backlog.load() + count > kSessionMaxBacklog) {
        forget(session);
        end(session);
        return fail(std::string(kFellBehind));
    }
    // Counted before posting and taken off as the task begins, so backlog covers the chunks
    // waiting in the queue, not the one being decoded.
    session->backlog += count;
    (void)worker_.post([this, session, samples = session_samples(pcm)] {
        session->backlog -= samples.size();
        // Checked again on the worker because a stop may have come while the chunk waited.
        if (session->ended || !session->follower) return;
        auto moves = session->follower->feed(samples);
        if (!moves) return fail_on_worker(session, moves.error());
        for (const auto& move : *moves) {
            // Checked per move so that a stop arriving mid-batch cuts off the remaining position
            // events.
            if (session->ended) return;
            emit_(kPositionEvent, {{"session", session->id}, {"word", move.word}, {"relock", move.relock}});
        }
    });
    return {};
}

Status Sessions::seek(std::uint64_t id, std::uint64_t word) {
    auto session = current(id);
    if (!session || session->ended) return fail(std::string(kNoSession));
    // Clamped to the script's word count, so word 500 on a 120-word script seeks to 120.
    const auto target = static_cast<std::size_t>(std::min<std::uint64_t>(word, session->words));
    (void)worker_.post([session, target] {
        if (!session->ended && session->follower) session->follower->seek(target);
    });
    return {};
}

void Sessions::stop(std::uint64_t id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        // A stop for any id but the current one is ignored.
        if (!current_ || current_->id != id) return;
        session = std::exchange(current_, nullptr);
    }
    end(session);
}

void Sessions::shutdown() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = std::exchange(current_, nullptr);
    }
    if (session) end(session);
    // Called after end, so the decoder's release is posted before the worker is shut down.
    worker_.shutdown();
}

}  // namespace quor::follow
