/*
 * Turns the words after the program's name into one CommandLine value: an action and the options
 * that go with it. CommandLine::parse first takes out the logging switches, then chooses a parser
 * by the first word and hands it the remaining words and the value built so far, so that the log
 * threshold survives. A parser fills its own option struct and sets its working action only once
 * all words are accepted; otherwise it returns a help action or goes through usageError. Nothing
 * here prints or runs anything: usageText and logThresholdFor are lookups for the caller that acts
 * on the result.
 */
#include "app/CommandLine.h"

#include "app/ExitAfterOption.h"

namespace vellora {
namespace {

// The usage texts are kept in step with the parsers by hand: an option added to parseRun appears
// in the help only when it is added here as well.
constexpr char kRunUsage[] =
    "usage: vellora run BUNDLE [--home DIR] [--device phone|tablet|desktop] [--no-controls]\n"
    "                          [--watch] [--inspect] [--open-url URL] [--exit-after SECONDS]\n"
    "                          [--screenshot FILE.png] [--exit-on-load]\n"
    "                          [--network none|wifi|cellular[:2g|3g|4g|5g]] [--automation]\n"
    "                          [--verbose | --quiet]\n"
    "\n"
    "Runs the application bundle BUNDLE (a folder with Info.plist and/or config.xml, and www/).\n"
    "  --home DIR            the application's sandbox home (default: under "
    "$XDG_DATA_HOME/vellora)\n"
    "  --device NAME         the device to simulate: phone (default), tablet or desktop (a\n"
    "                        resizable window without simulator controls)\n"
    "  --no-controls         no simulator controls beside the phone's or tablet's screen\n"
    "  --watch               reload the page when a file under the bundle's www/ changes\n"
    "  --inspect             open WebKit's Web Inspector for the page\n"
    "  --open-url URL        open the application with this URL (the page's handleOpenURL)\n"
    "  --exit-after SECONDS  terminate the application after that many seconds\n"
    "  --screenshot FILE     write a PNG of the window once the first page has loaded, the\n"
    "                        launch screen is gone and the page is painted, then end the run\n"
    "                        (giving up after --exit-after, or 60 seconds)\n"
    "  --exit-on-load        print \"vellora: first page loaded\" once the first page has\n"
    "                        loaded, then end the run (for timing the start-up)\n"
    "  --network TYPE        the network the application sees instead of the machine's:\n"
    "                        none, wifi or cellular, optionally with its generation\n"
    "                        (cellular:4g); the simulator's controls can change it later\n"
    "  --automation          let WebKit's WebDriver (WebKitWebDriver) drive the page; the\n"
    "                        driver starts the run with this switch\n"
    "  -v, --verbose         also log the start-up details and timings\n"
    "  -q, --quiet           log errors only\n"
    "The environment variable VELLORA_LOG (verbose, default or quiet) sets the same when\n"
    "neither option is given; by default warnings, errors and the page's console are logged.\n";

constexpr char kPhotosUsage[] =
    "usage: vellora photos add BUNDLE FILE... [--home DIR]\n"
    "\n"
    "Puts pictures and videos into the application's photo library and prints each one's\n"
    "assets-library:// URL.\n";

constexpr char kCreateUsage[] =
    "usage: vellora create DIR [--id ID] [--name NAME]\n"
    "\n"
    "Makes a new application bundle in DIR (a new or empty folder) that runs at once with\n"
    "`vellora run DIR`: Info.plist, config.xml, and www/ with a first page, the bridge\n"
    "(vellora.js), the promise API over the plug-ins (vellora-api.js) and its TypeScript\n"
    "declarations (vellora.d.ts).\n"
    "  --id ID      the application id, a reverse domain name (default: org.example.DIR)\n"
    "  --name NAME  the name shown to people (default: the folder's name)\n";

constexpr char kPackageUsage[] =
    "usage: vellora package BUNDLE --deb|--rpm|--flatpak... [--maintainer 'NAME <ADDRESS>']\n"
    "                              [--source DIR] [--out DIR]\n"
    "\n"
    "Packages the application with its own copy of this vellora: the bundle and the\n"
    "runtime under /usr/lib/<package>/, a launcher /usr/bin/<package>, and a desktop entry,\n"
    "icon and AppStream metainfo named by the application id. <package> is the id in lower\n"
    "case ('_' as '-'). One file installs it, with the distribution's own packages.\n"
    "  --deb         a Debian package (.deb), built with dpkg-deb\n"
    "  --rpm         an RPM package (.rpm), built with rpmbuild\n"
    "  --flatpak     a Flatpak manifest and its files (<id>.flatpak/), for flatpak-builder\n"
    "  --maintainer  who answers for the package (default: $DEBFULLNAME <$DEBEMAIL>)\n"
    "  --source DIR  the vellora sources a Flatpak builds (default: those of this build)\n"
    "  --out DIR     where to put it (default: the current folder)\n";

constexpr char kCreatePluginUsage[] =
    "usage: vellora create-plugin DIR --class NAME --service NAME\n"
    "\n"
    "Makes a native plug-in project in DIR (a new or empty folder): CMake with the SDK found\n"
    "by pkg-config (vellora-plugin), the class NAME with one action (hello), a unit test,\n"
    "and a script module with its TypeScript declarations for the service NAME.\n"
    "  --class NAME    the plug-in class config.xml names (a C++ identifier)\n"
    "  --service NAME  the service the page calls (letters, digits and '_')\n";

// These commands are not checked against the words given: parseCtl passes on whatever follows the
// id.
constexpr char kCtlUsage[] =
    "usage: vellora ctl ID COMMAND [ARGUMENT]\n"
    "\n"
    "Does what the simulator's controls do, in the running application with the id ID, and\n"
    "prints its one-line answer (exit status 0; 1 when the application refused, 3 when\n"
    "no application with that id runs):\n"
    "  rotate [portrait|portrait-upside-down|landscape-left|landscape-right]\n"
    "  pause | resume | memory-warning | status-bar-tap | status\n"
    "  network none|wifi|cellular[:2g|3g|4g|5g]|system\n"
    "  keyboard show|hide\n"
    "  photo-library-add FILE\n";

// The general text, which usageText also returns for actions that have no help text of their own.
constexpr char kUsage[] =
    "usage: vellora create DIR [--id ID] [--name NAME]  make a new application bundle\n"
    "       vellora run BUNDLE [OPTIONS]       run an application bundle (vellora run --help)\n"
    "       vellora package BUNDLE --deb|--rpm|--flatpak  package it (vellora package --help)\n"
    "       vellora photos add BUNDLE FILE...  fill an application's photo library\n"
    "       vellora create-plugin DIR --class NAME --service NAME  make a native plug-in\n"
    "       vellora ctl ID COMMAND [ARGUMENT]  drive a running application's simulator\n"
    "       vellora help [create | run | package | photos | create-plugin | ctl]\n"
    "                                          this text, or a command's\n"
    "       vellora version                    the version (also --version, -V)\n";

// The bare word counts as well, so parsers that accept a folder or file name exclude it with arg
// != "help"; a bundle folder called "help" can then still be named.
bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "help";
}

// Works on its own copy of the command, so options read before the error stay in the result. The
// usage argument is the help action whose text belongs with the message, to be looked up with
// usageText.
CommandLine usageError(CommandLine command, std::string error, CommandLine::Action usage) {
    command.action = CommandLine::Action::UsageError;
    command.error = std::move(error);
    command.usage = usage;
    return command;
}

// Takes --verbose and --quiet out wherever they stand; false when both are given.
bool takeLogOptions(std::vector<std::string>& args, CommandLine& command) {
    // The switches are removed before any command sees its words, so "-v run App" and "run App -v"
    // parse alike. It also means that "-q" can never serve as an option's value or a file name: in
    // "create Notes --name -q" the --name is left without a value.
    std::vector<std::string> rest;
    bool verbose = false;
    bool quiet = false;
    for (auto& arg : args) {
        if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else {
            rest.push_back(std::move(arg));
        }
    }
    // The cleaned list replaces the caller's even when the result is false.
    args = std::move(rest);
    if (verbose && quiet) {
        return false;
    }
    // With neither switch the threshold stays unset, which is how logThresholdFor knows to look at
    // the environment.
    if (verbose) {
        command.logThreshold = platform::LogLevel::Info;
    } else if (quiet) {
        command.logThreshold = platform::LogLevel::Error;
    }
    return true;
}

// Reads the words from left to right and stops at the first error or help switch, so "--help
// --bogus" gives the help and "--bogus --help" an error. Options may stand before or after the
// bundle, and a repeated option that takes a value keeps the last one.
CommandLine parseRun(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kRunHelp = CommandLine::Action::RunHelp;
    RunOptions& options = command.run;
    bool haveBundle = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Taking a value moves i onto it, so the loop's own step then goes past it. The next word
        // is taken as it stands, even when it begins with a dash. arg is a reference to the
        // option's element and still names the option afterwards.
        const auto valueFor = [&]() -> std::optional<std::string> {
            if (!hasValue) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (isHelp(arg) && arg != "help") {
            command.action = CommandLine::Action::RunHelp;
            return command;
        }
        if (arg == "--home") {
            const auto value = valueFor();
            // An empty word, as an unset shell variable in quotes gives, is refused like a missing
            // one.
            if (!value || value->empty()) {
                return usageError(command, "--home needs a folder", kRunHelp);
            }
            options.home = *value;
        } else if (arg == "--device") {
            const auto value = valueFor();
            // Only the presence of a value is checked here; the device name is stored as given.
            if (!value) {
                return usageError(command, "--device needs a device: phone, tablet or desktop",
                                  kRunHelp);
            }
            options.device = *value;
        } else if (arg == "--exit-after") {
            const auto value = valueFor();
            if (!value) {
                return usageError(command, "--exit-after needs a number of seconds", kRunHelp);
            }
            // Two different failures end here: no word after the option is caught above, a word
            // that parseExitAfterSeconds does not accept is caught below.
            const auto seconds = parseExitAfterSeconds(*value);
            if (!seconds) {
                return usageError(command, "--exit-after takes a number of seconds", kRunHelp);
            }
            options.exitAfter = *seconds;
        } else if (arg == "--screenshot") {
            const auto value = valueFor();
            if (!value || value->empty()) {
                return usageError(command, "--screenshot needs a file", kRunHelp);
            }
            options.screenshot = *value;
        } else if (arg == "--network") {
            const auto value = valueFor();
            // A missing value and one that NetworkState::parse rejects both end as an empty state,
            // so a single message listing the accepted forms serves for both.
            const auto state = value ? platform::NetworkState::parse(*value) : std::nullopt;
            if (!state) {
                return usageError(command,
                                  "--network takes none, wifi, cellular or cellular:2g|3g|4g|5g",
                                  kRunHelp);
            }
            options.network = *state;
        } else if (arg == "--exit-on-load") {
            options.exitOnLoad = true;
        } else if (arg == "--no-controls") {
            options.showsControls = false;
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--inspect") {
            options.inspect = true;
        } else if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--open-url") {
            if (i + 1 >= args.size() || args[i + 1].find(':') == std::string::npos) {
                return usageError(command, "--open-url needs a URL, such as notes://item/1",
                                  kRunHelp);
            }
            options.openURL = args[++i];
        } else if (!arg.starts_with("-") && !haveBundle) {
            // Only the first word without a dash becomes the bundle. A second one fails the
            // haveBundle test and falls through to the "unexpected argument" error at the end of
            // the chain.
            options.bundle = arg;
            haveBundle = true;
        } else if (arg.starts_with("-")) {
            return usageError(command, "unknown option '" + arg + "'", kRunHelp);
        } else {
            return usageError(command, "unexpected argument '" + arg + "'", kRunHelp);
        }
    }
    // This can be decided only after the loop, because the bundle may be the last word.
    if (!haveBundle) {
        return usageError(command, "run needs a BUNDLE folder", kRunHelp);
    }
    command.action = CommandLine::Action::Run;
    return command;
}

