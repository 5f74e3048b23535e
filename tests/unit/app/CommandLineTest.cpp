/*
 * Feeds argument lists to CommandLine::parse and checks the command that comes back, without
 * running it. A parse ends in one action: a help or version request, a usage error with its text
 * and the help that belongs to it, or a command whose options sit in the run, photos or create
 * part. The log level is settled in a second step, in which logThresholdFor combines the parsed
 * command with an environment value. Most tests are tables, so a new option or message usually
 * means a new row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace vellora {
namespace {

using Action = CommandLine::Action;

// One request that is answered with text; args leaves out the program name and starts with the
// first real argument.
struct AnswerCase {
    std::vector<std::string> args;
    Action action;
};

TEST(CommandLine, UsualHelpAndVersionRequestsAreAnswered) {
    // A help flag wins over missing arguments: "run --help" has no bundle and "photos add --help"
    // no files, yet both give help and not a usage error.
    const AnswerCase cases[] = {
        {{"help"}, Action::Help},
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"help", "run"}, Action::RunHelp},
        {{"help", "photos"}, Action::PhotosHelp},
        {{"run", "--help"}, Action::RunHelp},
        {{"run", "bundle", "-h"}, Action::RunHelp},
        {{"photos", "--help"}, Action::PhotosHelp},
        {{"photos", "add", "--help"}, Action::PhotosHelp},
        {{"help", "create"}, Action::CreateHelp},
        {{"create", "app", "--help"}, Action::CreateHelp},
        {{"version"}, Action::Version},
        {{"--version"}, Action::Version},
        {{"-V"}, Action::Version},
    };
    for (const auto& c : cases) {
        const auto command = CommandLine::parse(c.args);
        // Every row has at least one argument, so args[0] exists; a row with an empty list would
        // need a different message here.
        EXPECT_EQ(command.action, c.action) << c.args[0] << " ... " << command.error;
    }
}

// The usage field is the help text that goes with the error, so that a mistake in a run option
// leads to the help for run and not to the general one.
struct ErrorCase {
    std::vector<std::string> args;
    std::string error;
    Action usage;
};

TEST(CommandLine, MistakesAreUsageErrorsThatSayWhatIsWrong) {
    // An option at the end of the line and one followed by an empty string are the same mistake,
    // as the two --home rows for run show. Network values are matched exactly, so WIFI in capitals
    // is refused. The clash of --verbose and --quiet points to the general help even after run,
    // since those flags are not tied to one command.
    const ErrorCase cases[] = {
        {{}, "no command given", Action::Help},
        {{"launch"}, "unknown command 'launch'", Action::Help},
        {{"help", "launch"}, "no help for 'launch'", Action::Help},
        {{"photos"}, "photos needs a subcommand: add", Action::PhotosHelp},
        {{"photos", "remove"}, "unknown photos subcommand 'remove'", Action::PhotosHelp},
        {{"photos", "add", "b"},
         "photos add needs a BUNDLE and at least one FILE",
         Action::PhotosHelp},
        {{"photos", "add", "b", "f", "--home"}, "--home needs a folder", Action::PhotosHelp},
        {{"run"}, "run needs a BUNDLE folder", Action::RunHelp},
        {{"run", "b", "--home"}, "--home needs a folder", Action::RunHelp},
        {{"run", "b", "--home", ""}, "--home needs a folder", Action::RunHelp},
        {{"run", "b", "--device"},
         "--device needs a device: phone, tablet or desktop",
         Action::RunHelp},
        {{"run", "b", "--screenshot"}, "--screenshot needs a file", Action::RunHelp},
        {{"run", "b", "--exit-after"}, "--exit-after needs a number of seconds", Action::RunHelp},
        {{"run", "b", "--exit-after", "soon"},
         "--exit-after takes a number of seconds",
         Action::RunHelp},
        {{"run", "b", "--network"},
         "--network takes none, wifi, cellular or cellular:2g|3g|4g|5g",
         Action::RunHelp},
        {{"run", "b", "--network", "ethernet"},
         "--network takes none, wifi, cellular or cellular:2g|3g|4g|5g",
         Action::RunHelp},
        {{"run", "b", "--network", "cellular:6g"},
         "--network takes none, wifi, cellular or cellular:2g|3g|4g|5g",
         Action::RunHelp},
        {{"run", "b", "--network", "WIFI"},
         "--network takes none, wifi, cellular or cellular:2g|3g|4g|5g",
         Action::RunHelp},
        {{"run", "b", "--fullscreen"}, "unknown option '--fullscreen'", Action::RunHelp},
        {{"run", "b", "c"}, "unexpected argument 'c'", Action::RunHelp},
        {{"run", "b", "--open-url"},
         "--open-url needs a URL, such as notes://item/1",
         Action::RunHelp},
        {{"run", "b", "--open-url", "item/1"},
         "--open-url needs a URL, such as notes://item/1",
         Action::RunHelp},
        {{"create"}, "create needs a folder for the new application", Action::CreateHelp},
        {{"create", "a", "b"}, "create takes one folder, not 'b' too", Action::CreateHelp},
        {{"create", "a", "--id"}, "--id needs an id", Action::CreateHelp},
        {{"create", "a", "--name", ""}, "--name needs a name", Action::CreateHelp},
        {{"create", "a", "--force"}, "unknown option '--force'", Action::CreateHelp},
        {{"run", "b", "--verbose", "--quiet"},
         "--verbose and --quiet cannot both be given",
         Action::Help},
    };
    for (const auto& c : cases) {
        const auto command = CommandLine::parse(c.args);
        // The action is UsageError for every row; which command was meant survives only in the
        // usage field.
        EXPECT_EQ(command.action, Action::UsageError) << c.error;
        EXPECT_EQ(command.error, c.error);
        EXPECT_EQ(command.usage, c.usage) << c.error;
    }
}

TEST(CommandLine, RunTakesEveryOptionInAnyOrder) {
    // The bundle is the one bare word that no option has taken as its value. It stands in the
    // middle here, and --quiet comes before the command, to show that position does not matter.
    const auto command =
        CommandLine::parse({"--quiet", "run", "--home", "h", "--device", "desktop", "--no-controls",
                            "app", "--exit-after", "2.5", "--screenshot", "s.png", "--exit-on-load",
                            "--watch", "--inspect", "--open-url", "notes://a"});
    ASSERT_EQ(command.action, Action::Run) << command.error;
    EXPECT_EQ(command.run.bundle, "app");
    EXPECT_EQ(command.run.home, std::filesystem::path("h"));
    EXPECT_EQ(command.run.device, "desktop");
    EXPECT_FALSE(command.run.showsControls);
    // 2.5 has an exact binary form, so comparing for equality is sound; a value such as 0.1 would
    // depend on both sides rounding alike.
    EXPECT_EQ(command.run.exitAfter, 2.5);
    EXPECT_EQ(command.run.screenshot, std::filesystem::path("s.png"));
    EXPECT_TRUE(command.run.exitOnLoad);
    EXPECT_TRUE(command.run.watch);
    EXPECT_TRUE(command.run.inspect);
    EXPECT_EQ(command.run.openURL, "notes://a");
    // The --quiet flag is stored as a threshold and not as a flag of its own: only errors are let
    // through.
    EXPECT_EQ(command.logThreshold, platform::LogLevel::Error);

    // With no options given, controls are shown and the device is a phone. The network and the log
    // threshold stay empty, which lets later code tell "not given" from a chosen value.
    const auto plain = CommandLine::parse({"run", "app"});
    ASSERT_EQ(plain.action, Action::Run);
    EXPECT_TRUE(plain.run.showsControls);
    EXPECT_EQ(plain.run.device, "phone");
    EXPECT_FALSE(plain.run.watch);
    EXPECT_FALSE(plain.run.inspect);
    EXPECT_FALSE(plain.run.network.has_value());
    EXPECT_FALSE(plain.logThreshold.has_value());
}

TEST(CommandLine, NetworkOptionForcesTheTypeAndGeneration) {
    using platform::NetworkKind;
    // The part after the colon becomes the generation, so "cellular:2g" gives Cellular with "2g",
    // while plain "cellular" leaves it empty.
    const struct {
        const char* value;
        platform::NetworkState expected;
    } cases[] = {
        {"none", {NetworkKind::None, ""}},
        {"wifi", {NetworkKind::WiFi, ""}},
        {"cellular", {NetworkKind::Cellular, ""}},
        {"cellular:2g", {NetworkKind::Cellular, "2g"}},
        {"cellular:5g", {NetworkKind::Cellular, "5g"}},
    };
    for (const auto& c : cases) {
        const auto command = CommandLine::parse({"run", "app", "--network", c.value});
        ASSERT_EQ(command.action, Action::Run) << c.value << ": " << command.error;
        EXPECT_EQ(command.run.network, c.expected) << c.value;
        // name() must give back the very text that was typed, which keeps parsing and naming in
        // step with each other.
        EXPECT_EQ(command.run.network->name(), c.value);
    }
}

TEST(CommandLine, PhotosAddTakesABundleFilesAndAHome) {
    // The first bare word after add is the bundle and the later ones are files, kept in order. The
    // --home pair between a.png and b.mp4 must neither end the list nor land in it.
    const auto command =
        CommandLine::parse({"photos", "add", "app", "a.png", "--home", "h", "b.mp4"});
    ASSERT_EQ(command.action, Action::AddPhotos) << command.error;
    EXPECT_EQ(command.photos.bundle, "app");
    EXPECT_EQ(command.photos.home, std::filesystem::path("h"));
    EXPECT_EQ(command.photos.files, (std::vector<std::string>{"a.png", "b.mp4"}));
}

TEST(CommandLine, CreateTakesAFolderAnIdAndAName) {
    // "My Notes" is a single argument, already joined by the shell, and must not be mistaken for
    // the folder although it comes first.
    const auto command =
        CommandLine::parse({"create", "--name", "My Notes", "notes", "--id", "org.x.n"});
    ASSERT_EQ(command.action, Action::Create) << command.error;
    EXPECT_EQ(command.create.folder, "notes");
    EXPECT_EQ(command.create.identifier, "org.x.n");
    EXPECT_EQ(command.create.name, "My Notes");

    const auto plain = CommandLine::parse({"create", "notes"});
    ASSERT_EQ(plain.action, Action::Create);
    // Both stay empty and are not filled with a default by the parser, so the default can be
    // worked out from the folder later.
    EXPECT_FALSE(plain.create.identifier.has_value());
    EXPECT_FALSE(plain.create.name.has_value());
}

// A null environment pointer means that the variable is not set, which is a different case from a
// set but unknown word.
struct LevelCase {
    std::vector<std::string> args;
    const char* environment;
    platform::LogLevel expected;
};

TEST(CommandLine, LogLevelComesFromTheOptionThenTheEnvironmentThenTheDefault) {
    using platform::LogLevel;
    // An option beats the environment in both directions: --verbose wins over "quiet" and -q over
    // "verbose". Environment words are matched without regard to case, and an unknown one such as
    // "chatty" is passed over in favour of the default, Console, without an error.
    const LevelCase cases[] = {
        {{"run", "app"}, nullptr, LogLevel::Console},
        {{"run", "app"}, "verbose", LogLevel::Info},
        {{"run", "app"}, "QUIET", LogLevel::Error},
        {{"run", "app"}, "default", LogLevel::Console},
        {{"run", "app"}, "chatty", LogLevel::Console},
        {{"run", "app", "--verbose"}, "quiet", LogLevel::Info},
        {{"run", "app", "-q"}, "verbose", LogLevel::Error},
        {{"-v", "run", "app"}, nullptr, LogLevel::Info},
    };
    for (const auto& c : cases) {
        const auto command = CommandLine::parse(c.args);
        EXPECT_EQ(logThresholdFor(command, c.environment), c.expected)
            << (c.environment ? c.environment : "(unset)");
    }
}

// Only a telling fragment of each text is looked for, which leaves the rest of the help free to be
// reworded. The create command has to appear in the general help as well as in its own.
TEST(CommandLine, EachHelpTextNamesItsCommand) {
    EXPECT_NE(std::string(usageText(Action::Help)).find("vellora run BUNDLE"), std::string::npos);
    EXPECT_NE(std::string(usageText(Action::RunHelp)).find("--no-controls"), std::string::npos);
    EXPECT_NE(std::string(usageText(Action::RunHelp)).find("--network TYPE"), std::string::npos);
    EXPECT_NE(std::string(usageText(Action::PhotosHelp)).find("vellora photos add"),
              std::string::npos);
    EXPECT_NE(std::string(usageText(Action::CreateHelp)).find("vellora create DIR"),
              std::string::npos);
    EXPECT_NE(std::string(usageText(Action::Help)).find("vellora create DIR"), std::string::npos);
}

}  // namespace
}  // namespace vellora
