/*
 * Exposes following sessions as the bridge's "follow" commands. start, audio, seek and stop each
 * read their arguments from the invocation and hand them to one shared Sessions object. Events
 * from Sessions go out through the bridge pointer stored at setup, held in an atomic because the
 * worker may emit concurrently. On Exit the sessions shut down before that pointer is cleared.
 */
#include <atomic>
#include <memory>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "services/follow/recogniser.hpp"
#include "services/follow/sessions.hpp"
#include "services/services.hpp"
#include "support/base64.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

Result<json> follow_start(follow::Sessions& sessions, const bridge::Invocation& inv) {
    auto words = bridge::arg<std::vector<std::string>>(inv, "words");
    if (!words) return fail(words.error());
    auto started = sessions.start(*words);
    if (!started) return fail(started.error());
    // The reply carries the new session id and the fraction of speakable words that were given a
    // pronunciation.
    return json{{"session", started->session}, {"known", started->known}};
}

Result<json> follow_audio(follow::Sessions& sessions, const bridge::Invocation& inv) {
    auto session = bridge::arg<std::uint64_t>(inv, "session");
    if (!session) return fail(session.error());
    // rate is taken as raw JSON rather than an integer, so a fractional or negative value reaches
    // sessions.audio as 0 instead of failing here.
    auto rate = bridge::arg<json>(inv, "rate");
    if (!rate) return fail(rate.error());
    auto samples = bridge::arg<std::string>(inv, "samples");
    if (!samples) return fail(samples.error());
    auto pcm = decode_base64(*samples);
    // Base64 errors get the same argument prefix as other bad arguments.
    if (!pcm) return fail(bridge::arg_error_prefix(inv, "samples") + pcm.error());
    // Any other number, a fraction among them, is simply not the one rate the decoder takes.
    const std::uint64_t hz = rate->is_number_unsigned() ? rate->get<std::uint64_t>() : 0;
    if (auto ok = sessions.audio(*session, hz, *pcm); !ok) return fail(ok.error());
    return nullptr;
}

Result<json> follow_seek(follow::Sessions& sessions, const bridge::Invocation& inv) {
    auto session = bridge::arg<std::uint64_t>(inv, "session");
    if (!session) return fail(session.error());
    auto word = bridge::arg<std::uint64_t>(inv, "word");
    if (!word) return fail(word.error());
    if (auto ok = sessions.seek(*session, *word); !ok) return fail(ok.error());
    return nullptr;
}

Result<json> follow_stop(follow::Sessions& sessions, const bridge::Invocation& inv) {
    auto session = bridge::arg<std::uint64_t>(inv, "session");
    if (!session) return fail(session.error());
    // stop gives nothing to check, so the command always replies null.
    sessions.stop(*session);
    return nullptr;
}

}  // namespace

app::Service follow(std::filesystem::path model_directory) {
    // The bridge arrives at setup; events before that (there are none: no session can start) go nowhere.
    auto bridge_slot = std::make_shared<std::atomic<bridge::Bridge*>>(nullptr);
    auto sessions = std::make_shared<follow::Sessions>(
        std::move(model_directory), [bridge_slot](std::string_view event, const json& payload) {
            // With no bridge the event is dropped, and emit's result is ignored.
            if (auto* bridge = bridge_slot->load()) (void)bridge->emit(std::string(event), bridge::EventTarget{}, payload);
        });
    bridge::CommandGroup g;
    // Each command holds its own reference to the shared Sessions, which keeps it alive as long as
    // the command group.
    g["start"] = [sessions](const bridge::Invocation& inv) { return follow_start(*sessions, inv); };
    g["audio"] = [sessions](const bridge::Invocation& inv) { return follow_audio(*sessions, inv); };
    g["seek"] = [sessions](const bridge::Invocation& inv) { return follow_seek(*sessions, inv); };
    g["stop"] = [sessions](const bridge::Invocation& inv) { return follow_stop(*sessions, inv); };
    return {
        .name = "follow",
        .setup = [bridge_slot](const json&, bridge::Bridge& bridge) -> Status {
            bridge_slot->store(&bridge);
            return {};
        },
        .on_event =
            [sessions, bridge_slot](const app::AppEvent& e) {
                // Before the bridge goes: the worker may be about to emit.
                if (e.kind != app::AppEvent::Kind::Exit) return;
                sessions->shutdown();
                bridge_slot->store(nullptr);
            },
        .commands = std::pair{std::string("follow"), std::move(g)},
    };
}

// Uses the model directory from SpeechModel::default_directory.
app::Service follow() {
    return follow(follow::SpeechModel::default_directory());
}

}  // namespace quor::services