// Fills the CreateOptions that AppCreator::create takes. Options not given stay unset, which lets
// that function derive the id and the name from the folder.
CommandLine parseCreate(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kCreateHelp = CommandLine::Action::CreateHelp;
    CreateOptions& options = command.create;
    bool haveFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isHelp(arg) && arg != "help") {
            command.action = kCreateHelp;
            return command;
        }
        if (arg == "--id" || arg == "--name") {
            // Only a missing or empty value is refused here. The form of an id or name is checked
            // by AppCreator's validators, so "--id notes" gets through this parser and is turned
            // down by AppCreator::create.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return usageError(command, arg + (arg == "--id" ? " needs an id" : " needs a name"),
                                  kCreateHelp);
            }
            (arg == "--id" ? options.identifier : options.name) = args[++i];
        } else if (arg.starts_with("-")) {
            return usageError(command, "unknown option '" + arg + "'", kCreateHelp);
        } else if (haveFolder) {
            // Stopping at a second folder also catches a name with spaces left unquoted: "create
            // My Notes" reports 'Notes' instead of making a folder called "My".
            return usageError(command, "create takes one folder, not '" + arg + "' too",
                              kCreateHelp);
        } else {
            options.folder = arg;
            haveFolder = true;
        }
    }
    if (!haveFolder) {
        return usageError(command, "create needs a folder for the new application", kCreateHelp);
    }
    command.action = CommandLine::Action::Create;
    return command;
}

