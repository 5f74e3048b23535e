/*
 * Turns JSON text into a Json value and back, giving up as soon as something is doubtful. Reading
 * is a recursive descent with one moving position: a step either leaves the position past what it
 * consumed or returns false, and the first false ends the whole read with nothing. Writing walks a
 * value recursively and appends to the caller's string, which is cut back to its old length on
 * failure. Both directions share plainRunEnd, which finds the stretch of string text that can be
 * copied as it stands.
 */
#include "platform/foundation/JsonFastPath.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/Utf8.h"

namespace vellora::platform {
namespace {

// Multiplying kOnes by a byte value repeats that byte in all eight places; kHighBits picks the top
// bit of each.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Copying through memcpy allows any alignment. The machine's byte order does not matter, since the
// tests below only ask whether some byte matches, not which.
std::uint64_t eightBytesAt(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Subtracting one sets the top bit of a zero byte, and `~word` drops bytes that had it set
// already. A borrow can also mark the byte above a zero one, so the answer holds for the word as a
// whole, not for a position.
bool hasZeroByte(std::uint64_t word) {
    return ((word - kOnes) & ~word & kHighBits) != 0;
}

// Whether any of eight bytes of a string needs a closer look: not ASCII, a control
// character, a quote or a backslash. Exact: a plain run is never looked at twice.
bool needsLook(std::uint64_t word) {
    // A byte below 0x20 borrows when 0x20 is taken from it, so a newline (0x0A) becomes 0xEA with
    // the top bit set. The XOR turns just the sought character into a zero byte.
    return (word & kHighBits) != 0 || ((word - kOnes * 0x20) & ~word & kHighBits) != 0 ||
           hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\'));
}

// The index of the first byte from `at` on that is not plain string text (or the end).
std::size_t plainRunEnd(std::string_view text, std::size_t at) {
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
            // Bit i of the mask stands for byte i, so the lowest set bit is the first byte to stop
            // at: a mask of 0b1000 gives `at + 3`. The count is undefined for zero, hence the test
            // above.
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        at += 16;
    }
#endif
    // A word that needs a look is left where it is; the byte loop below then finds the exact
    // place, and also handles a tail shorter than eight bytes.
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

// Must not be given a surrogate half, which would come out as invalid UTF-8; readEscape sorts
// those out first. U+00E9 takes two bytes, 0xC0 | 0x03 and 0x80 | 0x29, giving C3 A9.
void appendUtf8(std::uint32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// One pass over one text. `at_` never goes beyond the end of the text, which the unsigned
// subtraction in readUnit and the substr in readWord count on.
class Reader {
  public:
    Reader(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // The top value is at depth 0, so a maxDepth of 0 still admits a lone number or string but no
    // array or object. Anything but white space after the value, as in `1 2`, refuses the text.
    std::optional<Json> readWhole() {
        Json value;
        skipSpace();
        if (!readValue(value, 0)) {
            return std::nullopt;
        }
        skipSpace();
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) {
            ++at_;
        }
    }

    // `out` may hold a half-built value after a false return; readWhole then drops all of it, so
    // no step has to clean up.
    bool readValue(Json& out, std::size_t depth) {
        if (atEnd()) {
            return false;
        }
        switch (peek()) {
            case '{':
                return readObject(out, depth + 1);
            case '[':
                return readArray(out, depth + 1);
            case '"': {
                std::string text;
                if (!readString(text)) {
                    return false;
                }
                out = std::move(text);
                return true;
            }
            case 't':
                out = true;
                return readWord("true");
            case 'f':
                out = false;
                return readWord("false");
            case 'n':
                out = nullptr;
                return readWord("null");
            default:
                // Also the way out for stray characters: readNumber finds no digit and returns
                // false, so the `]` in `[1,]` or a leading byte order mark ends here.
                return readNumber(out);
        }
    }

    // substr shortens at the end of the text, so a cut-off `tru` compares unequal. What follows
    // the word is not checked here: the `x` of `truex` is refused by the caller that next looks
    // for a comma, a bracket or the end.
    bool readWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Entered with the position at the bracket and `depth` counting this array, so a maxDepth of 1
    // takes `[1]` and refuses `[[1]]`. The check also bounds the recursion between readValue,
    // readArray and readObject.
    bool readArray(Json& out, std::size_t depth) {
        if (depth > maxDepth_) {
            return false;
        }
        ++at_;
        out = Json::array();
        auto& array = out.get_ref<Json::array_t&>();
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++at_;
            return true;
        }
        while (true) {
            // The element is read in place. The reference from back() stays valid since nothing is
            // added to this array until its element is complete.
            array.emplace_back();
            if (!readValue(array.back(), depth)) {
                return false;
            }
            skipSpace();
            if (atEnd()) {
                return false;
            }
            const char next = text_[at_++];
            if (next == ']') {
                return true;
            }
            if (next != ',') {
                return false;
            }
            skipSpace();
        }
    }

    bool readObject(Json& out, std::size_t depth) {
        if (depth > maxDepth_) {
            return false;
        }
        ++at_;
        out = Json::object();
        auto& object = out.get_ref<Json::object_t&>();
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++at_;
            return true;
        }
        while (true) {
            std::string key;
            // After a comma this asks for another name, so `{"a":1,}` is refused.
            if (atEnd() || peek() != '"' || !readString(key)) {
                return false;
            }
            skipSpace();
            if (atEnd() || peek() != ':') {
                return false;
            }
            ++at_;
            skipSpace();
            // A repeated key keeps its last value, as in the library.
            if (!readValue(object[std::move(key)], depth)) {
                return false;
            }
            skipSpace();
            if (atEnd()) {
                return false;
            }
            const char next = text_[at_++];
            if (next == '}') {
                return true;
            }
            if (next != ',') {
                return false;
            }
            skipSpace();
        }
    }

    // Appends the decoded string to `out`, alternating between plain runs copied whole and single
    // escapes or multi-byte characters. The closing quote is consumed.
    bool readString(std::string& out) {
        ++at_;  // the opening quote
        while (true) {
            const std::size_t start = at_;
            at_ = plainRunEnd(text_, at_);
            out.append(text_.data() + start, at_ - start);
            if (atEnd()) {
                return false;
            }
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                if (!readEscape(out)) {
                    return false;
                }
                continue;
            }
            if (c < 0x20) {
                return false;
            }
            // The byte is 0x80 or more here, as plainRunEnd stops for nothing else that is left. A
            // zero length means a malformed sequence.
            const std::size_t length = validUtf8SequenceLength(text_, at_);
            if (length == 0) {
                return false;
            }
            out.append(text_.data() + at_, length);
            at_ += length;
        }
    }

