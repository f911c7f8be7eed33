#pragma once
// The build's cache settings. Defined in a file CMake renders (build_settings.cpp.in), so that builds differing only
// in these settings share every other object.
#include <string_view>

namespace quor::build {
extern const std::string_view kVendorHost;
extern const std::string_view kStorageHost;
extern const std::string_view kUpdateEndpoint;
extern const std::string_view kUpdatePubkey;
extern const std::string_view kUpdateCaFile;
extern const std::string_view kVersion;
}  // namespace quor::build
