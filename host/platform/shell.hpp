#pragma once
// The desktop shell: run loop, windows with their webviews, the private scheme and the page message channel.
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace quor::platform {

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A message a page posted to the host, with what the shell knows of its sender.
struct PageMessage {
    std::string window;
    std::string webview;
    std::string page_url;
    nlohmann::json body;
};
using MessageReply = std::function<void(bool ok, nlohmann::json payload)>;

struct ShellOptions {
    std::string app_id;
    std::string product_name;
    std::string version;
    std::string scheme;                     // the private scheme that serves the document
    std::vector<std::string> link_schemes;  // command-line arguments of these schemes become opened URLs
    bool automation = false;                // allow WebDriver to control the webview (test build only)
};

// A file the user dropped on a window: its name and its bytes, or the reason they could not be read, as the user
// reads it. Only the page makes sense of the bytes; the host never parses them.
struct DroppedFile {
    std::string name;
    Result<std::string> bytes;
};
// Larger files are refused before they are read.
inline constexpr std::size_t kMaxDroppedFileBytes = 20 * 1024 * 1024;

// What a page asks the webview for.
enum class WebPermission {
    Microphone,     // audio capture alone
    Camera,         // any capture that includes video
    ScreenCapture,  // display capture
    DeviceInfo,     // labels of the capture devices
    Other,          // geolocation, notifications, pointer lock, media keys, clipboard, storage access, …
};

// What the shell calls into. Every method runs on the main thread.
class ShellHandler {
public:
    virtual ~ShellHandler() = default;
    virtual SchemeResponse serve(std::string_view url) = 0;
    // `reply` must be called exactly once, from any thread.
    virtual void message(const PageMessage& message, MessageReply reply) = 0;
    // A new document replaced the webview's page (a load that is cancelled before this leaves the page as it was).
    virtual void page_committed(const std::string& webview) = 0;
    virtual void window_destroyed(const std::string& label) = 0;
    // A page of the origin `origin` asks for `kind`: true grants it.
    virtual bool allow_web_permission(WebPermission kind, const std::string& origin) = 0;
    // The loop is ready: create windows and run the setup hook. An error ends start-up.
    virtual Status ready() = 0;
    virtual void opened_urls(const std::vector<std::string>& urls) = 0;
    virtual void file_dropped(const std::string& window, const DroppedFile& file) = 0;
    virtual void exiting() = 0;
};

struct WindowSpec {
    app::WindowDefinition definition;
    std::string origin;                        // the only origin the webview may show, such as "appui://localhost"
    std::string url;                           // full URL of the first page, on that origin
    std::vector<std::string> startup_scripts;  // injected at document start, in order
};

class Shell : public MainThread, public Desktop {
public:
    // Runs the loop until the application ends; returns the exit status. `args` is the command line.
    virtual int run(ShellHandler& handler, const std::vector<std::string>& args) = 0;
    // Main thread only.
    virtual Status create_window(const WindowSpec& spec) = 0;
    // Whether windows can be kept out of screenshots, recordings and screen sharing on this desktop.
    virtual bool capture_exclusion() const = 0;
    // Whether the webview draws backdrop blurs in a window of this transparency (main thread, once the loop runs).
    virtual bool backdrop_blur(bool transparent) const = 0;
};

// Defined by the platform backend.
std::unique_ptr<Shell> create_shell(ShellOptions options);

}  // namespace quor::platform
