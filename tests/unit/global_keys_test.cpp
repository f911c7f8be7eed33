// What the desktop's global shortcuts refuse before any grab reaches the X server (no display needed).
#include "platform/global_keys.hpp"

#include <gtest/gtest.h>

TEST(GlobalKeys, OnlyCombinationsWithACommandModifierAreGrabbed) {
    const auto keys = quor::platform::create_global_keys();
    // A bare key, or one with Shift alone, would be taken from every program on the desktop.
    for (const char* accelerator : {"space", "x", "<Shift>a", "F5", "not a key", ""}) {
        bool pressed = false;
        EXPECT_EQ(keys->grab(accelerator, [&pressed] { pressed = true; }), quor::platform::GlobalKeys::Grab::Invalid)
            << accelerator;
        EXPECT_FALSE(pressed);
    }
}
