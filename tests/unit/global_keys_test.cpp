// What the desktop's global shortcuts refuse or send before any grab or call reaches the desktop (no display needed).
#include "platform/global_keys.hpp"

#include <gtest/gtest.h>

#include "platform/gtk/portal_shortcuts.hpp"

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

// The desktop portal reads its own trigger form; a wrong one leaves the action without a key.
TEST(PortalShortcuts, PreferredTriggersInThePortalsForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Control><Alt><Shift>space", "CTRL+ALT+SHIFT+space"},
        {"<Control><Alt><Shift>equal", "CTRL+ALT+SHIFT+equal"},
        {"<Control><Alt><Shift>x", "CTRL+ALT+SHIFT+x"},
        {"<Super>F9", "LOGO+F9"},
        {"<Alt>Page_Up", "ALT+Page_Up"},
        {"<Control>X", "CTRL+x"},
        {"not a key", ""},
        {"", ""},
    };
    for (const auto& [accelerator, trigger] : cases)
        EXPECT_EQ(quor::platform::gtk::portal_trigger(accelerator), trigger) << accelerator;
}