    // The code unit of the four hex digits at the current place, or -1.
    long readUnit() {
        // Must come before the loop, which indexes four bytes without a check of its own.
        if (text_.size() - at_ < 4) {
            return -1;
        }
        long unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(text_[at_ + i]);
            if (digit < 0) {
                return -1;
            }
            unit = unit * 16 + digit;
        }
        at_ += 4;
        return unit;
    }

    bool readEscape(std::string& out) {
        ++at_;  // the backslash
        if (atEnd()) {
            return false;
        }
        const char c = text_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        const long unit = readUnit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        }
        if (unit < 0xD800 || unit > 0xDBFF) {
            appendUtf8(static_cast<std::uint32_t>(unit), out);
            return true;
        }
        // Half of a pair: only with its other half.
        if (!readWord("\\u")) {
            return false;
        }
        const long low = readUnit();
        if (low < 0xDC00 || low > 0xDFFF) {
            return false;
        }
        appendUtf8(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(low) - 0xDC00),
                   out);
        return true;
    }

    bool skipDigits() {
        const std::size_t start = at_;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    bool readNumber(Json& out) {
        const std::size_t start = at_;
        const bool negative = peek() == '-';
        if (negative) {
            ++at_;
        }
        if (atEnd()) {
            return false;
        }
        // A zero ends the whole part. In `01` the number read is 0, and the `1` left over makes
        // the caller refuse the text.
        if (peek() == '0') {
            ++at_;
        } else if (!skipDigits()) {
            return false;
        }
        bool integer = true;
        if (!atEnd() && peek() == '.') {
            integer = false;
            ++at_;
            if (!skipDigits()) {
                return false;
            }
        }
        // An exponent makes the number a double even when its value is whole: `1e2` becomes 100.0,
        // not the integer 100.
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++at_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                ++at_;
            }
            if (!skipDigits()) {
                return false;
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // Whole numbers that fit stay whole, signed when negative; others are doubles.
        if (integer && negative) {
            std::int64_t value = 0;
            const auto read = std::from_chars(first, last, value);
            if (read.ec == std::errc() && read.ptr == last) {
                out = value;
                return true;
            }
        } else if (integer) {
            // 18446744073709551615 is the largest that fits; one more fails here and goes on to
            // the double below.
            std::uint64_t value = 0;
            const auto read = std::from_chars(first, last, value);
            if (read.ec == std::errc() && read.ptr == last) {
                out = value;
                return true;
            }
        }
        double value = 0;
        const auto read = std::from_chars(first, last, value);
        if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) {
            return false;  // out of range either way: the library's answer decides
        }
        out = value;
        return true;
    }

    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t at_ = 0;
};

