#include "plugins/http/HTTPRequestSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Screen.h"

namespace vellora {
namespace {

// The length test has to come first: std::equal is given no end for b and reads as many characters
// there as a has. The casts keep std::tolower defined for bytes above 0x7F, which may be negative
// as plain char.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A value of another type reads as empty text, which is what makes defaultUserAgent try its
// fallbacks.
std::string textOfInfoKey(std::string_view key) {
    const Json value = platform::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A value as the form shows it: numbers in decimal, booleans as 1 and 0.
std::string formText(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "1" : "0";
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole numbers below 1e15 in size print without point or exponent, so 3.0 gives "3" and
        // -0.0 gives "0". The bound also keeps the cast to long long in range.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15) {
            return std::to_string(static_cast<long long>(number));
        }
        // The longest result has a sign, 17 digits, a point and an exponent such as e-308, which
        // makes 24 characters and the closing NUL.
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", number);
        // The shortest text that reads back as the same number.
        for (int precision = 1; precision <= 17; ++precision) {
            // 0.1 stops at the first round with "0.1", while the sum 0.1 + 0.2 needs all 17
            // digits. NaN equals nothing, not even itself, so the loop runs out and its text stays
            // as written.
            std::snprintf(text, sizeof text, "%.*g", precision, number);
            if (std::strtod(text, nullptr) == number) {
                break;
            }
        }
        return text;
    }
    // Floating-point values have returned above, so only signed and unsigned integers get here,
    // and dump writes those as plain digits.
    if (value.is_number()) {
        return value.dump();
    }
    // flatten deals with null, objects, arrays and byte buffers before it calls formText, so none
    // of them reach this line by that way.
    throw HTTPRequestBuildError("A form value must be text, a number, a boolean or null.");
}

// Walks the value depth first and adds one pair for each leaf, with the path to it as the name:
// {"a":{"b":1},"c":[2,3]} gives a[b] = 1, c[] = 2 and c[] = 3. An empty object or array adds no
// pair. A field of nullopt marks the top level, where keys stand without brackets.
void flatten(const std::optional<std::string>& field, const Json& value,
             std::vector<std::pair<std::string, std::optional<std::string>>>& pairs) {
    if (value.is_object()) {
        // nlohmann keeps object keys in ascending byte order already.
        for (const auto& [key, member] : value.items()) {
            flatten(field ? *field + "[" + key + "]" : key, member, pairs);
        }
        return;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            // Elements carry no index, so their order in the list is all that tells them apart. An
            // array at the top level gets the bare name "[]".
            flatten(field.value_or("") + "[]", element, pairs);
        }
        return;
    }
    if (value.is_binary()) {
        throw HTTPRequestBuildError("A byte buffer cannot be sent as a form value.");
    }
    // A null leaf keeps its name but has no value, and queryStringFromParameters then leaves out
    // the equals sign. A lone scalar at the top level goes under an empty name.
    pairs.emplace_back(field.value_or(""),
                       value.is_null() ? std::nullopt : std::optional(formText(value)));
}

}  // namespace

// Both defaults are in the list from the start, so a header set later under either name replaces
// the entry and does not add a second one.
HTTPRequestSerializer::HTTPRequestSerializer() {
    headers_.emplace_back("Accept-Language", defaultAcceptLanguage());
    headers_.emplace_back("User-Agent", defaultUserAgent());
}

std::string HTTPRequestSerializer::defaultUserAgent() {
    std::string name = textOfInfoKey("CFBundleExecutable");
    if (name.empty()) {
        name = platform::Bundle::mainBundle().bundleIdentifier();
    }
    std::string version = textOfInfoKey("CFBundleShortVersionString");
    if (version.empty()) {
        version = textOfInfoKey("CFBundleVersion");
    }
    const auto& screen = platform::Screen::main();
    char scale[32];
    std::snprintf(scale, sizeof scale, "%0.2f", screen.scale());
    std::string agent = name + "/" + version + " (" + screen.profile().model + "; iOS " +
                        screen.profile().systemVersion + "; Scale/" + scale + ")";
    const bool ascii = std::all_of(agent.begin(), agent.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Plain ASCII text skips the conversion. Otherwise letters are brought to Latin, then to
    // ASCII, and what is still outside ASCII is dropped; if the conversion gives nothing, the text
    // stays as it was.
    if (!ascii) {
        if (auto latin = platform::TextEncoding::transliterate(
                agent, "Any-Latin; Latin-ASCII; [:^ASCII:] Remove")) {
            agent = std::move(*latin);
        }
    }
    return agent;
}

std::string HTTPRequestSerializer::defaultAcceptLanguage() {
    std::string header;
    int position = 0;
    for (const auto& language : platform::Bundle::preferredLanguages()) {
        const float q = 1.0F - 0.1F * static_cast<float>(position++);
        char entry[32];
        std::snprintf(entry, sizeof entry, ";q=%0.1g", static_cast<double>(q));
        if (!header.empty()) {
            header += ", ";
        }
        header += language + entry;
        if (q <= 0.5F) {
            break;
        }
    }
    // The C and POSIX locales name no language; their messages are English, and an empty
    // header would ask servers for no language at all.
    return header.empty() ? "en;q=1" : header;
}

void HTTPRequestSerializer::setValueForHTTPHeaderField(std::string value, std::string_view field) {
    const auto it = std::find_if(headers_.begin(), headers_.end(),
                                 [&](const auto& header) { return sameName(header.first, field); });
    if (it != headers_.end()) {
        // Only the value changes. Setting "user-agent" keeps the stored spelling "User-Agent".
        it->second = std::move(value);
    } else {
        headers_.emplace_back(std::string(field), std::move(value));
    }
}

platform::HTTPTask::Request HTTPRequestSerializer::requestWithMethod(
    const std::string& method, const std::string& urlString,
    const std::optional<Json>& parameters) const {
    const auto url = platform::URL::URLWithString(urlString);
    // A URL without a scheme is refused here, so a relative text such as "a/b" fails before a
    // request exists.
    if (!url || url->scheme().empty()) {
        throw HTTPRequestBuildError("The URL is not valid: " + urlString);
    }
    platform::HTTPTask::Request request(*url);
    // Method and headers must be in place before the encoding step below: it reads the method to
    // choose between URL and body, and the headers to see whether a Content-Type is already given.
    request.method = method;
    request.timeoutInterval = timeoutInterval_;
    request.headers = headers_;
    requestBySerializingRequest(request, parameters);
    return request;
}

bool HTTPRequestSerializer::hasHeader(const platform::HTTPTask::Request& request,
                                      std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return sameName(header.first, name); });
}

