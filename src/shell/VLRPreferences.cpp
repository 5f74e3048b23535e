/*
 * Reads and writes settings in a JSON object whose keys are lowercase. The typed getters go
 * through velloraSettingForKey, which lowercases the requested key, and setVelloraSettingForKey
 * does the same when storing, so callers may use any case. An object filled in another way must
 * already have lowercase keys, or its entries are not found. A stored null counts as a missing
 * key.
 */
#include "shell/VLRPreferences.h"

#include <cctype>
#include <charconv>

#include "platform/foundation/Log.h"

namespace vellora {

std::string vlr_lowercase(std::string_view text) {
    // ASCII only: std::tolower follows the user's locale, and under a Turkish one
    // "I" does not become "i", so "InspectableWebview" would never be found.
    std::string lower(text);
    for (char& c : lower) {
        // Bytes outside A to Z, including those of UTF-8 sequences, pass through unchanged.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Returns a copy, so the result stays valid when the settings change. Settings that are not an
// object behave as empty.
Json velloraSettingForKey(const Json& settings, std::string_view key) {
    if (!settings.is_object()) {
        return nullptr;
    }
    const auto it = settings.find(vlr_lowercase(key));
    return it == settings.end() ? Json(nullptr) : *it;
}

// Strict about values: "TRUE", "1", true and 1 are true, their counterparts false, and anything
// else, such as "yes" or 2, gives the default. Only a missing key is logged.
bool velloraBoolSettingForKey(const Json& settings, std::string_view key, bool defaultValue) {
    const Json value = velloraSettingForKey(settings, key);
    if (value.is_null()) {
        platform::Log::info("The preference key \"{}\" is not defined and will default to \"{}\"",
                            key, defaultValue ? "TRUE" : "FALSE");
        return defaultValue;
    }
    if (value.is_string()) {
        const std::string text = vlr_lowercase(value.get<std::string>());
        if (text == "true" || text == "1") {
            return true;
        }
        if (text == "false" || text == "0") {
            return false;
        }
        return defaultValue;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        return number == 1 ? true : number == 0 ? false : defaultValue;
    }
    return defaultValue;
}

namespace {

// The leading decimal number of a text in single precision, 0 when there is none.
float leadingFloat(std::string_view text) {
    // Finds the end of the number by hand, then converts that part. In "  +1.5e3px" start is 2 and
    // i stops at 8; without the plus sign, "1.5e3" gives 1500.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Digits on either side of the point will do: ".5" and "5." are numbers, "." and "-" are not.
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            digits = true;
        }
    }
    if (!digits) {
        return 0;
    }
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead so that i stays before the "e" when no digits follow: "2em" gives 2.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
                ++j;
            }
            i = j;
        }
    }
    std::string_view number = text.substr(start, i - start);
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);  // from_chars takes no plus sign
    }
    float value = 0;
    // On a number outside the range of float, from_chars leaves value alone, so "1e50" gives 0.
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

}  // namespace

// The default is for a missing key only; text without a number, an array or an object gives 0.
double velloraFloatSettingForKey(const Json& settings, std::string_view key, double defaultValue) {
    const Json value = velloraSettingForKey(settings, key);
    if (value.is_null()) {
        return defaultValue;
    }
    if (value.is_number()) {
        // Goes through float so that numbers and text have the same precision: 0.1 comes back as
        // about 0.1000000015 either way.
        return static_cast<double>(value.get<float>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_string()) {
        return static_cast<double>(leadingFloat(value.get_ref<const std::string&>()));
    }
    return 0;
}

void setVelloraSettingForKey(Json& settings, Json value, std::string_view key) {
    if (!settings.is_object()) {
        // Discards whatever non-object value was there, since indexing an array or a number by key
        // would throw.
        settings = Json::object();
    }
    settings[vlr_lowercase(key)] = std::move(value);
}

// Looser with text than velloraBoolSettingForKey and without a default. The first character after
// spaces and tabs decides: "yes", "True" and "10" are true, "no" and "01" false. A JSON number is
// false, even 1.
bool velloraDirectBoolSettingForKey(const Json& settings, std::string_view key) {
    const Json value = velloraSettingForKey(settings, key);
    if (!value.is_string()) {
        return value.is_boolean() ? value.get<bool>() : false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace vellora
