/*
 * Turns a comma-separated text of name=value pairs into an options record. parseOptions cuts the
 * text up, looks each name up in a table and hands the classified value to the entry found, which
 * calls one setter on the record. A value keeps both its written text and, for numbers and yes/no,
 * a truth, so the table entry decides which of the two it uses. Pairs it can't read or doesn't
 * know are skipped, leaving the record's defaults.
 */
#include "plugins/inappbrowser/VLRInAppBrowserOptions.h"

#include <functional>
#include <map>
#include <vector>

#include "shell/VLRPreferences.h"

namespace vellora {
namespace {

// A value as the options text gives it: a number, "yes"/"no", or text.
struct OptionValue {
    // For Text, truth stays false and means nothing; asBool then reads the text instead.
    enum class Kind { Number, Boolean, Text } kind = Kind::Text;
    bool truth = false;
    std::string text;  // as written
};

// Accepts an optional sign, digits and at most one point, with at least one digit: "-1.", ".5" and
// "007" pass, while "", "+", "." and "1e3" do not and end up as Text.
bool isDecimalNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Expects text that passed isDecimalNumber. Looking for a nonzero digit avoids a conversion, so
// long numbers can't overflow and "0.001" is still true.
bool numberIsNonZero(std::string_view text) {
    for (const char c : text) {
        if (c >= '1' && c <= '9') {
            return true;
        }
    }
    return false;
}

OptionValue classify(const std::string& text) {
    OptionValue value;
    value.text = text;
    // Lowercase is only for the comparisons; value.text keeps the case as written, which captions
    // need.
    const std::string lower = vlr_lowercase(text);
    if (isDecimalNumber(lower)) {
        value.kind = OptionValue::Kind::Number;
        value.truth = numberIsNonZero(lower);
    } else if (lower == "yes" || lower == "no") {
        value.kind = OptionValue::Kind::Boolean;
        value.truth = lower == "yes";
    }
    return value;
}

// The two paths can differ: "0.5" is a Number and true here, though boolValue("0.5") is false
// because it stops at the point.
bool asBool(const OptionValue& value) {
    return value.kind == OptionValue::Kind::Text ? VLRInAppBrowserOptions::boolValue(value.text)
                                                 : value.truth;
}

using Assign = std::function<void(VLRInAppBrowserOptions&, const OptionValue&)>;

Assign boolean(void (VLRInAppBrowserOptions::*setter)(bool)) {
    return [setter](VLRInAppBrowserOptions& options, const OptionValue& value) {
        (options.*setter)(asBool(value));
    };
}

// Passes the written text whatever its kind, so a caption of "123" or "yes" arrives unchanged.
Assign optionalText(void (VLRInAppBrowserOptions::*setter)(std::optional<std::string>)) {
    return [setter](VLRInAppBrowserOptions& options, const OptionValue& value) {
        (options.*setter)(value.text);
    };
}

// Keys must be lowercase, since parseOptions lowercases the name before the lookup. The table is
// built once, on first use.
const std::map<std::string, Assign, std::less<>>& optionTable() {
    using O = VLRInAppBrowserOptions;
    static const std::map<std::string, Assign, std::less<>> table = {
        {"location", boolean(&O::setLocation)},
        {"toolbar", boolean(&O::setToolbar)},
        {"toolbarposition",
         [](O& options, const OptionValue& value) { options.setToolbarposition(value.text); }},
        {"closebuttoncaption", optionalText(&O::setClosebuttoncaption)},
        {"closebuttoncolor", optionalText(&O::setClosebuttoncolor)},
        {"lefttoright", boolean(&O::setLefttoright)},
        {"hidenavigationbuttons", boolean(&O::setHidenavigationbuttons)},
        {"navigationbuttoncolor", optionalText(&O::setNavigationbuttoncolor)},
        {"toolbarcolor", optionalText(&O::setToolbarcolor)},
        {"toolbartranslucent", boolean(&O::setToolbartranslucent)},
        {"cleardata", boolean(&O::setCleardata)},
        {"clearcache", boolean(&O::setClearcache)},
        {"clearsessioncache", boolean(&O::setClearsessioncache)},
        {"hidespinner", boolean(&O::setHidespinner)},
        {"presentationstyle", optionalText(&O::setPresentationstyle)},
        {"transitionstyle", optionalText(&O::setTransitionstyle)},
        {"enableviewportscale", boolean(&O::setEnableviewportscale)},
        {"mediaplaybackrequiresuseraction", boolean(&O::setMediaplaybackrequiresuseraction)},
        {"allowinlinemediaplayback", boolean(&O::setAllowinlinemediaplayback)},
        {"hidden", boolean(&O::setHidden)},
        {"disallowoverscroll", boolean(&O::setDisallowoverscroll)},
        // Any number or yes/no (even "no") switches it on in the one mode it has for them.
        {"beforeload",
         [](O& options, const OptionValue& value) {
             options.setBeforeload(value.kind == OptionValue::Kind::Text ? value.text : "yes");
         }},
    };
    return table;
}

// Keeps empty parts: "a,,b" gives three and "" gives one. The parts are views into the caller's
// text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

bool VLRInAppBrowserOptions::boolValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    // Nothing is left for "", "000" or "-", all false.
    if (at == text.size()) {
        return false;
    }
    const char c = text[at];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

VLRInAppBrowserOptions VLRInAppBrowserOptions::parseOptions(std::string_view options) {
    VLRInAppBrowserOptions record;
    for (const std::string_view piece : split(options, ',')) {
        const auto keyValue = split(piece, '=');
        // Exactly one '=' is required, so "hidden" and "a=b=c" are dropped, while "hidden=" passes
        // with an empty value, which counts as false.
        if (keyValue.size() != 2) {
            continue;
        }
        const auto option = optionTable().find(vlr_lowercase(keyValue[0]));
        if (option == optionTable().end()) {
            continue;
        }
        // Entries run in text order, so for a repeated name the last setter call comes from the
        // later pair.
        option->second(record, classify(std::string(keyValue[1])));
    }
    return record;
}

}  // namespace vellora