// The format switches add up, so "--deb --rpm" asks for both packages in one run. Whether at least
// one was given is checked after the loop, like the bundle.
CommandLine parsePackage(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kPackageHelp = CommandLine::Action::PackageHelp;
    PackageOptions& options = command.package;
    bool haveBundle = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isHelp(arg) && arg != "help") {
            command.action = kPackageHelp;
            return command;
        }
        // Worked out for every word but used only by the options that take a value; for a bundle
        // or a format switch it has no effect.
        const bool lacksValue = i + 1 >= args.size() || args[i + 1].empty();
        if (arg == "--deb") {
            options.deb = true;
        } else if (arg == "--rpm") {
            options.rpm = true;
        } else if (arg == "--flatpak") {
            options.flatpak = true;
        } else if (arg == "--out" || arg == "--source") {
            // The assignment below writes to outFolder or, for --source, to the string-like value
            // that emplace creates in the optional. Only the chosen side is evaluated, so --out
            // leaves source unset and a later reader can tell that no source folder was given.
            if (lacksValue) {
                return usageError(command, arg + " needs a folder", kPackageHelp);
            }
            (arg == "--out" ? options.outFolder : options.source.emplace()) = args[++i];
        } else if (arg == "--maintainer") {
            if (lacksValue) {
                return usageError(command, "--maintainer needs 'Full Name <address>'",
                                  kPackageHelp);
            }
            options.maintainer = args[++i];
        } else if (arg.starts_with("-")) {
            return usageError(command, "unknown option '" + arg + "'", kPackageHelp);
        } else if (haveBundle) {
            return usageError(command, "unexpected argument '" + arg + "'", kPackageHelp);
        } else {
            options.bundle = arg;
            haveBundle = true;
        }
    }
    if (!haveBundle) {
        return usageError(command, "package needs a BUNDLE folder", kPackageHelp);
    }
    if (!options.deb && !options.rpm && !options.flatpak) {
        return usageError(command, "package needs a format: --deb, --rpm or --flatpak",
                          kPackageHelp);
    }
    command.action = CommandLine::Action::Package;
    return command;
}

