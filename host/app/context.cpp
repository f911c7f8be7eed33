/*
 * Assembles the Context and checks it: the version must parse as SemVer, the assets must contain
 * /index.html, and the deep-link section must read. Any failure becomes an error Result.
 * build_context_on_thread does the same work on a thread it joins before returning.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>

#include "services/deep_link/config.hpp"
#include "support/semver.hpp"

namespace quor::app {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

}  // namespace

Result<Context> build_context() {
    Context c;
    c.config = build_config();
    if (!semver::parse(c.config.identity.version))
        return fail("invalid package version `" + c.config.identity.version + "`");
    c.assets = assets::embedded_assets();
    if (!c.assets.find("/index.html")) return fail("the embedded assets have no /index.html");
    c.capability = bridge::main_window_capability();
    const auto section = c.config.services.find("deep-link");
    // An absent deep-link section is read as an empty json value.
    auto links = deep_link::read_config(section == c.config.services.end() ? nlohmann::json() : section->second);
    if (!links) return fail("invalid deep-link configuration: " + links.error());
    c.link_schemes = links->schemes();
    return c;
}

Result<Context> build_context_on_thread() {
    struct Job {
        // Left empty if the thread never stores a result, which is reported below as "no result".
        std::optional<Result<Context>> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int err = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            static_cast<Job*>(p)->result = build_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (err != 0) return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)));
    // job lives on this stack and is read only after the join, once the thread has finished
    // writing it.
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result)
        return fail("the generated application context failed during creation: " +
                    (job.result ? job.result->error() : std::string("no result")));
    // The first dereference opens the optional and the second opens the Result, moving out the
    // Context.
    return std::move(**job.result);
}

}  // namespace quor::app
