/*
 * Builds the compiled-in configuration from the build settings: the version, one default window, a
 * policy whose connect-src lists the vendor and storage hosts over https, icon paths, and the
 * deep-link and updater sections.
 */
#include "app/config.hpp"

#include "app/build_settings.hpp"

namespace quor::app {

namespace {

std::string https(std::string_view host) {
    return "https://" + std::string(host);
}

}  // namespace

Config build_config() {
    Config c;
    c.identity.version = std::string(build::kVersion);
    c.windows.push_back(WindowDefinition{});
    // The fonts come with the document, so no font host is listed.
    c.security_policy = "default-src 'self'; connect-src " + https(build::kVendorHost) + " " +
                        https(build::kStorageHost) +
                        "; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'";
    c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    // The deep-link section lists the scheme "quorprompter" under "desktop".
    c.services["deep-link"] = {{"desktop", {{"schemes", {"quorprompter"}}}}};
    c.services["updater"] = {{"endpoints", {std::string(build::kUpdateEndpoint)}},
                             {"pubkey", std::string(build::kUpdatePubkey)}};
    return c;
}

}  // namespace quor::app
