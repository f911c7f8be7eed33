#pragma once
#include <cstdint>
#include <string>

namespace quor::random {

// Bytes from the operating system's random source. Aborts with "failed to get random bytes" if it fails:
// nonces and ids must never fall back to something guessable.
void fill(void* buf, std::size_t size);
std::uint32_t u32();
std::uint64_t u64();
std::string hex(std::size_t bytes);

}  // namespace quor::random
