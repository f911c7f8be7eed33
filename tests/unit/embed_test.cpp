// The document as a build with other web-font hosts embeds it: its links name those hosts and no others.
#include <gtest/gtest.h>

#include "assets/serve.hpp"

using namespace quor;

TEST(EmbeddedDocument, FontLinksNameTheConfiguredHosts) {
    const auto page = assets::lookup(assets::embedded_assets(), "/index.html", "", {});
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes.find("href=\"https://fonts.test.example/css2?"), std::string::npos);
    EXPECT_NE(page->bytes.find("href=\"https://files.test.example\""), std::string::npos);
    EXPECT_EQ(page->bytes.find("googleapis"), std::string::npos);
    EXPECT_EQ(page->bytes.find("gstatic"), std::string::npos);
}
