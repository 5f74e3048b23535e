// Native plug-ins from outside the tree, as their authors make them: the SDK installed into
// a prefix of its own, a project made by `vellora create-plugin` built and tested against
// it, and the object loaded by an application made by `vellora create`.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFolder.h"

namespace vellora::test {
namespace {

using namespace std::chrono_literals;

// The limit runTool gives a single command, whether it installs, configures, compiles or packages.
constexpr auto kPatience = 120s;

ChildProcess::Environment quietSanitizers() {
    // With detect_leaks=0 AddressSanitizer skips its leak check at exit, which could otherwise
    // turn a successful run into a non-zero status and fail the checks made on it.
    return {{"ASAN_OPTIONS", "detect_leaks=0"}, {"VELLORA_LOG", std::nullopt}};
}

// Runs a program to its end; its exit status, with what it printed kept for the message.
int runTool(const std::vector<std::string>& argv, std::string* printed,
            const ChildProcess::Environment& environment = quietSanitizers()) {
    ChildProcess tool(argv, environment);
    const int status = tool.finish(kPatience);
    // Standard output comes first and standard error after it, so the order between the two
    // streams is lost. The string is replaced on each call: a failure message shows the latest
    // command only.
    if (printed != nullptr) {
        *printed = tool.output() + tool.error();
    }
    return status;
}

// Puts the program in front of its arguments: {"create", "x"} becomes {VELLORA_BINARY, "create",
// "x"}, the form runTool and ChildProcess take.
std::vector<std::string> vellora(std::vector<std::string> args) {
    args.insert(args.begin(), VELLORA_BINARY);
    return args;
}

// The SDK, installed once for the suite as `make install` installs it.
class PluginSdk : public ::testing::Test {
  protected:
    // Needs a finished build in VELLORA_BUILD_DIR. The outcome and the log are only stored here;
    // SetUp turns a failed installation into a test failure.
    static void SetUpTestSuite() {
        prefix_ = new ScratchFolder;
        std::string printed;
        installed_ = runTool({VELLORA_CMAKE, "--install", VELLORA_BUILD_DIR, "--prefix",
                              prefix_->path().string(), "--component", "sdk"},
                             &printed) == 0;
        installLog_ = new std::string(printed);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        delete installLog_;
    }
    // A fatal failure in SetUp keeps the test body from running, so after a failed installation
    // each test reports the install log and not some later error caused by it.
    void SetUp() override { ASSERT_TRUE(installed_) << *installLog_; }

    static ChildProcess::Environment sdkEnvironment() {
        auto environment = quietSanitizers();
        // pkg-config searches this folder before its default ones, so a project configured with
        // this environment finds the SDK in the scratch prefix ahead of one installed on the
        // machine.
        environment["PKG_CONFIG_PATH"] = (prefix_->path() / "lib/pkgconfig").string();
        return environment;
    }
    static std::filesystem::path includeDir() { return prefix_->path() / "include/vellora"; }

