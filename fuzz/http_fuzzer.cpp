// Feeds arbitrary bytes as what a server sends before its body, line by line as the
// transport hands it over, and as the parts of a multipart body a page asks to send
// (field names, file names and types, data). A head may hold anything: it must never
// crash its reader; a multipart body must keep every part inside its boundaries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "QuietLog.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPResponseHead.h"
#include "platform/net/HTTPTask.h"
#include "plugins/http/MultipartFormData.h"

using namespace vellora;

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        found.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    platform::HTTPResponseHead head;
    for (const auto line : lines(text)) {
        if (head.read(line) == platform::HTTPResponseHead::Line::Status && !head.fields().empty()) {
            std::abort();  // a new head starts empty
        }
    }
    for (const auto& [name, value] : head.fields()) {
        if (name.empty() || head.field(name) == nullptr) {
            std::abort();
        }
    }

    // Fields separated by NUL: name, file name, type, data, and again.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '\0') {
            fields.emplace_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    MultipartFormData form("fuzz-boundary");
    std::size_t parts = 0;
    std::size_t headerLines = 0;
    for (std::size_t i = 0; i + 3 < fields.size() && parts < 64; i += 4, ++parts) {
        // Data without a carriage return or the boundary (a random one in use), and not
        // at the start of a line: every line break, header and delimiter in the body is
        // then the form's own, and can be counted.
        std::string content = ".";
        for (const char c : fields[i + 3]) {
            if (c != '\r') {
                content += c;
            }
        }
        for (auto at = content.find("fuzz-boundary"); at != std::string::npos;
             at = content.find("fuzz-boundary", at)) {
            content.erase(at, 4);
        }
        const Bytes bytes(content.begin(), content.end());
        if (fields[i + 1].empty()) {
            form.appendPartWithFormData(bytes, fields[i]);
            headerLines += 1;
        } else {
            form.appendPartWithFileData(bytes, fields[i], fields[i + 1], fields[i + 2]);
            headerLines += 2;
        }
    }
    platform::HTTPTask::Request request{*platform::URL::URLWithString("http://127.0.0.1/")};
    form.applyTo(request);
    if (parts > 0) {
        std::string body;
        for (const auto& segment : request.body->segments) {
            body.append(segment.bytes.begin(), segment.bytes.end());
        }
        const auto count = [&](std::string_view what) {
            std::size_t n = 0;
            for (auto at = body.find(what); at != std::string::npos; at = body.find(what, at + 1)) {
                ++n;
            }
            return n;
        };
        // What the page named cannot add a header line, a part or an end of the form.
        if (count("\r\nContent-") != headerLines || count("\r\n--fuzz-boundary") != parts ||
            count("\r\n") != parts * 3 + 1 + headerLines) {
            std::abort();
        }
    }
    return 0;
}