// The comparison works on an upper-case copy, so "get" counts as GET while the request keeps the
// spelling it was given.
bool HTTPRequestSerializer::carriesParametersInURL(const std::string& method) {
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "GET" || upper == "HEAD" || upper == "DELETE";
}

void HTTPRequestSerializer::encodeAsForm(platform::HTTPTask::Request& request,
                                         const std::optional<Json>& parameters) {
    // Absent parameters and JSON null both give an empty query.
    const std::string query =
        parameters && !parameters->is_null() ? queryStringFromParameters(*parameters) : "";
    if (carriesParametersInURL(request.method)) {
        if (!query.empty()) {
            const auto& text = request.url.absoluteString();
            const auto fragment = text.find('#');
            std::string base = text.substr(0, fragment);
            base += (request.url.query() ? "&" : "?") + query;
            if (fragment != std::string::npos) {
                base += text.substr(fragment);
            }
            if (auto url = platform::URL::URLWithString(base)) {
                request.url = *url;
            }
        }
        return;
    }
    if (!hasHeader(request, "Content-Type")) {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    // The body is set for an empty query too, so a POST without parameters still goes out with the
    // form Content-Type and a body of no bytes.
    request.body = platform::HTTPBody::fromBytes(Bytes(query.begin(), query.end()));
}

void HTTPRequestSerializer::requestBySerializingRequest(
    platform::HTTPTask::Request& request, const std::optional<Json>& parameters) const {
    encodeAsForm(request, parameters);
}

// {"a":1,"b":null} gives "a=1&b".
std::string HTTPRequestSerializer::queryStringFromParameters(const Json& parameters) {
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    flatten(std::nullopt, parameters, pairs);
    std::string query;
    for (const auto& [field, value] : pairs) {
        if (!query.empty()) {
            query += '&';
        }
        // Name and value are escaped on their own before they are joined, so the '&' and '='
        // written here are not escaped themselves.
        query += percentEscapedString(field);
        if (value) {
            query += '=' + percentEscapedString(*value);
        }
    }
    return query;
}

std::string HTTPRequestSerializer::percentEscapedString(std::string_view text) {
    return platform::URL::stringByAddingPercentEncoding(text,
                                                        platform::URLCharacterSet::FormComponent);
}

// GET, HEAD and DELETE fall back to the form encoding in the URL. For other methods, absent or
// null parameters leave the request with neither body nor Content-Type, unlike the base class,
// which sets both.
void JSONRequestSerializer::requestBySerializingRequest(
    platform::HTTPTask::Request& request, const std::optional<Json>& parameters) const {
    if (carriesParametersInURL(request.method)) {
        encodeAsForm(request, parameters);
        return;
    }
    if (!parameters || parameters->is_null()) {
        return;
    }
    // A byte buffer has no JSON form (nlohmann would write an object of its own).
    std::function<bool(const Json&)> holdsBytes = [&](const Json& value) {
        // The search goes through nested arrays and objects, so a buffer deep inside the data is
        // found before anything is written. A std::function is used because the lambda has to call
        // itself.
        return value.is_binary() ||
               (value.is_structured() && std::any_of(value.begin(), value.end(),
                                                     [&](const Json& v) { return holdsBytes(v); }));
    };
    if (holdsBytes(*parameters)) {
        throw HTTPRequestBuildError("A byte buffer cannot be sent as JSON.");
    }
    std::string text;
    // dump throws when a string is not valid UTF-8. The library's exception becomes a build error,
    // so callers see the same type as for other unusable parameters.
    try {
        text = parameters->dump();
    } catch (const Json::exception&) {
        throw HTTPRequestBuildError("The data cannot be written as JSON.");
    }
    if (!hasHeader(request, "Content-Type")) {
        request.headers.emplace_back("Content-Type", "application/json");
    }
    request.body = platform::HTTPBody::fromBytes(Bytes(text.begin(), text.end()));
}

}  // namespace vellora
