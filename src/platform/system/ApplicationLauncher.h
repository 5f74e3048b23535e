#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// Hands a local file to another application of the desktop: the default application of
// its content type (GIO), or GTK's application chooser, from which the person picks one.
// Tests replace the desktop with a recorder. Main thread only.
class ApplicationLauncher {
  public:
    struct FileRequest {
        std::filesystem::path file;
        // A MIME type, as the desktop's content types are.
        std::string contentType;
        // Offer the chooser instead of opening with the default application.
        bool chooseApplication = false;
        // Where in the window the chooser was asked for (the dialog here is centred).
        Rect anchor;
    };
    // True when the file was handed over (or the chooser is shown); then `done` runs once,
    // in a later turn, when the handing over ended: after the launch, or when the chooser
    // closed. False, and `done` never runs, when nothing can handle the content type.
    using FileOpener = std::function<bool(const FileRequest& request, std::function<void()> done)>;

    static bool openFile(const FileRequest& request, std::function<void()> done);
    // An empty opener restores the desktop's.
    static void setFileOpener(FileOpener opener);

    // The desktop's content type for a MIME type ("" for an empty one).
    static std::string contentTypeForMimeType(std::string_view mimeType);
    // The file's type from its name and first bytes, unless the claimed type agrees with
    // them (the same type, or one of the other) or the content says nothing certain.
    static std::string contentTypeOfFile(const std::filesystem::path& file,
                                         std::string_view claimedType);
    // Why the file must not be handed over, or nothing: programs, scripts, launchers
    // (.desktop files), files marked executable and URL scheme handler types would run
    // rather than be shown by what the desktop picks for them.
    static std::optional<std::string> refusalFor(const std::filesystem::path& file,
                                                 std::string_view contentType);

    // Whether the desktop's application registry lists the application: its desktop id
    // ("org.example.App" or "org.example.App.desktop").
    static bool isApplicationInstalled(std::string_view applicationId);
    // A fixed list of installed desktop ids for tests; nothing restores the registry.
    static void setInstalledApplicationsForTesting(std::optional<std::vector<std::string>> ids);
};

}  // namespace vellora::platform
