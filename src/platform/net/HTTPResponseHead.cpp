/*
 * Collects a response head from single lines and finds its fields whatever their letter case.
 * read() sorts a line by how it starts: a status line clears the earlier fields, an empty line
 * ends the head, a leading blank continues the field named by lastName_, and the rest is split at
 * the first colon. The map itself compares names exactly, so lookups walk it with sameName().
 */
#include "platform/net/HTTPResponseHead.h"

#include <algorithm>

namespace vellora::platform {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The three digits after the version; 0 when they are not three digits.
int statusCode(std::string_view line) {
    const auto space = line.find(' ');
    // The space and three more characters must be there. "HTTP/2 200" has its space at index 6 and
    // a size of 10, so it just passes and gives 200.
    if (space == std::string_view::npos || line.size() < space + 4) {
        return 0;
    }
    int code = 0;
    for (const char digit : line.substr(space + 1, 3)) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        code = code * 10 + (digit - '0');
    }
    return code;
}

}  // namespace

bool HTTPResponseHead::sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

HTTPResponseHead::Line HTTPResponseHead::read(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        fields_.clear();
        lastName_.clear();
        version_ = std::string(line.substr(0, line.find(' ')));
        // A status line without a space was taken whole, line break included, so it is trimmed off
        // here.
        version_ = trimmed(version_);
        status_ = statusCode(line);
        return Line::Status;
    }
    if (line.find_first_not_of("\r\n") == std::string_view::npos) {
        return Line::End;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !lastName_.empty()) {
        auto& value = fields_[lastName_];
        value += ' ';
        value += trimmed(line);
        return Line::Field;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return Line::Ignored;
    }
    const std::string name(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    const auto existing = std::find_if(fields_.begin(), fields_.end(), [&](const auto& field) {
        return sameName(field.first, name);
    });
    if (existing != fields_.end()) {
        // Cookies may hold commas themselves, so each Set-Cookie keeps a line of its own.
        existing->second += sameName(name, "Set-Cookie") ? "\n" : ", ";
        existing->second += value;
        // The spelling seen first stays the map's key, so a continuation line has to be added
        // under that one and not under the name just read.
        lastName_ = existing->first;
    } else {
        fields_.emplace(name, value);
        lastName_ = name;
    }
    return Line::Field;
}

const std::string* HTTPResponseHead::field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (sameName(fieldName, name)) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace vellora::platform
