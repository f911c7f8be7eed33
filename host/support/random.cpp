/*
 * Fills buffers from getrandom, looping over short reads and retrying when interrupted, and aborts
 * the process on any other failure. The integer and hex helpers all draw through fill. hex(n)
 * returns 2n lowercase characters, high nibble first, so a byte 0xA7 becomes "a7".
 */
#include "support/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quor::random {

void fill(void* buf, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buf);
    while (size > 0) {
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fputs("failed to get random bytes\n", stderr);
            std::abort();
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint32_t u32() {
    std::uint32_t v;
    fill(&v, sizeof v);
    return v;
}

std::uint64_t u64() {
    std::uint64_t v;
    fill(&v, sizeof v);
    return v;
}

std::string hex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string raw(bytes, '\0');
    fill(raw.data(), raw.size());
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace quor::random
