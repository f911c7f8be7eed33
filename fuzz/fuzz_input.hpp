#pragma once
// What every target does with libFuzzer's bytes, and how a broken property is reported: by aborting, which the
// fuzzer records as a crash with the input that caused it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quor::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* property, std::string_view detail) {
    std::fprintf(stderr, "property broken: %s: %.*s\n", property, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace quor::fuzz