// A string's JSON text as the library writes it (only quotes, backslashes and control
// characters escaped); false when it is not valid UTF-8.
bool appendString(std::string_view text, std::string& out) {
    // On failure `out` keeps the part already written; appendCompact removes it.
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (true) {
        const std::size_t start = at;
        at = plainRunEnd(text, at);
        out.append(text.data() + start, at - start);
        if (at == text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = validUtf8SequenceLength(text, at);
            if (length == 0) {
                return false;
            }
            out.append(text.data() + at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out += '"';
    return true;
}

template <typename Integer>
void appendInteger(Integer value, std::string& out) {
    // The longest results have 20 characters, such as -9223372036854775808, so to_chars cannot run
    // out of room. It writes no terminating zero, hence the end taken from `written.ptr`.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

// Recurses through arrays and objects and passes the first false straight up, leaving partial text
// in `out`.
bool appendValue(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            appendInteger(value.get<std::int64_t>(), out);
            return true;
        case Json::value_t::number_unsigned:
            appendInteger(value.get<std::uint64_t>(), out);
            return true;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // Infinity and NaN have no JSON form; the library writes them as null, and that is
            // left to it.
            if (!std::isfinite(number)) {
                return false;
            }
            // The library's own shortest round-trip form, with ".0" on whole numbers.
            char buffer[64];
            const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            return true;
        }
        case Json::value_t::string:
            return appendString(value.get_ref<const std::string&>(), out);
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                if (!appendValue(element, out)) {
                    return false;
                }
            }
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            // Keys come in the order the object holds them, which is sorted for Json's map type,
            // so the order in a text that was read is not kept.
            for (auto it = value.cbegin(); it != value.cend(); ++it) {
                if (!first) {
                    out += ',';
                }
                first = false;
                if (!appendString(it.key(), out)) {
                    return false;
                }
                out += ':';
                if (!appendValue(it.value(), out)) {
                    return false;
                }
            }
            out += '}';
            return true;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

}  // namespace

std::optional<Json> JsonFastPath::read(std::string_view text, std::size_t maxDepth) {
    return Reader(text, maxDepth).readWhole();
}

bool JsonFastPath::appendCompact(const Json& value, std::string& out) {
    // Text that was in `out` before stays untouched, so a caller can append several values and
    // fall back on the library for just the one that failed.
    const std::size_t before = out.size();
    if (!appendValue(value, out)) {
        out.resize(before);
        return false;
    }
    return true;
}

}  // namespace vellora::platform
