#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/JsonPlainRun.h"
#include "platform/foundation/Utf8.h"

namespace vellora::platform {

// A strict JSON reader (RFC 8259) that hands each value to a handler as it reads it,
// building nothing itself. Every message from a page goes through here, so it reads
// plain text a word at a time and gives strings without escapes as views of the
// input. It refuses what the library reader refuses: bad UTF-8, lone surrogate
// escapes, control characters in strings, numbers out of double range, trailing text.
//
// The handler has, each returning false to stop the read:
//   bool null(); bool boolean(bool); bool integer(std::int64_t);
//   bool unsignedInteger(std::uint64_t); bool number(double);
//   bool string(std::string_view); bool key(std::string_view);
//   bool startArray(); bool endArray(); bool startObject(); bool endObject();
// A handler with `void watchPosition(const std::size_t*)` is given where the reader
// stands: during startArray/startObject just past the bracket, during endArray/endObject
// just past the closing one. Views are only valid during the call. Non-negative whole numbers are
// unsigned, negative ones signed, as the library reader gives them; whole numbers beyond 64 bits
// and all others are doubles.
class JsonReader {
  public:
    struct Failure {
        enum class Kind { None, Syntax, TooDeep, Stopped };
        Kind kind = Kind::None;
        std::size_t offset = 0;  // of the byte where reading stopped
        std::string message;     // for a syntax error
    };

    template <class Handler>
    static Failure read(std::string_view text, Handler& handler, std::size_t maxDepth);

  private:
    template <class Handler>
    class Run;

    // Shared, non-template pieces.
    static bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static void appendUtf8(std::uint32_t codePoint, std::string& out);
    // Reads the number at `at`; sets `end` past it. Returns the kind read, or 0 when
    // the text there is no JSON number (or a double out of range).
    enum class NumberKind { None, Signed, Unsigned, Double };
    static NumberKind readNumber(std::string_view text, std::size_t at, std::size_t& end,
                                 std::int64_t& asSigned, std::uint64_t& asUnsigned,
                                 double& asDouble);
};

template <class Handler>
class JsonReader::Run {
  public:
    Run(std::string_view text, Handler& handler, std::size_t maxDepth)
        : text_(text), handler_(handler), maxDepth_(maxDepth) {
        if constexpr (requires(const std::size_t* at) { handler.watchPosition(at); }) {
            handler.watchPosition(&pos_);
        }
    }

    Failure go() {
        // A byte order mark is skipped, as the library reader skips it.
        if (text_.starts_with("\xEF\xBB\xBF")) {
            pos_ = 3;
        }
        skipWhitespace();
        if (!value()) {
            return failure_;
        }
        skipWhitespace();
        if (pos_ != text_.size()) {
            return syntax("unexpected text after the value");
        }
        return {};
    }

  private:
    // Containers are walked with a stack of their kinds, not by recursion: the depth
    // a page sends must not decide the depth of this thread's stack.
    bool value() {
        std::string containers;  // 'a' or 'o' per open container
        for (;;) {
            if (pos_ >= text_.size()) {
                return syntaxFalse("unexpected end of text");
            }
            const char c = text_[pos_];
            if (c == '[' || c == '{') {
                if (containers.size() >= maxDepth_) {
                    failure_ = {Failure::Kind::TooDeep, pos_, {}};
                    return false;
                }
                ++pos_;
                const bool isArray = c == '[';
                if (!(isArray ? handler_.startArray() : handler_.startObject())) {
                    return stopped();
                }
                containers.push_back(isArray ? 'a' : 'o');
                skipWhitespace();
                const char close = isArray ? ']' : '}';
                if (pos_ < text_.size() && text_[pos_] == close) {
                    ++pos_;
                    containers.pop_back();
                    if (!(isArray ? handler_.endArray() : handler_.endObject())) {
                        return stopped();
                    }
                } else {
                    if (!isArray && !key()) {
                        return false;
                    }
                    continue;  // the first element
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close containers or move to the next element.
            for (;;) {
                if (containers.empty()) {
                    return true;
                }
                skipWhitespace();
                if (pos_ >= text_.size()) {
                    return syntaxFalse("unexpected end of text");
                }
                const bool inArray = containers.back() == 'a';
                const char next = text_[pos_];
                if (next == ',') {
                    ++pos_;
                    skipWhitespace();
                    if (!inArray && !key()) {
                        return false;
                    }
                    break;
                }
                if (next == (inArray ? ']' : '}')) {
                    ++pos_;
                    containers.pop_back();
                    if (!(inArray ? handler_.endArray() : handler_.endObject())) {
                        return stopped();
                    }
                    continue;
                }
                return syntaxFalse(inArray ? "expected ',' or ']'" : "expected ',' or '}'");
            }
        }
    }

    // A member's name and its colon, leaving pos_ at its value.
    bool key() {
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            return syntaxFalse("expected a member name");
        }
        std::string_view name;
        if (!readString(name)) {
            return false;
        }
        if (!handler_.key(name)) {
            return stopped();
        }
        skipWhitespace();
        if (pos_ >= text_.size() || text_[pos_] != ':') {
            return syntaxFalse("expected ':'");
        }
        ++pos_;
        skipWhitespace();
        return true;
    }

    bool scalar() {
        const char c = text_[pos_];
        switch (c) {
            case '"': {
                std::string_view s;
                return readString(s) && (handler_.string(s) || stopped());
            }
            case 't':
                return literal("true") && (handler_.boolean(true) || stopped());
            case 'f':
                return literal("false") && (handler_.boolean(false) || stopped());
            case 'n':
                return literal("null") && (handler_.null() || stopped());
            default: {
                std::size_t end = pos_;
                std::int64_t s = 0;
                std::uint64_t u = 0;
                double d = 0;
                switch (readNumber(text_, pos_, end, s, u, d)) {
                    case NumberKind::None:
                        if (c == '-' || (c >= '0' && c <= '9')) {
                            constexpr std::size_t shown = 40;
                            return syntaxFalse(
                                "invalid number or number out of range: " +
                                std::string(text_.substr(
                                    pos_, std::min(shown, std::max(end, pos_ + 1) - pos_))));
                        }
                        return syntaxFalse("expected a value");
                    case NumberKind::Signed:
                        pos_ = end;
                        return handler_.integer(s) || stopped();
                    case NumberKind::Unsigned:
                        pos_ = end;
                        return handler_.unsignedInteger(u) || stopped();
                    case NumberKind::Double:
                        pos_ = end;
                        return handler_.number(d) || stopped();
                }
                return false;
            }
        }
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return syntaxFalse("invalid literal");
        }
        pos_ += word.size();
        return true;
    }