// Unlike the other parsers that read options, this one begins with a subcommand and tells the
// bundle from the files by position, after the loop.
CommandLine parsePhotos(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kPhotosHelp = CommandLine::Action::PhotosHelp;
    if (args.empty()) {
        return usageError(command, "photos needs a subcommand: add", kPhotosHelp);
    }
    // The bare "help" is accepted here because a subcommand is expected in this place, not a path.
    // Behind "add" it may be a file's name, so the loop below leaves it out.
    if (isHelp(args[0])) {
        command.action = CommandLine::Action::PhotosHelp;
        return command;
    }
    if (args[0] != "add") {
        return usageError(command, "unknown photos subcommand '" + args[0] + "'", kPhotosHelp);
    }
    PhotosOptions& options = command.photos;
    std::vector<std::string> rest;
    // Starts at 1 to skip "add" itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (isHelp(args[i]) && args[i] != "help") {
            command.action = CommandLine::Action::PhotosHelp;
            return command;
        }
        if (args[i] == "--home") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return usageError(command, "--home needs a folder", kPhotosHelp);
            }
            options.home = args[++i];
        } else {
            // Words other than --home and the help switches are kept in their order, also those
            // that begin with a dash; there is no "unknown option" error in this command.
            rest.push_back(args[i]);
        }
    }
    // The first word is the bundle and the others are files: "add App a.jpg b.mp4" gives the
    // bundle App and two files. With fewer than two words there would be nothing to add, and
    // rest[0] below might not exist.
    if (rest.size() < 2) {
        return usageError(command, "photos add needs a BUNDLE and at least one FILE", kPhotosHelp);
    }
    options.bundle = rest[0];
    options.files.assign(rest.begin() + 1, rest.end());
    command.action = CommandLine::Action::AddPhotos;
    return command;
}

