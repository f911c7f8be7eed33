#include "platform/gtk/renderer.hpp"

#include <gtest/gtest.h>

using quor::platform::gtk::cpu_painting_setting;
using quor::platform::gtk::GraphicsFacts;

TEST(Renderer, CpuPaintingOnlyWhereGlIsSoftwareAndTheUserHasNotChosen) {
    struct Case {
        GraphicsFacts facts;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{std::nullopt, false, false}, "1"},          // no GPU at all: Mesa would rasterise GL on the CPU
        {{std::nullopt, true, true}, "1"},            // a GPU, but software GL forced
        {{std::nullopt, true, false}, std::nullopt},  // a GPU: WebKit's default
        {{"0", false, false}, std::nullopt},          // the user's own choice stands, both ways
        {{"1", true, false}, std::nullopt},
        {{"", false, true}, std::nullopt},  // set but empty is still the user's
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpu_painting_setting(c.facts), c.expected)
            << "user " << c.facts.user_choice.value_or("(unset)") << ", render node " << c.facts.render_node
            << ", software GL " << c.facts.software_gl;
}

TEST(Renderer, BackdropBlurOnlyOnAGpuOrInAnOpaqueWindow) {
    using quor::platform::gtk::draws_backdrop_blur;
    struct Case {
        GraphicsFacts facts;
        bool translucent;
        bool expected;
    };
    const Case cases[] = {
        {{std::nullopt, true, false}, true, true},    // a GPU paints them
        {{std::nullopt, false, false}, true, false},  // CPU painting, chosen for want of a GPU
        {{std::nullopt, true, true}, true, false},    // CPU painting, chosen for software GL
        {{"0", false, false}, true, false},           // the GPU path on a software rasteriser
        {{"0", true, true}, true, false},
        {{"0", true, false}, true, true},
        {{"1", true, false}, true, false},  // the user's CPU painting, any value but "0"
        {{"", true, false}, true, false},
        {{std::nullopt, false, false}, false, true},  // an opaque window draws them whatever paints
        {{"1", true, false}, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draws_backdrop_blur(c.facts, c.translucent), c.expected)
            << "user " << c.facts.user_choice.value_or("(unset)") << ", render node " << c.facts.render_node
            << ", software GL " << c.facts.software_gl << ", translucent " << c.translucent;
}
