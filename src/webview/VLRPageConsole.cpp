/*
 * Carries a page's console output and unhandled errors into the native log. install adds a script
 * that wraps the console functions and listens for errors; it posts objects with a level and a
 * text, which didReceiveScriptMessage turns into a line through lineFor and writes at a matching
 * log level. The level names are the contract between the script and the C++ code: one that
 * lineFor does not know gives an empty line, and the message is dropped. Page scripts can post to
 * the handler too, so fields are checked for their type before use.
 */
#include "webview/VLRPageConsole.h"

#include <fmt/format.h>

#include <memory>

#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"

namespace vellora {
namespace {

// Runs before the page's own scripts; keeps the console's own behaviour and only adds
// the forwarding. Values are turned to text here, where they live.
constexpr const char* kForwardingScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.velloraConsole;
  if (!handler) { return; }
  var post = handler.postMessage.bind(handler);
  function describe(value) {
    if (typeof value === 'string') { return value; }
    if (value instanceof Error) { return value.stack ? value + '\n' + value.stack : String(value); }
    try {
      var json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  function text(args) {
    return Array.prototype.map.call(args, describe).join(' ');
  }
  ['log', 'info', 'debug', 'warn', 'error'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      try { post({ level: level, text: text(arguments) }); } catch (e) { /* never break the page */ }
      return original.apply(console, arguments);
    };
  });
  window.addEventListener('error', function (event) {
    if (event.target !== window) { return; }  /* a resource that failed to load */
    try {
      post({ level: 'uncaught', text: String(event.message), source: String(event.filename || ''),
             line: event.lineno | 0, column: event.colno | 0 });
    } catch (e) { /* ignored */ }
  });
  window.addEventListener('unhandledrejection', function (event) {
    try { post({ level: 'rejection', text: describe(event.reason) }); } catch (e) { /* ignored */ }
  });
})();)JS";

// The page's text as a log line may carry it: valid UTF-8, line breaks and tabs kept,
// every other control character escaped, at most kMaxLineBytes.
std::string printable(const std::string& text) {
    // Invalid text is replaced as a whole by a note such as "(not UTF-8, 12 bytes)", so the code
    // below can rely on well-formed characters.
    const std::string valid =
        platform::isValidUtf8(text) ? text : fmt::format("(not UTF-8, {} bytes)", text.size());
    std::string out;
    std::size_t i = 0;
    // The limit applies to the output, where an escape takes four bytes: 8192 bytes of 0x01 stop
    // after 2048 of them. The last escape may overshoot by up to three bytes, and the closing note
    // comes on top.
    for (; i < valid.size() && out.size() < VLRPageConsole::kMaxLineBytes; ++i) {
        // Unsigned, so that the bytes of multi-byte characters, 0x80 and above, do not compare as
        // negative and get escaped.
        const auto c = static_cast<unsigned char>(valid[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    if (i < valid.size()) {
        std::size_t rest = valid.size() - i;
        // Cut inside a character: drop its first bytes too.
        if ((static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) {
            // Removes the continuation bytes already copied; the lead byte follows below. If a
            // text ends in "€" (E2 82 AC) and is cut before AC, 82 and E2 go and rest rises from 1
            // to 3. Escapes are plain ASCII and are never removed here, so rest counts input bytes
            // exactly.
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
                out.pop_back();
                ++rest;
            }
            if (!out.empty()) {
                out.pop_back();
                ++rest;
            }
        }
        out += fmt::format("… ({} more bytes)", rest);
    }
    return out;
}

// A missing or non-string field gives an empty string. Page text reaches the log through here, so
// it has always passed printable().
std::string textOf(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? printable(it->get<std::string>()) : std::string();
}

}  // namespace

const char* VLRPageConsole::forwardingScript() {
    return kForwardingScript;
}

// Call once per configuration: the handler entry would be replaced, but the script would be added
// again, wrap the console twice and log each line twice. The key has to match the handler name
// inside the script, which otherwise returns early and forwards nothing.
void VLRPageConsole::install(platform::WebViewConfiguration& configuration) {
    configuration.scriptMessageHandlers[kHandlerName] = std::make_shared<VLRPageConsole>();
    configuration.userScripts.push_back(
        {kForwardingScript, platform::UserScriptInjectionTime::AtDocumentStart, false});
}

// The level alone decides whether there is a line: a known level without text still gives "[log]
// ".
std::string VLRPageConsole::lineFor(const Json& body) {
    if (!body.is_object()) {
        return {};
    }
    const std::string level = textOf(body, "level");
    const std::string text = textOf(body, "text");
    if (level == "log" || level == "info" || level == "debug" || level == "warn" ||
        level == "error") {
        return fmt::format("[{}] {}", level, text);
    }
    if (level == "uncaught") {
        // A missing or non-integer position counts as 0.
        const auto number = [&](const char* key) {
            const auto it = body.find(key);
            return it != body.end() && it->is_number_integer() ? it->get<long long>() : 0LL;
        };
        const std::string source = textOf(body, "source");
        if (source.empty() && text == "Script error.") {
            // WebKit hides where an error came from for scripts of another origin, which
            // every file:// page is to itself.
            return "[page error] Script error. (WebKit hides the details of errors in pages "
                   "from file:// URLs; serve the bundle from its own scheme with <preference "
                   "name=\"scheme\" value=\"app\" /> in config.xml to see them)";
        }
        return source.empty() ? fmt::format("[page error] {}", text)
                              : fmt::format("[page error] {} ({}:{}:{})", text, source,
                                            number("line"), number("column"));
    }
    if (level == "rejection") {
        return fmt::format("[page error] unhandled rejection: {}", text);
    }
    return {};
}

void VLRPageConsole::didReceiveScriptMessage(platform::WebView&,
                                             const platform::ScriptMessage& message) {
    const std::string line = lineFor(message.body);
    if (line.empty()) {
        return;
    }
    const auto level = textOf(message.body, "level");
    // Error is kept for failures the page did not handle; its own console.error is logged as a
    // warning, like console.warn.
    const bool isError = level == "uncaught" || level == "rejection";
    platform::Log::write(isError                               ? platform::LogLevel::Error
                         : level == "warn" || level == "error" ? platform::LogLevel::Warning
                                                               : platform::LogLevel::Console,
                         line);
}

}  // namespace vellora
