/*
 * Runs the page's calls to host commands and carries host scripts back to the page. handle checks
 * the invoke key, then either answers a batch at once, letting each call in it reply through its
 * own callbacks, or passes the single call on. call checks the capability for dotted names and
 * posts dispatch to the main thread or the task pool. dispatch finds the handler and makes sure
 * only its first answer is delivered. Scripts are merged per webview under scripts_mutex_, and
 * page_generations_ lets answers meant for an unloaded document be dropped.
 */
#include "bridge/bridge.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "bridge/args.hpp"
#include "support/random.hpp"

namespace quor::bridge {

Bridge::Bridge(Capability capability, platform::MainThread& main, platform::Desktop& desktop, TaskPool& pool)
    : invoke_key_(random::hex(16)), capability_(std::move(capability)), main_(main), desktop_(desktop), pool_(pool) {}

void Bridge::add_group(std::string name, CommandGroup group, Runs where) {
    // A group added again replaces its commands, but once marked as main-thread it stays so,
    // because nothing removes the name.
    if (where == Runs::main_thread) main_thread_groups_.insert(name);
    groups_[std::move(name)] = std::move(group);
}

namespace {

template <class Json>
std::string script_for(std::uint32_t callback, const Json& data) {
    // JSON text is a valid script expression; replacing bad UTF-8 keeps a stray byte from breaking the page.
    return "window.__HOST_INTERNALS__.runCallback(" + std::to_string(callback) + ", " +
           data.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

}  // namespace

std::string callback_script(std::uint32_t callback, const nlohmann::json& data) {
    return script_for(callback, data);
}

std::string callback_script(std::uint32_t callback, const nlohmann::ordered_json& data) {
    return script_for(callback, data);
}

bool Bridge::has_invoke_key(const nlohmann::json& message) const {
    // find is only called on an object. A non-object message, a missing or non-string key, or a
    // different value all fail.
    const auto key = message.is_object() ? message.find("invokeKey") : message.end();
    return message.is_object() && key != message.end() && key->is_string() && key->get<std::string>() == invoke_key_;
}

void Bridge::handle(const Caller& caller, const nlohmann::json& message, Reply reply) {
    // Every message needs the key, and so does each call inside a batch.
    if (!has_invoke_key(message)) return reply(false, "invalid invoke key");
    if (const auto batch = message.find("batch"); batch != message.end()) {
        if (!batch->is_array()) return reply(false, "invalid call: `batch` must be an array of calls");
        handle_batch(caller, *batch);
        // The batch itself is acknowledged at once with null, and its calls answer later through
        // their own callbacks.
        return reply(true, nullptr);
    }
    call(caller, message, std::move(reply));
}

// Calls the page sent together in one message. Each is answered on its own, through its callback or its error
// callback, as soon as it is done: a slow command never holds back the answers of the others.
void Bridge::handle_batch(const Caller& caller, const nlohmann::json& calls) {
    // Taken once before any call runs, so post_script drops answers reaching a webview that has
    // loaded another document since.
    const auto generation = page_generation(caller.webview);
    const auto callback_id = [](const nlohmann::json& call, const char* name) -> std::optional<std::uint32_t> {
        const auto id = call.find(name);
        if (id == call.end()) return {};
        auto value = json_integer<std::uint32_t>(*id);
        // An id that is not an integer, or lies outside 0 to 2^32-1, counts as absent.
        return value ? std::optional(*value) : std::nullopt;
    };
    for (const auto& message : calls) {
        // A call that can't be answered, or that lacks the key, is not run.
        if (!has_invoke_key(message)) continue;
        const auto callback = callback_id(message, "callback"), error = callback_id(message, "error");
        // Without both ids there is nowhere to send the answer, so the call is skipped without a
        // reply.
        if (!callback || !error) continue;
        call(caller, message, [this, webview = caller.webview, callback = *callback, error = *error, generation](
                                  bool ok, nlohmann::json payload) {
            post_script(webview, callback_script(ok ? callback : error, payload), generation);
        });
    }
}

void Bridge::call(const Caller& caller, const nlohmann::json& message, Reply reply) {
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return reply(false, "invalid call: missing command name");
    std::string name = cmd->get<std::string>();

    // Only dotted names go through the capability check. An undotted name is later answered "not
    // found" by dispatch.
    if (name.find('.') != std::string::npos && !capability_.allows(name, caller))
        return reply(false, "Command " + name + " not allowed by ACL");

    const auto payload = message.find("payload");
    // Shared so the reply stays reachable here after the task holding a copy has been moved into
    // the queue, and can still be called if posting fails.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    // A call without a payload runs with an empty object, so its required arguments fail as
    // missing keys.
    auto task = [this, caller, name, args = payload == message.end() ? nlohmann::json::object() : *payload,
                 shared_reply] { dispatch(caller, name, args, shared_reply); };
    const auto dot = name.find('.');
    // Only the part before the first dot picks the thread: "win.a.b" runs on the main thread when
    // "win" was added with Runs::main_thread.
    const bool on_main =
        dot != std::string::npos && main_thread_groups_.contains(std::string_view(name).substr(0, dot));
    // If the chosen queue refuses the task, the caller gets the shutdown failure at once.
    if (!(on_main ? main_.post(std::move(task)) : pool_.post(std::move(task))))
        (*shared_reply)(false, "the application is shutting down");
}

void Bridge::dispatch(const Caller& caller, const std::string& name, const nlohmann::json& args,
                      const std::shared_ptr<Reply>& reply) {
    const auto answer = [&](Result<nlohmann::json> result) {
        if (result)
            (*reply)(true, std::move(*result));
        else
            (*reply)(false, std::move(result.error()));
    };
    const auto dot = name.find('.');
    // An undotted name never matches a group.
    const auto group = dot == std::string::npos ? groups_.end() : groups_.find(std::string_view(name).substr(0, dot));
    if (group == groups_.end()) return answer(fail("Command " + name + " not found"));
    // Everything after the first dot is the command name, later dots included.
    const std::string_view command = std::string_view(name).substr(dot + 1);
    const auto handler = group->second.find(command);
    if (handler == group->second.end()) return answer(fail("Command " + name + " not found"));
    // Exactly one answer, also when a command that deferred its answer then throws.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Answers after the first are dropped. A deferred reply called twice, or a throw after a
    // deferred answer, still reaches the page only once.
    const Reply once = [reply, answered](bool ok, nlohmann::json payload) {
        if (!answered->exchange(true)) (*reply)(ok, std::move(payload));
    };
    bool deferred = false;
    // A handler that calls defer takes over answering. Its returned Result is then ignored, and
    // the page hears only what it passes to that Reply.
    auto defer = [&deferred, &once]() -> Reply {
        deferred = true;
        return once;
    };
    try {
        auto result = handler->second(Invocation{caller, name, command, args, *this, defer});
        if (!deferred) result ? once(true, std::move(*result)) : once(false, std::move(result.error()));
    } catch (const std::exception& e) {
        // A thrown std::exception becomes a failure carrying its message, unless an answer has
        // already gone out.
        once(false, e.what());
    }
}

void Bridge::run_callback(const std::string& webview, std::uint32_t callback, const nlohmann::json& data) {
    post_script(webview, callback_script(callback, data));
}

void Bridge::run_callback(const std::string& webview, std::uint32_t callback, const nlohmann::ordered_json& data) {
    post_script(webview, callback_script(callback, data));
}

// Scripts for one webview queued before the main loop gets to them go to the page as one evaluation, in the order
// they were queued: a burst of events or channel messages costs one round to the web process, not one each.
void Bridge::post_script(const std::string& webview, std::string script, std::optional<std::uint64_t> page) {
    {
        std::lock_guard lock(scripts_mutex_);
        // A generation taken before the latest unload drops the script. Without page, scripts
        // always queue. Indexing starts an unseen webview at 0.
        if (page && *page != page_generations_[webview]) return;
        // Scripts are concatenated, and only the first script for a webview since the last flush
        // posts a flush task.
        auto [batch, first] = pending_scripts_.try_emplace(webview);
        batch->second += script;
        if (!first) return;  // the evaluation already queued takes this script too
    }
    // Posted outside the lock. The flush may run after more scripts have joined the batch, and it
    // takes them along.
    main_.post([this, webview] { flush_scripts(webview); });
}

void Bridge::flush_scripts(const std::string& webview) {
    std::string script;
    {
        std::lock_guard lock(scripts_mutex_);
        // Extracting empties the slot under the lock, so the next post_script posts a new flush. A
        // flush whose batch was already taken, or dropped by an unload, finds nothing.
        auto batch = pending_scripts_.extract(webview);
        if (batch.empty()) return;
        script = std::move(batch.mapped());
    }
    // Evaluated outside the lock. If no window has this label any more, the batch is dropped.
    if (auto* window = desktop_.window(webview)) window->evaluate_script(script);
}

Status Bridge::emit(const std::string& event, const EventTarget& target, const nlohmann::json& payload) {
    // An invalid event name is returned as the failure, and nothing is delivered.
    if (auto ok = check_event_name(event); !ok) return ok;
    // Each delivery becomes its own callback script, which post_script merges per webview.
    for (const auto& d : events_.deliveries(event, target, payload)) run_callback(d.webview, d.handler, d.event);
    return {};
}

std::uint64_t Bridge::page_generation(const std::string& webview) {
    std::lock_guard lock(scripts_mutex_);
    // Indexing starts an unseen webview at 0, the same value post_script compares against.
    return page_generations_[webview];
}

void Bridge::page_unloaded(const std::string& webview) {
    events_.forget_webview(webview);
    std::lock_guard lock(scripts_mutex_);
    // Raising the generation drops answers from batches started before this unload. Erasing the
    // pending batch discards scripts not yet evaluated, so a flush already posted finds nothing.
    ++page_generations_[webview];
    pending_scripts_.erase(webview);
}

}  // namespace quor::bridge
