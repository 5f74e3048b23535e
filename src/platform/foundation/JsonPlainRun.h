#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellora::platform::json {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t eightBytesAt(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline bool hasZeroByte(std::uint64_t word) {
    return ((word - kOnes) & ~word & kHighBits) != 0;
}

// Whether any of eight bytes of a string needs a closer look: not ASCII, a control
// character, a quote or a backslash. Exact: a plain run is never looked at twice.
inline bool needsLook(std::uint64_t word) {
    return (word & kHighBits) != 0 || ((word - kOnes * 0x20) & ~word & kHighBits) != 0 ||
           hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\'));
}

// Where a run of plain string text ends: the first byte from `at` on that is not
// printable ASCII other than a quote or a backslash (or the end). JSON strings are mostly
// such runs; the reader and the writer find them many bytes at a time.
inline std::size_t plainRunEnd(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    // Sixteen at a time: a signed compare finds control characters and non-ASCII at once.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (at + 16 <= text.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i look = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        const int mask = _mm_movemask_epi8(look);
        if (mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        at += 16;
    }
#endif
    while (at + 8 <= text.size() && !needsLook(eightBytesAt(text.data() + at))) {
        at += 8;
    }
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            break;
        }
        ++at;
    }
    return at;
}

}  // namespace vellora::platform::json
