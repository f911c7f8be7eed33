/*
 * Exercises the window commands through the same bridge the page uses, against a fake desktop, and
 * tests the helpers behind them: saturating rounding, top-centre placement and resize-edge hit
 * testing. The WindowGeometry fixture registers the window command group once. Its call method
 * sends one message as the local main page would and blocks until the bridge answers, so each test
 * reads back ok, the payload and the fake window's recorded state. The fake counts changes and
 * waits, which lets tests tell a refused or unchanged request, one that must leave the window
 * untouched, from one that was applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "app/placement.hpp"
#include "bridge/bridge.hpp"
#include "fakes.hpp"
#include "window/commands.hpp"
#include "window/resize_edge.hpp"

using namespace quor;
using nlohmann::json;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class WindowGeometry : public ::testing::Test {
protected:
    // Declared before bridge because members are built in declaration order and the bridge is
    // constructed from main, desktop and pool.
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};

    // Registers the window group so the window.* commands sent by call have handlers from
    // window::commands().
    WindowGeometry() { bridge.add_group("window", window::commands()); }

    // Wraps value as the payload for the window labelled main, adds the bridge's invoke key, and
    // waits on a promise that the reply callback fulfils. The call therefore returns the same way
    // whether the bridge answers inline or from the pool; if it never answers, get blocks.
    std::pair<bool, json> call(const std::string& cmd, const json& value) {
        std::promise<std::pair<bool, json>> answer;
        const json message = {{"cmd", "window." + cmd},
                              {"invokeKey", bridge.invoke_key()},
                              {"payload", {{"label", "main"}, {"value", value}}}};
        bridge.handle({"main", "main", bridge::Origin::Local}, message, [&](bool ok, json payload) {
            answer.set_value({ok, std::move(payload)});
        });
        return answer.get_future().get();
    }
};

}  // namespace

// Every number the page can send either reaches the window as the right physical value or is refused by name,
// before any conversion to an integer.
TEST_F(WindowGeometry, SizesAndPositionsAreCheckedBeforeTheyReachTheWindow) {
    const std::string size_error = "invalid args `value` for command `set_size`: ";
    const std::string position_error = "invalid args `value` for command `set_position`: ";
    const struct {
        const char* command;
        const char* unit;
        double scale, first, second;
        const char* error;  // nullptr: accepted
        std::int64_t physical_first = 0, physical_second = 0;
    } cases[] = {
        // sizes
        {"set_size", "Logical", 1, 1e308, 300,
         "`width` is 1e+308 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Logical", 1, 500, -5, "`height` must be greater than 0"},
        {"set_size", "Logical", 1, 0, 300, "`width` must be greater than 0"},
        {"set_size", "Physical", 1, -1, 0, "`width` must be greater than 0"},
        {"set_size", "Logical", 1, kNaN, 300, "`width` must be a finite number"},
        {"set_size", "Logical", 1, 500, kInf, "`height` must be a finite number"},
        {"set_size", "Physical", 1, -kInf, 300, "`width` must be a finite number"},
        {"set_size", "Logical", 1, 40000, 300,
         "`width` is 40000 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Physical", 1, 70000, 300,
         "`width` is 70000 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Physical", 1, 2147483648.0, 300,
         "`width` is 2147483648 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Physical", 1, 4294967296.0, 300,
         "`width` is 4294967296 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Logical", 2, 20000, 300,
         "`width` is 40000 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Physical", 1, 0.2, 300, "`width` is 0 physical pixels; the display takes sizes from 1 to 32767"},
        {"set_size", "Logical", 1, 500, 320, nullptr, 500, 320},
        {"set_size", "Logical", 2, 500, 320, nullptr, 1000, 640},
        {"set_size", "Physical", 2, 1000, 640, nullptr, 1000, 640},
        {"set_size", "Logical", 1, 32767, 32767, nullptr, 32767, 32767},
        {"set_size", "Logical", 1, 10, 10, nullptr, 300, 200},  // below the minimum: the window stops there
        // positions
        {"set_position", "Logical", 1, 1e308, 0,
         "`x` is 1e+308 physical pixels; the display takes positions from -32768 to 32767"},
        {"set_position", "Logical", 1, 0, kNaN, "`y` must be a finite number"},
        {"set_position", "Physical", 1, kInf, 0, "`x` must be a finite number"},
        {"set_position", "Logical", 1, 40000, 0,
         "`x` is 40000 physical pixels; the display takes positions from -32768 to 32767"},
        {"set_position", "Physical", 1, 0, -70000,
         "`y` is -70000 physical pixels; the display takes positions from -32768 to 32767"},
        {"set_position", "Physical", 1, 4294967296.0, 0,
         "`x` is 4294967296 physical pixels; the display takes positions from -32768 to 32767"},
        {"set_position", "Logical", 2, 20000, 0,
         "`x` is 40000 physical pixels; the display takes positions from -32768 to 32767"},
        {"set_position", "Logical", 1, -5, 0, nullptr, -5, 0},
        {"set_position", "Logical", 1, 0, 0, nullptr, 0, 0},
        {"set_position", "Logical", 2, 700, 30, nullptr, 1400, 60},
        {"set_position", "Physical", 2, 1400, 60, nullptr, 1400, 60},
        {"set_position", "Logical", 1, -32768, 32767, nullptr, -32768, 32767},
    };
    // The cases show that checks run before rounding: 0.2 physical rounds to 0 and gets the range
    // message, while 0 itself is refused as not greater than 0. Logical 20000 at scale 2 is 40000
    // physical, so it is out of range, and 10 by 10 is accepted but the window stops at its
    // minimum of 300 by 200.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.unit + " " + std::to_string(c.first) + ", " +
                     std::to_string(c.second) + " at scale " + std::to_string(c.scale));
        // Each case starts from a fresh fake window at 1,1, so a request for 0,0 is a real move
        // and not unchanged geometry.
        desktop.main = {};
        desktop.main.position = {1, 1};
        desktop.main.scale = c.scale;
        const bool size = std::string(c.command) == "set_size";
        const json member =
            size ? json{{"width", c.first}, {"height", c.second}} : json{{"x", c.first}, {"y", c.second}};
        const auto [ok, payload] = call(c.command, {{c.unit, member}});
        // A refused case must name the command and the field in its message and must not touch the
        // window at all.
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(payload, json((size ? size_error : position_error) + c.error));
            EXPECT_EQ(desktop.main.changes, 0);
            continue;
        }
        // Accepted cases answer with null, and the fake shows the scaled, rounded physical value:
        // 500 by 320 logical at scale 2 becomes 1000 by 640.
        EXPECT_TRUE(ok) << payload;
        EXPECT_EQ(payload, nullptr);
        if (size) {
            EXPECT_EQ(desktop.main.inner_size().width, c.physical_first);
            EXPECT_EQ(desktop.main.inner_size().height, c.physical_second);
        } else {
            EXPECT_EQ(desktop.main.outer_position().x, c.physical_first);
            EXPECT_EQ(desktop.main.outer_position().y, c.physical_second);
        }
    }
}

// Asking for the geometry the window already has (after the minimum) answers at once without touching it.
TEST_F(WindowGeometry, UnchangedGeometryAnswersAtOnce) {
    // Starting at 300 by 200, a request for that size and one for 120 by 80, which the minimum
    // raises to the same size, are both unchanged, and so is a move to 0,0, so neither count
    // grows. A real resize to 400 wide then counts one change and one wait.
    desktop.main.size = {300, 200};
    for (const json& value :
         {json{{"Logical", {{"width", 300}, {"height", 200}}}}, json{{"Logical", {{"width", 120}, {"height", 80}}}}}) {
        EXPECT_TRUE(call("set_size", value).first);
    }
    EXPECT_TRUE(call("set_position", {{"Logical", {{"x", 0}, {"y", 0}}}}).first);
    EXPECT_EQ(desktop.main.changes, 0);
    EXPECT_EQ(desktop.main.waits, 0);
    EXPECT_TRUE(call("set_size", {{"Logical", {{"width", 400}, {"height", 200}}}}).first);
    EXPECT_EQ(desktop.main.changes, 1);
    EXPECT_EQ(desktop.main.waits, 1);
}

// round_to saturates at the target type's limits, maps NaN to 0, treats infinity as the maximum
// and rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
TEST(RoundTo, SaturatesInsteadOfOverflowing) {
    using platform::round_to;
    EXPECT_EQ(round_to<int>(1e308), std::numeric_limits<int>::max());
    EXPECT_EQ(round_to<int>(-1e308), std::numeric_limits<int>::min());
    EXPECT_EQ(round_to<int>(kNaN), 0);
    EXPECT_EQ(round_to<int>(kInf), std::numeric_limits<int>::max());
    EXPECT_EQ(round_to<int>(2.5), 3);
    EXPECT_EQ(round_to<int>(-2.5), -3);
    EXPECT_EQ(round_to<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_to<std::int16_t>(40000), 32767);
}

// The window opens at the top centre of the monitor it is on, wherever that monitor sits on the desktop.
TEST(Placement, TopCentreOfTheWindowsOwnMonitor) {
    // Expected positions are logical: the monitor's origin and size are divided by its scale, and
    // x is the monitor's left edge plus half the spare width, truncated toward zero. They fit a
    // window 425 wide: (1920 - 425) / 2 = 747.5 gives 747. At scale 2, the 3840-wide monitor at x
    // 3840 becomes 1920 wide at 1920, giving 1920 + 747.
    const struct {
        std::int64_t x, y, width, height;
        double scale;
        double expect_x, expect_y;
    } cases[] = {
        {0, 0, 1920, 1080, 1, 747, 0},
        {1920, 0, 1920, 1080, 1, 1920 + 747, 0},
        {-1280, 200, 1280, 1024, 1, -1280 + 427, 200},  // 427.5 truncated toward zero
        {3840, 0, 3840, 2160, 2, 1920 + 747, 0},        // logical units at scale 2
        {0, 1080, 2560, 1440, 2, 427, 540},
    };
    for (const auto& c : cases) {
        test::FakeWindow window;
        window.scale = c.scale;
        window.monitor = platform::Monitor{};
        window.monitor->position = {c.x, c.y};
        window.monitor->size = {c.width, c.height};
        window.monitor->scale_factor = c.scale;
        app::place_at_top_centre(window);
        EXPECT_DOUBLE_EQ(window.position.x, c.expect_x) << c.x;
        EXPECT_DOUBLE_EQ(window.position.y, c.expect_y) << c.y;
    }
    test::FakeWindow nowhere;  // on no monitor: stays where it is
    nowhere.position = {12, 34};
    app::place_at_top_centre(nowhere);
    EXPECT_EQ(nowhere.changes, 0);
}

TEST(ResizeEdge, ThinBandAlongTheSidesWithLongerCornersAndNothingInside) {
    using window::ResizeEdge;
    constexpr double w = 425, h = 270;
    const struct {
        double x, y;
        std::optional<ResizeEdge> edge;
    } cases[] = {
        {0, 0, ResizeEdge::NorthWest},
        {w - 1, h - 1, ResizeEdge::SouthEast},
        {w - 1, 0, ResizeEdge::NorthEast},
        {0, h - 1, ResizeEdge::SouthWest},
        {2, 15, ResizeEdge::NorthWest},  // a corner reaches along both sides
        {15, 2, ResizeEdge::NorthWest},
        {w - 3, h - 15, ResizeEdge::SouthEast},
        {w - 3, 135, ResizeEdge::East},
        {4.9, 135, ResizeEdge::West},
        {200, 0, ResizeEdge::North},
        {200, h - 5, ResizeEdge::South},
        {5, 135, std::nullopt},  // just inside the band: the page's
        {200, h - 5.1, std::nullopt},
        {10, 10, std::nullopt},  // inside a corner's reach but off both sides
        {200, 135, std::nullopt},
        {-1, 135, std::nullopt},
        {w, 135, std::nullopt},
        {200, h, std::nullopt},
    };
    // The cases fix the band: x below 5 is west, so 4.9 counts and 5 does not, and y from h - 5 is
    // south while h - 5.1 is not. A corner reaches at least 15 along each side but only inside the
    // band, so 2,15 is north-west and 10,10 is nothing. Points at -1, w or h lie outside and give
    // no edge.
    for (const auto& c : cases)
        EXPECT_EQ(window::resize_edge_at(c.x, c.y, w, h), c.edge) << c.x << ", " << c.y;
}

TEST_F(WindowGeometry, ThemeTakesLightDarkOrNullAndNothingElse) {
    const struct {
        json value;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"dark", nullptr},
        {"light", nullptr},
        {nullptr, nullptr},
        {"system", "unknown theme `system`, expected `light`, `dark` or null"},
        {"Dark", "unknown theme `Dark`, expected `light`, `dark` or null"},
        {1, "[json.exception.type_error.302] type must be string, but is number"},
    };
    // Collects the accepted values in order; the fake window must record exactly these, so no
    // refused value may reach it.
    std::vector<std::optional<std::string>> expected;
    for (const auto& c : cases) {
        // Only light, dark or null pass, matched case-sensitively. A number fails while being read
        // as a string, and that library error text is passed through in the payload.
        const auto [ok, payload] = call("set_theme", c.value);
        if (c.error) {
            EXPECT_FALSE(ok) << c.value;
            EXPECT_EQ(payload, json(std::string("invalid args `value` for command `set_theme`: ") + c.error));
            continue;
        }
        EXPECT_TRUE(ok) << payload;
        expected.push_back(c.value.is_null() ? std::nullopt : std::optional(c.value.get<std::string>()));
    }
    EXPECT_EQ(desktop.main.themes, expected);
}
