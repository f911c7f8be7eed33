/*
 * Checks the permissions service from two sides: its bridge commands, and the rule that decides
 * the webview's own permission requests.
 */
#include <gtest/gtest.h>

#include <future>

#include "bridge/bridge.hpp"
#include "fakes.hpp"
#include "services/permissions/web_requests.hpp"
#include "services/services.hpp"

using namespace quor;
using nlohmann::json;

// Linux has no per-application gate: every check is granted and every request settles at once with null.
TEST(PermissionService, TwelveCommandsAnswerAtOnce) {
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    // The service's command group is added to the bridge under the name the service supplies, so
    // that permissions.* commands can be dispatched.
    auto service = services::permissions();
    ASSERT_TRUE(service.commands);
    bridge.add_group(service.commands->first, service.commands->second);
    int commands = 0;
    for (const char* resource :
         {"microphone", "camera", "accessibility", "screen_recording", "input_monitoring", "full_disk_access"}) {
        // Each of the six resources has a check_ and a request_ command, 6 × 2 = 12. Check answers
        // true and request answers null.
        for (const auto& [verb, expected] : {std::pair{"check_", json(true)}, std::pair{"request_", json(nullptr)}}) {
            const std::string cmd = std::string("permissions.") + verb + resource;
            // The reply callback fills a promise. Waiting on its future holds the loop until this
            // command has answered, whether the bridge replies inline or later.
            std::promise<std::pair<bool, json>> answer;
            bridge.handle({"main", "main", bridge::Origin::Local},
                          {{"cmd", cmd}, {"invokeKey", bridge.invoke_key()}, {"payload", json::object()}},
                          [&](bool ok, json payload) {
                              answer.set_value({ok, std::move(payload)});
                          });
            const auto [ok, payload] = answer.get_future().get();
            EXPECT_TRUE(ok) << cmd;
            EXPECT_EQ(payload, expected) << cmd;
            ++commands;
        }
    }
    EXPECT_EQ(commands, 12);
    // Matching the registered count as well proves the group holds these twelve commands and no
    // others.
    EXPECT_EQ(service.commands->second.size(), 12u);
}

// The webview's own requests: the microphone and its device names for our document, nothing else for anyone.
TEST(PermissionService, WebRequestsAllowOnlyTheDocumentsMicrophone) {
    using services::WebPermission;
    // Only this exact origin is allowed. A longer host that begins with it, or an empty origin, is
    // refused.
    const std::string_view doc = "appui://localhost";
    const struct {
        WebPermission kind;
        std::string_view origin;
        bool allowed;
    } cases[] = {
        {WebPermission::Microphone, doc, true},
        {WebPermission::DeviceInfo, doc, true},
        {WebPermission::Camera, doc, false},
        {WebPermission::ScreenCapture, doc, false},
        {WebPermission::Other, doc, false},
        {WebPermission::Microphone, "https://example.org", false},
        {WebPermission::DeviceInfo, "https://example.org", false},
        {WebPermission::Microphone, "appui://localhost.example.org", false},
        {WebPermission::Microphone, "", false},
    };
    // The kind is printed as its integer so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(services::allow_web_permission(c.kind, c.origin, doc), c.allowed)
            << static_cast<int>(c.kind) << " " << c.origin;
}