    // Makes an application that names the class for the service and logs what the page
    // hears as "page: ...".
    static std::filesystem::path makeApp(const ScratchFolder& folder, const std::string& service,
                                         const std::string& className) {
        const auto app = folder / "app";
        std::string printed;
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a path.
        EXPECT_EQ(runTool(vellora({"create", app.string()}), &printed), 0) << printed;
        std::string config = ScratchFolder::read(app / "config.xml");
        // Replacing zero characters inserts the feature before the first allow-navigation element.
        // The created config.xml must contain one: otherwise find gives npos and replace throws
        // std::out_of_range.
        config.replace(config.find("<allow-navigation"), 0,
                       "<feature name=\"" + service + "\"><param name=\"ios-package\" value=\"" +
                           className + "\" /></feature>\n    ");
        folder.write("app/config.xml", config);
        return app;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the installation
    // is made once and shared. Tests read the prefix and write into scratch folders of their own.
    static ScratchFolder* prefix_;
    static bool installed_;
    static std::string* installLog_;
};

ScratchFolder* PluginSdk::prefix_ = nullptr;
bool PluginSdk::installed_ = false;
std::string* PluginSdk::installLog_ = nullptr;

// Builds one source that includes the installed headers and has the compiler check it. A header in
// include/vellora/shell is written as "shell/Name.h", the way plug-in sources include it.
TEST_F(PluginSdk, EveryInstalledHeaderCompilesWithTheInstalledOnesAlone) {
    ScratchFolder folder;
    std::string source;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(includeDir())) {
        if (entry.path().extension() == ".h") {
            source +=
                "#include \"" + entry.path().lexically_relative(includeDir()).string() + "\"\n";
        }
    }
    // Without this check an installation that brought no headers would give an empty source, which
    // compiles and would let the test pass.
    ASSERT_NE(source.find("shell/VLRPluginModule.h"), std::string::npos) << source;
    const auto file = folder.write("all.cpp", source);
    std::string printed;
    // The only include folder passed is the installed one, so a header that includes a project
    // header left out of the installation fails here. -fsyntax-only checks the code without
    // writing an object.
    EXPECT_EQ(runTool({VELLORA_CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                       "-I" + includeDir().string(), file.string()},
                      &printed),
              0)
        << printed;
}

// Follows a plug-in from its template to a package. Each stage uses what the one before it left on
// disk, hence the fatal assertions between them.
TEST_F(PluginSdk, APluginFromTheTemplateBuildsPassesItsTestAndAnswersThePage) {
    ScratchFolder folder;
    const auto project = folder / "greeter";
    std::string printed;
    ASSERT_EQ(runTool(vellora({"create-plugin", project.string(), "--class", "GreeterPlugin",
                               "--service", "Greeter"}),
                      &printed),
              0)
        << printed;
    const auto build = project / "build";
    ASSERT_EQ(runTool({VELLORA_CMAKE, "-S", project.string(), "-B", build.string()}, &printed,
                      sdkEnvironment()),
              0)
        << printed;
    ASSERT_EQ(runTool({VELLORA_CMAKE, "--build", build.string()}, &printed, sdkEnvironment()), 0)
        << printed;
    ASSERT_EQ(runTool({(build / "GreeterPluginTest").string()}, &printed), 0) << printed;
    EXPECT_NE(printed.find("GreeterPluginTest: all passed"), std::string::npos) << printed;

    const auto app = makeApp(folder, "Greeter", "GreeterPlugin");
    // The application's folder serves as the install prefix, which puts the object in its plugins
    // folder and the script files under www/plugins, where the page's import looks for them.
    ASSERT_EQ(
        runTool({VELLORA_CMAKE, "--install", build.string(), "--prefix", app.string()}, &printed),
        0)
        << printed;
    ASSERT_TRUE(std::filesystem::exists(app / "plugins/GreeterPlugin.so"));
    ASSERT_TRUE(std::filesystem::exists(app / "www/plugins/Greeter.d.ts"));
    std::string script = ScratchFolder::read(app / "www/app.js");
    // The page calls hello twice: 'Ada' resolves to the greeting, while the empty name rejects,
    // and its message carries the service and action in front, as in "Greeter.hello: hello needs a
    // name".
    script = "import { hello } from './plugins/Greeter.js';\n" + script +
             "\ndocument.addEventListener('deviceready', async () => {\n"
             "  console.log('page: ' + await hello('Ada'));\n"
             "  hello('').catch((e) => console.log('page: refused: ' + e.message));\n"
             "});\n";
    folder.write("app/www/app.js", script);

    ChildProcess run(vellora({"run", app.string(), "--home", (folder / "home").string()}),
                     quietSanitizers());
    // The page's console lines are read from the program's standard error. Both must have
    // appeared, in either order, before the wait succeeds.
    EXPECT_TRUE(run.waitForError(
        [](const std::string& e) {
            return e.find("page: Hello, Ada!") != std::string::npos &&
                   e.find("page: refused: Greeter.hello: hello needs a name") != std::string::npos;
        },
        60s))
        << run.error();
    // This run was started without --exit-on-load, so the test ends it; its exit status is not
    // checked.
    run.terminate();
    run.finish(30s);

    // The application's package carries its plug-ins.
    ASSERT_EQ(runTool(vellora({"package", app.string(), "--deb", "--maintainer",
                               "Plug-in Tester <tester@example.org>", "--out",
                               (folder / "out").string()}),
                      &printed),
              0)
        << printed;
    // The test does not rely on the package's file name: it takes the first entry of the output
    // folder, which must therefore hold nothing else.
    const auto deb = std::filesystem::directory_iterator(folder / "out")->path();
    ASSERT_EQ(runTool({"/usr/bin/dpkg-deb", "--contents", deb.string()}, &printed), 0) << printed;
    EXPECT_NE(printed.find("/plugins/GreeterPlugin.so"), std::string::npos) << printed;
}

// Objects that are no plug-in for this shell, each refused with the one line that says why,
// while the application still runs.
TEST_F(PluginSdk, ObjectsBuiltWronglyAreRefusedWithOneLineEach) {
    struct Case {
        const char* className;
        const char* source;
        const char* why;
    };
    // Each source gets one step further than the one before. The first exports version 999 and
    // fails on the version; the second has version 2 but no register function; the third has both
    // but registers another name. The number 2 stands in the first message and the second source,
    // so both change with the ABI version.
    const Case cases[] = {
        {"OldPlugin",
         "#include \"shell/VLRPluginModule.h\"\n"
         "extern \"C\" __attribute__((visibility(\"default\"))) const int "
         "vellora_plugin_abi_version = 999;\n"
         "extern \"C\" __attribute__((visibility(\"default\"))) void "
         "vellora_plugin_register(vellora::VLRPluginRegistrar&) {}\n",
         "is built for plug-in ABI version 999, and this vellora has version 2: rebuild it "
         "against this vellora's SDK"},
        {"NoEntryPlugin",
         "extern \"C\" __attribute__((visibility(\"default\"))) const int "
         "vellora_plugin_abi_version = 2;\n",
         "has no plug-in entry point (vellora_plugin_register): write one with "
         "VELLORA_PLUGIN(registrar) in a source of the plug-in"},
        {"OtherPlugin",
         "#include \"shell/VLRPlugin.h\"\n#include \"shell/VLRPluginModule.h\"\n"
         "class Other : public vellora::VLRPlugin {};\n"
         "VELLORA_PLUGIN(registrar) { registrar.registerClass<Other>(\"SomethingElse\"); }\n",
         "does not register that class (it registers SomethingElse)"},
    };
    ScratchFolder folder;
    const auto app = folder / "app";
    std::string printed;
    ASSERT_EQ(runTool(vellora({"create", app.string()}), &printed), 0) << printed;
    std::string features;
    for (const auto& c : cases) {
        const auto source = folder.write(std::string(c.className) + ".cpp", c.source);
        const auto object = app / "plugins" / (std::string(c.className) + ".so");
        std::filesystem::create_directories(object.parent_path());
        // The compilation itself must succeed, so that a refusal can only come from loading the
        // object.
        ASSERT_EQ(runTool({VELLORA_CXX, "-std=c++20", "-shared", "-fPIC",
                           "-I" + includeDir().string(), source.string(), "-o", object.string()},
                          &printed),
                  0)
            << printed;
        // Service and class names differ: OldPlugin is named for the service SOldPlugin. The class
        // name is also the object's file name, plugins/OldPlugin.so.
        features += std::string("<feature name=\"S") + c.className +
                    "\"><param name=\"ios-package\" value=\"" + c.className + "\" /></feature>";
    }
    std::string config = ScratchFolder::read(app / "config.xml");
    config.replace(config.find("<allow-navigation"), 0, features);
    folder.write("app/config.xml", config);

    // With --exit-on-load the program ends by itself, so status 0 together with the "first page
    // loaded" line shows that the refused plug-ins did not stop the application.
    ChildProcess run(
        vellora({"run", app.string(), "--home", (folder / "home").string(), "--exit-on-load"}),
        quietSanitizers());
    EXPECT_EQ(run.finish(60s), 0) << run.error();
    EXPECT_NE(run.output().find("vellora: first page loaded"), std::string::npos);
    for (const auto& c : cases) {
        // The whole line is compared, from the program's name through the object's full path to
        // the line break, so extra text after the reason fails the test too.
        const std::string line =
            std::string("vellora: plug-in class \"") + c.className +
            "\" not loaded: " + (app / "plugins" / (std::string(c.className) + ".so")).string() +
            " " + c.why + "\n";
        EXPECT_NE(run.error().find(line), std::string::npos) << line << "\n" << run.error();
    }
}

}  // namespace
}  // namespace vellora::test
