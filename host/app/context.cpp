#include "app/context.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>

namespace quor::app {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

bool looks_like_version(const std::string& v) {
    int dots = 0;
    bool digit = false;
    for (char c : v) {
        if (c == '.') {
            if (!digit) return false;
            ++dots;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return dots == 2 && digit && (c == '-' || c == '+');
        }
    }
    return dots == 2 && digit;
}

}  // namespace

Result<Context> build_context() {
    Context c;
    c.config = build_config();
    if (!looks_like_version(c.config.identity.version))
        return fail("invalid package version `" + c.config.identity.version + "`");
    c.assets = assets::embedded_assets();
    if (!c.assets.find("/index.html")) return fail("the embedded assets have no /index.html");
    c.capability = bridge::main_window_capability();
    return c;
}

Result<Context> build_context_on_thread() {
    struct Job {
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
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result)
        return fail("the generated application context failed during creation: " +
                    (job.result ? job.result->error() : std::string("no result")));
    return std::move(**job.result);
}

}  // namespace quor::app
