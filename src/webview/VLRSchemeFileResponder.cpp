/*
 * Finds the file behind a custom-scheme URL and answers the request from it, byte ranges included.
 * A handler first obtains a path from appFile or fileInside, where an empty result means refused
 * or not found, and passes it to respond. The file is read before the Range header is parsed,
 * because the range is checked against the size of the data actually read. Each way through
 * respond sends one response, then at most one piece of data, then didFinish. Nothing is kept
 * between calls.
 */
#include "webview/VLRSchemeFileResponder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/web/ResourceData.h"
#include "platform/web/URLSchemeTask.h"
#include "shell/VLRPreferences.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// part must not be empty: an empty one is found at every position and the loop would not end.
std::string removingAll(std::string text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// The whole text must be decimal digits that fit 64 bits: "", "-5", "12x" and an overflowing
// number all give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// One "bytes=" range of a file of that size. Unreadable or multi-part headers are
// ignored (the whole file is answered), as HTTP allows; a readable range that starts at
// or past the end is unsatisfiable.
enum class RangeKind { None, Satisfiable, Unsatisfiable };
// range is written only when the result is Satisfiable. For 1000 bytes, "bytes=0-99" gives 0 to
// 99, and "bytes=1000-" is unsatisfiable.
RangeKind parseRange(std::string_view header, std::uint64_t size, ByteRange& range) {
    header = trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || vlr_lowercase(header.substr(0, kUnit.size())) != kUnit) {
        return RangeKind::None;
    }
    const std::string_view spec = trimmed(header.substr(kUnit.size()));
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
        return RangeKind::None;
    }
    const std::string_view from = trimmed(spec.substr(0, dash));
    const std::string_view to = trimmed(spec.substr(dash + 1));
    if (from.empty()) {
        const auto suffix = number(to);
        if (!suffix) {
            return RangeKind::None;
        }
        // An empty file has to be ruled out here, since size - 1 below would wrap around.
        if (*suffix == 0 || size == 0) {
            return RangeKind::Unsatisfiable;
        }
        // A suffix asks for the last bytes: of 1000, "-200" gives 800 to 999. One longer than the
        // file, such as "-5000", is cut to the file's size and starts at 0 instead of wrapping.
        range.first = size - std::min(*suffix, size);
        range.last = size - 1;
        return RangeKind::Satisfiable;
    }
    const auto first = number(from);
    // An open end is taken as the largest number and cut to the last byte further down: "900-" of
    // 1000 gives 900 to 999.
    const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
    // A backwards range such as "5-2" counts as unreadable, so the whole file is sent and not a
    // 416.
    if (!first || !last || *last < *first) {
        return RangeKind::None;
    }
    // This also catches an empty file, whatever the start, so size - 1 below cannot wrap.
    if (*first >= size) {
        return RangeKind::Unsatisfiable;
    }
    range.first = *first;
    range.last = std::min(*last, size - 1);
    return RangeKind::Satisfiable;
}

// Only the request's key is lowercased, so name must be given in lower case.
std::optional<std::string> header(const platform::URLSchemeTask& task, std::string_view name) {
    for (const auto& [key, value] : task.request().headers) {
        if (vlr_lowercase(key) == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string VLRSchemeFileResponder::getMimeType(std::string_view extension) {
    if (extension.empty()) {
        return "text/html";
    }
    return platform::MimeTypes::mimeTypeForExtension(extension).value_or(
        "application/octet-stream");
}

// The extension may be in any case. The result decides how respond reads the file and which form
// its full answer takes.
bool VLRSchemeFileResponder::isMediaExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 11> kMedia = {
        "m4v", "mov", "mp4", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "wav"};
    const std::string lower = vlr_lowercase(extension);
    return std::find(kMedia.begin(), kMedia.end(), lower) != kMedia.end();
}

std::optional<fs::path> VLRSchemeFileResponder::appFile(const std::string& path) {
    // Device files, bounded by the application's sandbox rule (no operating-system
    // sandbox does it on Linux).
    auto file = platform::SandboxAccess::resolve(removingAll(path, kAppFilePrefix));
    // The read rule is asked about the resolved path, the one that will be opened, not about the
    // spelling in the URL.
    if (file && !platform::SandboxAccess::current().mayRead(*file)) {
        file.reset();
    }
    return file;
}

std::optional<fs::path> VLRSchemeFileResponder::fileInside(const fs::path& folder,
                                                           std::string_view path) {
    // With an empty folder the path would be taken relative to the working directory. System calls
    // end a path at a NUL, so the file opened could differ from the one checked.
    if (folder.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // relative_path() drops the leading slash. Joining an absolute path would discard the folder:
    // "/srv/www" and "/index.html" would give "/index.html".
    const fs::path candidate = folder / fs::path(path).relative_path();
    if (!platform::SandboxAccess::isInside(candidate, folder)) {
        return std::nullopt;
    }
    return platform::SandboxAccess::resolve(candidate);
}

void VLRSchemeFileResponder::respond(platform::URLSchemeTask& task,
                                     const std::optional<fs::path>& file,
                                     std::string_view extension) {
    const bool media = isMediaExtension(extension);
    std::shared_ptr<const platform::ResourceData> data;
    if (file) {
        // A folder or an unreadable file counts as missing.
        data = platform::ResourceData::withContentsOfFile(
            *file, media ? platform::ResourceData::Reading::MappedIfPossible
                         : platform::ResourceData::Reading::Ordinary);
    }
    const std::string mimeType = getMimeType(extension);
    ByteRange range;
    // Looked up only when there is data, so data is not null wherever a range is handled, and a
    // missing file is a 404 with or without a Range header.
    const auto rangeHeader = data ? header(task, "range") : std::nullopt;
    const RangeKind kind =
        rangeHeader ? parseRange(*rangeHeader, data->size(), range) : RangeKind::None;
    if (kind == RangeKind::Satisfiable) {
        // Both ends are inclusive: 0 to 99 is 100 bytes.
        const std::uint64_t length = range.last - range.first + 1;
        task.didReceiveResponse(platform::URLSchemeResponse{
            206,
            {{"Content-Type", mimeType},
             {"Cache-Control", "no-cache"},
             {"Accept-Ranges", "bytes"},
             {"Content-Range",
              fmt::format("bytes {}-{}/{}", range.first, range.last, data->size())}},
            mimeType,
            length});
        task.didReceiveData(platform::ResourceData::subdata(data, range.first, length));
    } else if (kind == RangeKind::Unsatisfiable) {
        task.didReceiveResponse(platform::URLSchemeResponse{
            416,
            {{"Content-Type", mimeType},
             {"Cache-Control", "no-cache"},
             {"Content-Range", fmt::format("bytes */{}", data->size())}},
            mimeType,
            0});
    } else if (data && media) {
        task.didReceiveResponse(platform::URLSchemeResponse{200, {}, mimeType, data->size()});
        task.didReceiveData(data);
    } else {
        // Covers other files and missing ones, and states no length. A 404 still carries the type
        // derived from the extension. "no-cache" makes the client revalidate a stored copy, which
        // matters because the served folder can be switched between requests.
        task.didReceiveResponse(
            platform::URLSchemeResponse{data ? 200 : 404,
                                        {{"Content-Type", mimeType}, {"Cache-Control", "no-cache"}},
                                        mimeType,
                                        std::nullopt});
        if (data) {
            task.didReceiveData(data);
        }
    }
    // Runs after every branch, the 404 and 416 answers included, and must stay behind the last
    // data call because it ends the task.
    task.didFinish();
}

}  // namespace vellora
