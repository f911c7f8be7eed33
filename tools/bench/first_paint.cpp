// Starts a program and reports when its window is mapped and when it first shows content, read from the screen's
// pixels on the X server: the same test for every contender. Prints one JSON line, then stays until the program
// ends (or is ended), so its processes can be measured after load.
//   quor-bench-first-paint [--min-colours N] [--timeout-ms T] -- program [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Windows come and go while we look; a vanished one is simply skipped.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

std::set<Window> top_levels(Display* dpy) {
    Window root_ret, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::set<Window> out;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &count)) {
        out.insert(children, children + count);
        XFree(children);
    }
    return out;
}

// A new mapped window big enough to be the contender's (toolkits also make tiny helper windows).
Window find_new_window(Display* dpy, const std::set<Window>& before, XWindowAttributes& attrs) {
    for (Window w : top_levels(dpy)) {
        if (before.contains(w)) continue;
        if (!XGetWindowAttributes(dpy, w, &attrs)) continue;
        if (attrs.map_state == IsViewable && attrs.c_class == InputOutput && attrs.width >= 100 && attrs.height >= 100)
            return w;
    }
    return 0;
}

// Distinct colours on screen where the window is, stopping at `enough`. A blank fill has one or two; text,
// icons and gradients many.
int screen_colours(Display* dpy, const XWindowAttributes& attrs, int enough) {
    const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
    const int x0 = std::max(0, attrs.x), y0 = std::max(0, attrs.y);
    const int w = std::min(screen_w, attrs.x + attrs.width) - x0, h = std::min(screen_h, attrs.y + attrs.height) - y0;
    if (w <= 0 || h <= 0) return 0;
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::unordered_set<unsigned long> seen;
    for (int y = 0; y < h && static_cast<int>(seen.size()) < enough; ++y)
        for (int x = 0; x < w; ++x) seen.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return static_cast<int>(seen.size());
}

}  // namespace

int main(int argc, char** argv) {
    int min_colours = 16;
    double timeout_ms = 30000;
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--min-colours") && i + 1 < argc) {
            min_colours = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--timeout-ms") && i + 1 < argc) {
            timeout_ms = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: %s [--min-colours N] [--timeout-ms T] -- program [args...]\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const auto before = top_levels(dpy);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, so the caller can end all of its processes
        execvp(argv[i], argv + i);
        std::perror(argv[i]);
        _exit(127);
    }
    double mapped_ms = -1, painted_ms = -1;
    int colours = 0;
    XWindowAttributes attrs{};
    Window window = 0;
    while (painted_ms < 0 && ms_since(start) < timeout_ms) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        if (!window) {
            window = find_new_window(dpy, before, attrs);
            if (window) mapped_ms = ms_since(start);
        } else if (XGetWindowAttributes(dpy, window, &attrs)) {
            const double at = ms_since(start);  // the time the pixels were read
            colours = screen_colours(dpy, attrs, min_colours);
            if (colours >= min_colours) painted_ms = at;
        } else {
            window = 0;  // replaced by another window
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (painted_ms < 0) {
        std::printf("{\"pid\":%d,\"error\":\"no painted window after %.0f ms (mapped at %.0f ms, %d colours)\"}\n", pid,
                    ms_since(start), mapped_ms, colours);
        std::fflush(stdout);
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    std::printf("{\"pid\":%d,\"window\":%lu,\"mappedMs\":%.1f,\"paintedMs\":%.1f,\"colours\":%d}\n", pid, window,
                mapped_ms, painted_ms, colours);
    std::fflush(stdout);
    XCloseDisplay(dpy);
    int status = 0;
    waitpid(pid, &status, 0);
    return 0;
}
