/*
 * Draws two 64-bit halves from one generator shared by the whole process, overwrites the version
 * and variant bits and prints the fields as hex.
 */
#include "platform/foundation/UUID.h"

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <random>

namespace vellora::platform {

std::string newUUIDString() {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    {
        // The generator changes its state with each draw, so concurrent callers must take turns.
        const std::lock_guard lock(mutex);
        high = random();
        low = random();
    }
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;    // RFC 4122 variant
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", high >> 32, (high >> 16) & 0xFFFF,
                       high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFULL);
}

}  // namespace vellora::platform
