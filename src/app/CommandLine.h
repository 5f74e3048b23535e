#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AppCreator.h"
#include "app/PackageContents.h"
#include "app/PluginCreator.h"
#include "platform/foundation/Log.h"
#include "platform/net/Reachability.h"

namespace vellora {

// What `vellora run` was asked to do.
struct RunOptions {
    std::filesystem::path bundle;
    std::optional<std::filesystem::path> home;
    std::string device = "phone";
    std::optional<double> exitAfter;
    std::optional<std::filesystem::path> screenshot;
    bool exitOnLoad = false;
    bool showsControls = true;
    // Reload the page when a file under the bundle's www/ changes.
    bool watch = false;
    // Open WebKit's Web Inspector for the application's web view.
    bool inspect = false;
    // A URL the application is opened with, handed to the page's handleOpenURL.
    std::optional<std::string> openURL;
    // The network the application sees from the start instead of the machine's.
    std::optional<platform::NetworkState> network;
    // Let WebKit's WebDriver drive the web view (the driver starts the run).
    bool automation = false;
};

// What `vellora ctl` was asked to send: the running application's id, then the words.
struct CtlOptions {
    std::string identifier;
    std::vector<std::string> words;
};

// What `vellora photos add` was asked to do.
struct PhotosOptions {
    std::filesystem::path bundle;
    std::optional<std::filesystem::path> home;
    std::vector<std::string> files;
};

// The vellora command line, read. A usage error carries one line without the
// "vellora: " prefix; help and version texts come from usageText and kVelloraVersion.
struct CommandLine {
    enum class Action {
        Run,
        AddPhotos,
        Create,
        Package,
        CreatePlugin,
        Ctl,
        Help,
        RunHelp,
        PhotosHelp,
        CreateHelp,
        PackageHelp,
        CreatePluginHelp,
        CtlHelp,
        Version,
        UsageError
    };

    Action action = Action::UsageError;
    RunOptions run;
    PhotosOptions photos;
    CreateOptions create;
    PackageOptions package;
    CreatePluginOptions createPlugin;
    CtlOptions ctl;
    // --verbose or --quiet, wherever they stand; nothing leaves the choice to the
    // environment.
    std::optional<platform::LogLevel> logThreshold;
    std::string error;
    // Which usage a usage error is shown with.
    Action usage = Action::Help;

    static CommandLine parse(const std::vector<std::string>& args);
};

// The usage text for Help or a command's help.
const char* usageText(CommandLine::Action which);

// The log threshold: the command line's, else the environment variable VELLORA_LOG's
// ("verbose", "default", "quiet"), else the default (warnings, errors and the page's
// console). An unknown value in the environment is ignored.
platform::LogLevel logThresholdFor(const CommandLine& command, const char* environmentValue);

}  // namespace vellora
