#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

namespace platform {
class URLSchemeTask;
}

// What the two engines' scheme handlers share: where a request's file lies (inside the
// served folder, or a device file under "/_app_file_" that the application may read),
// and the answer built from it (whole file, a byte range, or not found). Main thread.
class VLRSchemeFileResponder {
  public:
    static constexpr std::string_view kAppFilePrefix = "/_app_file_";

    // "text/html" for no extension, the registry's type, else "application/octet-stream".
    static std::string getMimeType(std::string_view extension);
    // Audio and video extensions, compared in lower case.
    static bool isMediaExtension(std::string_view extension);

    static bool isAppFilePath(std::string_view path) { return path.starts_with(kAppFilePrefix); }
    // The device file an "/_app_file_" path names, when the application may read it.
    static std::optional<std::filesystem::path> appFile(const std::string& path);
    // The URL path (decoded, maybe with "..") under the folder, resolved with its symbolic
    // links; nothing when that leaves the folder.
    static std::optional<std::filesystem::path> fileInside(const std::filesystem::path& folder,
                                                           std::string_view path);

    // Answers the task from the file (nothing: not found). A readable file is answered
    // whole, or the one byte range its "Range" header asks for (206; 416 past the end).
    // Media files are mapped and, when whole, get a plain response with their exact
    // length; anything else an HTTP response with "Content-Type" and "Cache-Control".
    static void respond(platform::URLSchemeTask& task,
                        const std::optional<std::filesystem::path>& file,
                        std::string_view extension);
};

}  // namespace vellora