    // The string at pos_ (its opening quote), as a view of the text when it has no
    // escapes, else of the decoded copy.
    bool readString(std::string_view& out) {
        const std::size_t start = ++pos_;
        bool copied = false;
        for (;;) {
            const std::size_t plain = json::plainRunEnd(text_, pos_);
            if (copied) {
                scratch_.append(text_.substr(pos_, plain - pos_));
            }
            pos_ = plain;
            if (pos_ >= text_.size()) {
                return syntaxFalse("unterminated string");
            }
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b == '"') {
                out = copied ? std::string_view(scratch_) : text_.substr(start, pos_ - start);
                ++pos_;
                return true;
            }
            if (b < 0x20) {
                return syntaxFalse("control character in a string");
            }
            if (b >= 0x80) {
                const std::size_t length = validUtf8SequenceLength(text_, pos_);
                if (length == 0) {
                    return syntaxFalse("invalid UTF-8 in a string");
                }
                if (copied) {
                    scratch_.append(text_.substr(pos_, length));
                }
                pos_ += length;
                continue;
            }
            // An escape: from here on the string is a copy.
            if (!copied) {
                scratch_.assign(text_.substr(start, pos_ - start));
                copied = true;
            }
            if (!escape()) {
                return false;
            }
        }
    }

    // The escape at pos_ (its backslash), appended to scratch_.
    bool escape() {
        if (pos_ + 1 >= text_.size()) {
            return syntaxFalse("unterminated string");
        }
        const char e = text_[pos_ + 1];
        pos_ += 2;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                scratch_.push_back(e);
                return true;
            case 'b':
                scratch_.push_back('\b');
                return true;
            case 'f':
                scratch_.push_back('\f');
                return true;
            case 'n':
                scratch_.push_back('\n');
                return true;
            case 'r':
                scratch_.push_back('\r');
                return true;
            case 't':
                scratch_.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                pos_ -= 2;
                return syntaxFalse("invalid escape in a string");
        }
        std::uint32_t unit = 0;
        if (!hex4(unit)) {
            return false;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return syntaxFalse("low surrogate escape without a high one");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                return syntaxFalse("high surrogate escape without a low one");
            }
            pos_ += 2;
            if (!hex4(low)) {
                return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return syntaxFalse("high surrogate escape without a low one");
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(unit, scratch_);
        return true;
    }

    bool hex4(std::uint32_t& unit) {
        if (pos_ + 4 > text_.size()) {
            return syntaxFalse("unterminated string");
        }
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(text_[pos_ + static_cast<std::size_t>(i)]);
            if (digit < 0) {
                return syntaxFalse("invalid \\u escape in a string");
            }
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        pos_ += 4;
        return true;
    }

    void skipWhitespace() {
        while (pos_ < text_.size() && isWhitespace(text_[pos_])) {
            ++pos_;
        }
    }

    bool syntaxFalse(std::string message) {
        failure_ = syntax(std::move(message));
        return false;
    }
    Failure syntax(std::string message) const {
        return {Failure::Kind::Syntax, pos_, std::move(message)};
    }
    bool stopped() {
        failure_ = {Failure::Kind::Stopped, pos_, {}};
        return false;
    }

    std::string_view text_;
    Handler& handler_;
    std::size_t maxDepth_;
    std::size_t pos_ = 0;
    std::string scratch_;
    Failure failure_;
};

template <class Handler>
JsonReader::Failure JsonReader::read(std::string_view text, Handler& handler,
                                     std::size_t maxDepth) {
    return Run<Handler>(text, handler, maxDepth).go();
}

}  // namespace vellora::platform