// Follows the same pattern as parseCreate, except that both names are mandatory and have no
// default taken from the folder.
CommandLine parseCreatePlugin(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kHelp = CommandLine::Action::CreatePluginHelp;
    CreatePluginOptions& options = command.createPlugin;
    bool haveFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isHelp(arg) && arg != "help") {
            command.action = kHelp;
            return command;
        }
        // Any word that is not empty is accepted as a name; whether it has the form the usage text
        // describes is not tested in this parser.
        if (arg == "--class" || arg == "--service") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return usageError(command, arg + " needs a name", kHelp);
            }
            (arg == "--class" ? options.className : options.service) = args[++i];
        } else if (arg.starts_with("-")) {
            return usageError(command, "unknown option '" + arg + "'", kHelp);
        } else if (haveFolder) {
            return usageError(command, "create-plugin takes one folder, not '" + arg + "' too",
                              kHelp);
        } else {
            options.folder = arg;
            haveFolder = true;
        }
    }
    if (!haveFolder) {
        return usageError(command, "create-plugin needs a folder for the new plug-in", kHelp);
    }
    // Empty values were refused in the loop, so an empty string here means that the option was not
    // given.
    if (options.className.empty() || options.service.empty()) {
        return usageError(command, "create-plugin needs --class NAME and --service NAME", kHelp);
    }
    command.action = CommandLine::Action::CreatePlugin;
    return command;
}

