/*
 * Holds the parts of the reader that do not depend on the handler's type: encoding a code point as
 * UTF-8 and reading one number. A number is first measured against JSON's grammar by moving an
 * index over its parts. Just the span found is then converted, as a 64-bit integer when it has no
 * fraction or exponent and fits, else as a double. The program's locale has no influence on the
 * result.
 */
#include "platform/foundation/JsonReader.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vellora::platform {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// strtod reads the decimal point of the program's locale; JSON's is always '.'.
double readDoubleInCLocale(const std::string& token) {
    // Made on first use and kept for later calls. strtod_l needs a terminated string, so the token
    // comes as a std::string and not as a view.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(token.c_str(), nullptr, c);
}

}  // namespace

// Expects a code point that is no surrogate half; the escape code joins pairs beforehand. U+20AC
// comes out as E2 82 AC.
void JsonReader::appendUtf8(std::uint32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Just the output that belongs to the returned kind has a meaning; after None the caller uses
// `end` for its message only and does not move on.
JsonReader::NumberKind JsonReader::readNumber(std::string_view text, std::size_t at,
                                              std::size_t& end, std::int64_t& asSigned,
                                              std::uint64_t& asUnsigned, double& asDouble) {
    std::size_t i = at;
    // Set on every return, so a refusal can show the text it refused.
    struct SetEnd {
        std::size_t& end;
        std::size_t& i;
        ~SetEnd() { end = i; }
    } setEnd{end, i};
    // Returns `from` itself when no digit stands there, which is how an empty fraction (`1.`) or
    // exponent (`1e+`) is noticed.
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && isDigit(text[j])) {
            ++j;
        }
        return j;
    };
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) {
        ++i;
    }
    if (i >= text.size() || !isDigit(text[i])) {
        return NumberKind::None;
    }
    // No leading zeros: "0" stands alone.
    i = text[i] == '0' ? i + 1 : digitsFrom(i);
    bool whole = true;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = digitsFrom(i + 1);
        if (fraction == i + 1) {
            return NumberKind::None;
        }
        i = fraction;
        whole = false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        const std::size_t digits = digitsFrom(exponent);
        if (digits == exponent) {
            return NumberKind::None;
        }
        i = digits;
        whole = false;
    }
    const char* first = text.data() + at;
    const char* last = text.data() + i;
    if (whole) {
        if (negative) {
            const auto [ptr, ec] = std::from_chars(first, last, asSigned);
            if (ec == std::errc() && ptr == last) {
                return NumberKind::Signed;
            }
        } else {
            const auto [ptr, ec] = std::from_chars(first, last, asUnsigned);
            if (ec == std::errc() && ptr == last) {
                return NumberKind::Unsigned;
            }
        }
        // Beyond 64 bits: a double, as the library reader gives it.
    }
    // The span already matches JSON's grammar, so the spellings `inf` and `nan` that from_chars
    // knows never get here.
    const auto [ptr, ec] = std::from_chars(first, last, asDouble);
    // from_chars reports both ends of the range alike, so strtod_l tells them apart: `1e-400`
    // gives 0 and is kept, `1e400` gives infinity and becomes None.
    if (ec == std::errc::result_out_of_range) {
        // Too small becomes zero or a subnormal; too large is refused below.
        asDouble = readDoubleInCLocale(std::string(first, last));
    } else if (ec != std::errc() || ptr != last) {
        return NumberKind::None;
    }
    return std::isfinite(asDouble) ? NumberKind::Double : NumberKind::None;
}

}  // namespace vellora::platform