// Has no options of its own. "ctl org.example.Notes network wifi" gives that identifier and the
// words "network" and "wifi", in order.
CommandLine parseCtl(const std::vector<std::string>& args, CommandLine command) {
    constexpr auto kHelp = CommandLine::Action::CtlHelp;
    // Only the first word is tested for help; behind an id, "--help" is passed on as one of the
    // command's words.
    if (!args.empty() && isHelp(args[0])) {
        command.action = kHelp;
        return command;
    }
    if (args.size() < 2) {
        return usageError(command, "ctl needs an application id and a command", kHelp);
    }
    command.ctl.identifier = args[0];
    command.ctl.words.assign(args.begin() + 1, args.end());
    command.action = CommandLine::Action::Ctl;
    return command;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine command;
    // A copy is needed because takeLogOptions rewrites the list and the caller's is const.
    std::vector<std::string> args = arguments;
    if (!takeLogOptions(args, command)) {
        return usageError(command, "--verbose and --quiet cannot both be given", Action::Help);
    }
    // Tested after the switches are gone, so "vellora -v" alone also counts as having no command.
    // The lines below rely on it: args[0] and begin() + 1 need at least one word.
    if (args.empty()) {
        return usageError(command, "no command given", Action::Help);
    }
    const std::string& first = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // "help run", "--help run" and "run --help" all lead to RunHelp. Only the first word after
    // help is looked at, and further ones are ignored.
    if (isHelp(first)) {
        if (rest.empty()) {
            command.action = Action::Help;
        } else if (rest[0] == "run") {
            command.action = Action::RunHelp;
        } else if (rest[0] == "photos") {
            command.action = Action::PhotosHelp;
        } else if (rest[0] == "create") {
            command.action = Action::CreateHelp;
        } else if (rest[0] == "package") {
            command.action = Action::PackageHelp;
        } else if (rest[0] == "create-plugin") {
            command.action = Action::CreatePluginHelp;
        } else if (rest[0] == "ctl") {
            command.action = Action::CtlHelp;
        } else {
            return usageError(command, "no help for '" + rest[0] + "'", Action::Help);
        }
        return command;
    }
    if (first == "--version" || first == "-V" || first == "version") {
        command.action = Action::Version;
        return command;
    }
    if (first == "run") {
        // Moving the command hands over the log threshold already stored in it; a fresh
        // CommandLine would lose the user's -v or -q.
        return parseRun(rest, std::move(command));
    }
    if (first == "photos") {
        return parsePhotos(rest, std::move(command));
    }
    if (first == "create") {
        return parseCreate(rest, std::move(command));
    }
    if (first == "package") {
        return parsePackage(rest, std::move(command));
    }
    if (first == "create-plugin") {
        return parseCreatePlugin(rest, std::move(command));
    }
    if (first == "ctl") {
        return parseCtl(rest, std::move(command));
    }
    return usageError(command, "unknown command '" + first + "'", Action::Help);
}

// The pointers refer to constant arrays that last as long as the program, so the caller must not
// free them. A new command with its own help needs a case here, or it silently gets the general
// text.
const char* usageText(CommandLine::Action which) {
    switch (which) {
        case CommandLine::Action::RunHelp:
            return kRunUsage;
        case CommandLine::Action::PhotosHelp:
            return kPhotosUsage;
        case CommandLine::Action::CreateHelp:
            return kCreateUsage;
        case CommandLine::Action::PackageHelp:
            return kPackageUsage;
        case CommandLine::Action::CreatePluginHelp:
            return kCreatePluginUsage;
        case CommandLine::Action::CtlHelp:
            return kCtlUsage;
        default:
            return kUsage;
    }
}

// A switch on the command line beats the environment, and the environment beats the built-in
// default: with VELLORA_LOG set to quiet, "-v" still gives Info.
platform::LogLevel logThresholdFor(const CommandLine& command, const char* environmentValue) {
    if (command.logThreshold) {
        return *command.logThreshold;
    }
    // Null stands for an unset variable, as std::getenv reports it. A value that thresholdNamed
    // does not know is not an error; it leads to the default below.
    if (environmentValue != nullptr) {
        if (const auto named = platform::Log::thresholdNamed(environmentValue)) {
            return *named;
        }
    }
    return platform::LogLevel::Console;
}

}  // namespace vellora
