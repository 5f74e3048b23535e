// The vellora command as a user runs it: a real process, a real window on the test's
// virtual display, its exit status and what it prints.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFolder.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"

namespace vellora::test {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// A cold web process on a loaded machine; a passing test never waits this long.
constexpr auto kPatience = 30s;

// Reads from the source tree, so the bundles written here carry the current bridge script and not
// a copy kept with the tests.
std::string sourceFile(const std::string& relative) {
    return ScratchFolder::read(std::filesystem::path(VELLORA_SOURCE_DIR) / relative);
}

// The extra text goes inside the dict, after the identifier, so it must be complete key and value
// pairs.
std::string plist(const std::string& identifier, const std::string& extra = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string>" + extra + "</dict></plist>";
}

// The page reports through the console plug-in, whose lines the command prints.
constexpr const char* kConsoleFeature =
    R"(<feature name="Console"><param name="ios-package" value="VLRLogger"/></feature>)";

// The console feature is part of every configuration built here, because the page's report() goes
// through it. Extra elements follow it inside the widget.
std::string config(const std::string& identifier, const std::string& extra = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><widget id=")" + identifier + R"(">)" +
           kConsoleFeature + extra + "</widget>";
}

// A page with the bridge and a report(text) helper that logs "page: <text>".
std::string page(const std::string& script, const std::string& body = "") {
    // The script runs in the head, before the body is parsed. A page that touches document.body
    // therefore has to wait for DOMContentLoaded, and one that reports waits for deviceready or
    // for a call from the application.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"vellora.js\">"
           "</script><script>function report(text) { vellora.exec(null, null, 'Console', "
           "'logLevel', ['LOG', 'page: ' + text]); }\n" +
           script + "</script></head><body>" + body + "</body></html>";
}

// Writes a bundle into the folder and returns its path.
std::filesystem::path writeBundle(const ScratchFolder& folder, const std::string& name,
                                  const std::string& info, const std::string& configXml,
                                  const std::string& index) {
    // An empty info or configXml leaves that file out of the bundle altogether, which is not the
    // same as writing an empty file.
    if (!info.empty()) {
        folder.write(name + "/Info.plist", info);
    }
    if (!configXml.empty()) {
        folder.write(name + "/config.xml", configXml);
    }
    folder.write(name + "/www/vellora.js", sourceFile("js/vellora.js"));
    folder.write(name + "/www/index.html", index);
    return folder / name;
}

// Returned by value, so a test can change its own copy before starting the process, as the display
// and log level tests do.
ChildProcess::Environment baseEnvironment() {
    // The sanitizers' leak report covers the libraries' own start-up leaks, which the
    // command does not own; the exit status must be the command's.
    return {{"ASAN_OPTIONS", "detect_leaks=0"}, {"VELLORA_LOG", std::nullopt}};
}

std::vector<std::string> vellora(std::vector<std::string> args) {
    args.insert(args.begin(), VELLORA_BINARY);
    return args;
}

// Tests compare the number of lines this returns, so empty lines and the toolkit's remark are
// dropped here and not in each test. A last line without a newline is still returned.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // GLib's own chatter on a display without an accessibility bus is not ours.
        if (!line.empty() && line.find("a11y bus") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Compares whole lines: "page: hello" does not match a line that goes on after those words. Tests
// that look for a part of a line use find on the text instead.
bool hasLine(const std::string& text, const std::string& line) {
    const auto lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs a program to its end and gives its standard output.
std::string runTool(const std::vector<std::string>& argv) {
    // The exit status is not passed on. A tool that fails yields whatever it printed, and the
    // caller's search for the expected text then fails.
    ChildProcess tool(argv);
    tool.finish(10s);
    return tool.output();
}

TEST(VelloraCommand, ThingsThatAreNoBundleEndTheRunWithOneLineAndAFailure) {
    ScratchFolder folder;
    // Four ways to be no bundle: nothing inside, an index.html without a www folder around it, a
    // configuration that does not parse, and one that parses but names no application.
    std::filesystem::create_directories(folder / "empty");
    folder.write("www-only/index.html", "<p>hello</p>");
    folder.write("malformed/www/index.html", "");
    folder.write("malformed/config.xml", "<widget id=\"org.example.m\">\n<name>M</nam>\n</widget>");
    folder.write("nameless/www/index.html", "");
    folder.write("nameless/config.xml", "<widget/>");
    struct Case {
        std::string bundle;
        std::string line;
    };
    const Case cases[] = {
        {"empty", "is not an application bundle: it has no Info.plist, config.xml or www folder"},
        {"www-only",
         "is not an application bundle: it has no Info.plist, config.xml or www folder"},
        {"malformed", "config.xml is not well-formed XML: line 2, column 10: mismatched tag"},
        {"nameless",
         "has no bundle identifier: neither a CFBundleIdentifier in Info.plist nor an "
         "id on config.xml's widget"},
    };
    for (const auto& c : cases) {
        // A screenshot without --exit-after must not make such a run wait either.
        ChildProcess run(
            vellora({"run", (folder / c.bundle).string(), "--home", (folder / "home").string(),
                     "--screenshot", (folder / "shot.png").string()}),
            baseEnvironment());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(kPatience), 1) << c.bundle;
        const auto lines = linesOf(run.error());
        // Exactly one line is allowed, so a second message from a later stage of the start would
        // fail the case. Being an ASSERT, it also guards the lines[0] below against an empty list.
        ASSERT_EQ(lines.size(), 1u) << run.error();
        // rfind with position 0 looks at the start of the line only, so this is a "starts with"
        // check.
        EXPECT_EQ(lines[0].rfind("vellora: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_FALSE(std::filesystem::exists(folder / "shot.png"));
    }
}

TEST(VelloraCommand, WithoutADisplayItSaysSoAndHowToRunUnderXvfb) {
    ScratchFolder folder;
    const auto bundle = writeBundle(folder, "app", plist("org.example.nodisplay"),
                                    config("org.example.nodisplay"), page(""));
    auto environment = baseEnvironment();
    // Both variables have to go: GTK can open its window through either Wayland or X11, and one
    // that was left set could still give it a display.
    environment["DISPLAY"] = std::nullopt;
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string()}),
                     environment);
    EXPECT_EQ(run.finish(kPatience), 1);
    const auto lines = linesOf(run.error());
    ASSERT_EQ(lines.size(), 1u) << run.error();
    EXPECT_NE(lines[0].find("no display"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("xvfb-run"), std::string::npos) << lines[0];
    // The line has to blame the display. A message about the web view engine would send the user
    // looking in the wrong place.
    EXPECT_EQ(lines[0].find("web view engine"), std::string::npos) << lines[0];
}

TEST(VelloraCommand, TheVersionIsTheProductsOneEverywhere) {
    // Three spellings of the same request, each answered on standard output with the same single
    // line.
    for (const char* option : {"--version", "-V", "version"}) {
        ChildProcess version(vellora({option}), baseEnvironment());
        EXPECT_EQ(version.finish(kPatience), 0);
        EXPECT_EQ(version.output(), "vellora 6.2.0\n") << option;
    }
    ScratchFolder folder;
    const auto bundle = writeBundle(folder, "app", plist("org.example.version"),
                                    config("org.example.version"), page(""));
    // The number also has to appear in the start-up message, which --verbose brings out.
    // --exit-on-load lets the run end by itself with status 0, so nothing here has to terminate
    // it.
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string(),
                              "--verbose", "--exit-on-load"}),
                     baseEnvironment());
    EXPECT_EQ(run.finish(kPatience), 0) << run.error();
    EXPECT_TRUE(hasLine(run.error(), "Tulvek Vellora native platform version 6.2.0 is starting."))
        << run.error();
}

TEST(VelloraCommand, LogLevelsShowWhatTheyPromise) {
    ScratchFolder folder;
    // A start-up plug-in, so the start-up is timed.
    const auto bundle =
        writeBundle(folder, "app", plist("org.example.levels"),
                    config("org.example.levels",
                           R"(<feature name="IntentAndNavigationFilter"><param name="ios-package" )"
                           R"(value="VLRIntentAndNavigationFilter" onload="true"/></feature>)"),
                    page("document.addEventListener('deviceready', function () { "
                         "report('hello'); });"));
    struct Case {
        std::vector<std::string> options;
        // The value for VELLORA_LOG; nullopt stands for a run without one.
        std::optional<std::string> environment;
        bool startUpLines;
        bool console;
    };
    // Option and environment are tried separately and then against each other. In the last case
    // the environment asks for verbose and the option for quiet, and the option wins: neither the
    // start-up lines nor the page's line may appear.
    const Case cases[] = {
        {{}, std::nullopt, false, true}, {{"--verbose"}, std::nullopt, true, true},
        {{}, "verbose", true, true},     {{"--quiet"}, std::nullopt, false, false},
        {{}, "quiet", false, false},     {{"--quiet"}, "verbose", false, false},
    };
    for (const auto& c : cases) {
        // The test normally ends the run itself with terminate(). The 30 seconds are a limit of
        // the application's own.
        std::vector<std::string> args = {
            "run", bundle.string(), "--home", (folder / "home").string(), "--exit-after", "30"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto environment = baseEnvironment();
        environment["VELLORA_LOG"] = c.environment;
        ChildProcess run(vellora(args), environment);
        if (c.console) {
            EXPECT_TRUE(run.waitForError(
                [](const std::string& text) { return hasLine(text, "page: hello"); }, kPatience))
                << run.error();
        } else {
            // Nothing to wait for: the page's line would have come by the time the
            // page has loaded on any machine that runs the other cases.
            run.waitForError([](const std::string&) { return false; }, 4s);
            EXPECT_FALSE(hasLine(run.error(), "page: hello")) << run.error();
        }
        run.terminate();
        // A terminated run ends with status 0, so being stopped from outside counts as a normal
        // end.
        EXPECT_EQ(run.finish(kPatience), 0) << run.error();
        const std::string& text = run.error();
        // Comparing against the expected flag tests both directions: the lines must be there in a
        // verbose run and must be absent in the others.
        EXPECT_EQ(hasLine(text, "Tulvek Vellora native platform version 6.2.0 is starting."),
                  c.startUpLines)
            << text;
        // The timing line depends on the onload plug-in in the configuration above; without one
        // there would be no plug-in start-up to time.
        EXPECT_EQ(text.find("[VLRTimer]") != std::string::npos, c.startUpLines) << text;
        EXPECT_EQ(text.find("is not defined and will default to") != std::string::npos,
                  c.startUpLines)
            << text;
        // Told when the preference is absent, so it is a default like the others.
        EXPECT_EQ(text.find("Fallback to default value of \"all\" types.") != std::string::npos,
                  c.startUpLines)
            << text;
    }
}

TEST(VelloraCommand, EachApplicationKeepsItsWebDataInItsOwnHome) {
    ScratchFolder folder;
    // The transaction may complete before or after deviceready. If before, the listener added in
    // oncomplete reports; if after, the velloraReady flag is already set and the page reports at
    // once. Either way 'stored' comes after the data is committed.
    const auto writer = writeBundle(
        folder, "writer", plist("org.example.writer"), config("org.example.writer"),
        page("localStorage.setItem('note', 'from the writer');\n"
             "var open = indexedDB.open('notes', 1);\n"
             "open.onupgradeneeded = function () { open.result.createObjectStore('n'); };\n"
             "open.onsuccess = function () {\n"
             "  var tx = open.result.transaction('n', 'readwrite');\n"
             "  tx.objectStore('n').put('kept', 'k');\n"
             "  tx.oncomplete = function () {\n"
             "    document.addEventListener('deviceready', function () { report('stored'); });\n"
             "    if (window.velloraReady) report('stored');\n"
             "  };\n"
             "};\n"
             "document.addEventListener('deviceready', function () { window.velloraReady = "
             "true; });"));
    // Lists the databases instead of opening 'notes', because opening a missing database would
    // create it and spoil the result for the reader's own home.
    const auto reader = writeBundle(
        folder, "reader", plist("org.example.reader"), config("org.example.reader"),
        page("document.addEventListener('deviceready', function () {\n"
             "  indexedDB.databases().then(function (list) {\n"
             "    report('seen ' + JSON.stringify({note: localStorage.getItem('note'),\n"
             "      databases: list.map(function (d) { return d.name; })}));\n"
             "  });\n"
             "});"));
    const auto writerHome = folder / "writer-home";
    const auto readerHome = folder / "reader-home";

    // The writer stores, and its data reaches its own home's folders.
    {
        // The block ends the writer before its folders are inspected and before the reader is
        // started in the same home.
        ChildProcess run(vellora({"run", writer.string(), "--home", writerHome.string()}),
                         baseEnvironment());
        ASSERT_TRUE(run.waitForError(
            [](const std::string& text) { return hasLine(text, "page: stored"); }, kPatience))
            << run.error();
        run.terminate();
        EXPECT_EQ(run.finish(kPatience), 0) << run.error();
    }
    const auto webData = writerHome / "Library/WebKit/WebsiteData";
    bool localStorageFile = false;
    bool indexedDBFile = false;
    // The iterator throws when the folder does not exist, so a writer that stored its data
    // elsewhere fails the test here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(webData)) {
        const std::string path = entry.path().string();
        // The whole path is searched, so a folder of that name counts as well as a file. The flags
        // gather over all entries, since the two kinds of data lie under different names.
        localStorageFile |= path.find("LocalStorage") != std::string::npos;
        indexedDBFile |= path.find("IndexedDB") != std::string::npos;
    }
    EXPECT_TRUE(localStorageFile) << webData;
    EXPECT_TRUE(indexedDBFile) << webData;
    EXPECT_TRUE(std::filesystem::is_directory(writerHome / "Library/Caches/WebKit"));

    // Runs the reader in the given home and returns the JSON it reported, or an empty string if no
    // report came in time, which matches neither expectation. The same bundle is used for both
    // calls, so a difference in the results comes from the home alone.
    const auto readIn = [&](const std::filesystem::path& home) {
        ChildProcess run(vellora({"run", reader.string(), "--home", home.string()}),
                         baseEnvironment());
        std::string seen;
        run.waitForError(
            [&seen](const std::string& text) {
                for (const auto& line : linesOf(text)) {
                    if (line.rfind("page: seen ", 0) == 0) {
                        // "page: seen " is 11 characters long, so what is left is the JSON. The
                        // predicate stores it through the captured reference, since waitForError
                        // itself tells only whether the line came.
                        seen = line.substr(11);
                        return true;
                    }
                }
                return false;
            },
            kPatience);
        run.terminate();
        run.finish(kPatience);
        return seen;
    };
    // Another application in another home sees nothing of it...
    EXPECT_EQ(readIn(readerHome), R"({"note":null,"databases":[]})");
    // ...while the data is really there for whoever runs in the writer's home.
    EXPECT_EQ(readIn(writerHome), R"({"note":"from the writer","databases":["notes"]})");
}

TEST(VelloraCommand, ThePageHasTheScreenSizeBeforeItRuns) {
    ScratchFolder folder;
    // The size is noted at three moments and reported once, by whichever of load and deviceready
    // comes second. DOMContentLoaded precedes load, so its entry is there by then.
    const auto bundle = writeBundle(
        folder, "app", plist("org.example.size"), config("org.example.size"),
        page("var sizes = {};\n"
             "function note(name) {\n"
             "  sizes[name] = innerWidth + 'x' + innerHeight;\n"
             "  if (sizes.load && sizes.deviceready) report('sizes ' + JSON.stringify(sizes));\n"
             "}\n"
             "document.addEventListener('DOMContentLoaded', function () { "
             "note('DOMContentLoaded'); });\n"
             "window.addEventListener('load', function () { note('load'); });\n"
             "document.addEventListener('deviceready', function () { note('deviceready'); });"));
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string()}),
                     baseEnvironment());
    ASSERT_TRUE(run.waitForError(
        [](const std::string& text) { return text.find("page: sizes ") != std::string::npos; },
        kPatience))
        << run.error();
    run.terminate();
    run.finish(kPatience);
    // Skips the 12 characters of "page: sizes ", leaving start at the opening brace. The text up
    // to the next newline is the JSON.
    const auto start = run.error().find("page: sizes ") + 12;
    // Exceptions are switched off, so a damaged line gives a value that differs from the expected
    // one, and the comparison below fails with the error output shown.
    const auto sizes = Json::parse(run.error().substr(start, run.error().find('\n', start) - start),
                                   nullptr, false);
    // One wrong entry is enough to fail: a page that was laid out at another size first and
    // resized later would differ at DOMContentLoaded.
    EXPECT_EQ(
        sizes,
        (Json{{"DOMContentLoaded", "390x844"}, {"load", "390x844"}, {"deviceready", "390x844"}}))
        << run.error();
}

// What the X server knows of a top-level window.
struct XWindow {
    // The hexadecimal id as xwininfo prints it, ready to be handed back to xprop.
    std::string id;
    int width = 0;
    int height = 0;
    std::string properties;  // xprop's lines
};

// The top-level window with this title, found with xwininfo, described with xprop.
std::optional<XWindow> windowTitled(const std::string& title) {
    // Gives the first match, or nullopt when no window has the title. The window has to exist at
    // the time of the call, so callers ask while the application is running.
    const std::string tree = runTool({"/usr/bin/xwininfo", "-root", "-tree"});
    // The title becomes part of the pattern as it is, so it must not contain characters with a
    // meaning in regular expressions. For a line with 0x1200003 "To-do Window Test" and later
    // 500x844+10+10, the groups are 0x1200003, 500 and 844; the plus sign marks the size as the
    // one followed by a position.
    const std::regex pattern("(0x[0-9a-f]+) \"" + title + "\".* ([0-9]+)x([0-9]+)\\+");
    std::smatch match;
    std::istringstream in(tree);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, pattern)) {
            // The match refers into line, so the values are copied out here, before another
            // getline could overwrite it.
            XWindow window{match[1], std::stoi(match[2]), std::stoi(match[3]), ""};
            // Naming the properties keeps the output to those the tests look at: class, size hints
            // and the icon.
            window.properties = runTool({"/usr/bin/xprop", "-id", window.id, "WM_CLASS",
                                         "WM_NORMAL_HINTS", "_NET_WM_ICON_NAME", "_NET_WM_ICON"});
            return window;
        }
    }
    return std::nullopt;
}

// A small PNG made here, for the bundle's icon.
void writeIcon(const std::filesystem::path& file) {
    // The 32 by 32 size matters beyond this function: the packaging test expects the icon in the
    // 32x32 folder of the icon theme.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
    cairo_paint(cr);
    // The drawing context goes first, then the picture is written, and the surface is released
    // last because the writing still needs it.
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

TEST(VelloraCommand, TheWindowIsTheApplicationsAndKeepsTheDevicesSize) {
    ScratchFolder folder;
    // A page far taller than the screen: the window once grew with it.
    std::string paragraphs;
    // Eighty paragraphs are far more than 844 points can hold, so a window that followed its
    // content would fail the height check.
    for (int i = 0; i < 80; ++i) {
        paragraphs += "<p>Paragraph " + std::to_string(i) + " of a long to-do list.</p>";
    }
    const auto bundle = writeBundle(
        folder, "todo",
        plist("org.example.todo",
              "<key>CFBundleDisplayName</key><string>To-do Window Test</string>"
              "<key>CFBundleIconFile</key><string>todo-window-icon.png</string>"),
        config("org.example.todo"),
        page("document.addEventListener('deviceready', function () { report('ready'); });",
             paragraphs));
    // Comes after writeBundle, because the bundle's folder has to exist before the picture can be
    // saved in it. The name is the one CFBundleIconFile gives.
    writeIcon(bundle / "todo-window-icon.png");

    struct Case {
        std::vector<std::string> options;
        bool controls;
        bool resizable;
    };
    // Controls beside the screen and a resizable window are separate expectations. The phone and
    // tablet have controls unless they are switched off, while the desktop has none without being
    // told and is the one the user may resize.
    const Case cases[] = {
        {{}, true, false},
        {{"--no-controls"}, false, false},
        {{"--device", "tablet"}, true, false},
        {{"--device", "desktop"}, false, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"run", bundle.string(), "--home",
                                         (folder / "home").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildProcess run(vellora(args), baseEnvironment());
        ASSERT_TRUE(run.waitForError(
            [](const std::string& text) { return hasLine(text, "page: ready"); }, kPatience))
            << run.error();
        // Asked before terminate(), since the window disappears with the process. The result is
        // asserted after the run has ended, so a missing window does not cut the shutdown short.
        const auto window = windowTitled("To-do Window Test");
        run.terminate();
        EXPECT_EQ(run.finish(kPatience), 0) << run.error();
        ASSERT_TRUE(window) << runTool({"/usr/bin/xwininfo", "-root", "-tree"});
        // Two options mean "--device" and its value. No option or the single --no-controls leaves
        // the default, the phone.
        const std::string device = c.options.size() == 2 ? c.options[1] : "phone";
        SCOPED_TRACE(device + (c.controls ? "" : ", no controls"));

        EXPECT_NE(window->properties.find(R"(WM_CLASS(STRING) = "org.example.todo", )"
                                          R"("org.example.todo")"),
                  std::string::npos)
            << window->properties;
        EXPECT_NE(window->properties.find("_NET_WM_ICON(CARDINAL)"), std::string::npos)
            << window->properties;

        // Screen sizes in points for each profile: 820 by 1180, 1280 by 800 and 390 by 844.
        const int screenWidth = device == "tablet" ? 820 : device == "desktop" ? 1280 : 390;
        const int screenHeight = device == "tablet" ? 1180 : device == "desktop" ? 800 : 844;
        // The virtual display is 1280x1024: the tablet's screen is taller than that, and
        // the desktop's fits it.
        if (device != "tablet") {
            EXPECT_EQ(window->height, screenHeight);
        }
        if (c.controls) {
            // The controls add to the width without hiding any of the screen. For the phone, a
            // width from 391 to 689 passes; the upper limit catches a window that grew for another
            // reason.
            EXPECT_GT(window->width, screenWidth);
            EXPECT_LT(window->width, screenWidth + 300);
        } else {
            EXPECT_EQ(window->width, screenWidth);
        }
        // GTK marks a window the user cannot resize with equal minimum and maximum sizes.
        const bool fixed = std::regex_search(
            window->properties,
            std::regex("minimum size: ([0-9]+) by ([0-9]+)[\\s\\S]*maximum size: \\1 by \\2"));
        EXPECT_EQ(!fixed, c.resizable) << window->properties;
    }
}

// The size of a PNG file's picture; 0 by 0 when it cannot be read.
std::pair<int, int> pictureSize(const std::filesystem::path& file) {
    // On failure cairo returns a surface in an error state, not a null pointer. The status
    // therefore decides whether there is a size to read, and the surface is destroyed in both
    // cases.
    cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
    std::pair<int, int> size{0, 0};
    if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) {
        size = {cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture)};
    }
    cairo_surface_destroy(picture);
    return size;
}

TEST(VelloraCommand, TheDesktopWindowFitsASmallerMonitor) {
    ScratchFolder folder;
    const auto bundle =
        writeBundle(folder, "app", plist("org.example.fit"), config("org.example.fit"), page(""));
    // The picture stands in for the window here: it is taken from the page's area, so its size
    // tells how far the window was reduced.
    const auto shot = folder / "shot.png";
    // A display of its own, smaller than the desktop profile's 1280 by 800.
    ChildProcess run({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x700x24", VELLORA_BINARY,
                      "run", bundle.string(), "--home", (folder / "home").string(), "--device",
                      "desktop", "--screenshot", shot.string()},
                     baseEnvironment());
    EXPECT_EQ(run.finish(kPatience), 0) << run.error();
    // The width of the monitor, and its height less room for a title bar and a panel.
    EXPECT_EQ(pictureSize(shot), (std::pair<int, int>{1024, 636}));
}

TEST(VelloraCommand, TheScreenshotShowsThePaintedPage) {
    ScratchFolder folder;
    // With no margin and the full height of the view, the colour covers the whole picture, so the
    // point sampled below does not have to be exact. The style is set on DOMContentLoaded because
    // the body does not exist while the script runs.
    const auto bundle =
        writeBundle(folder, "app", plist("org.example.shot"), config("org.example.shot"),
                    page("document.addEventListener('DOMContentLoaded', function () {\n"
                         "  document.body.style.margin = '0';\n"
                         "  document.body.style.height = '100vh';\n"
                         "  document.body.style.background = 'rgb(0, 128, 255)';\n"
                         "});"));
    const auto shot = folder / "shot.png";
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string(),
                              "--screenshot", shot.string()}),
                     baseEnvironment());
    // Taking the screenshot ends the run, so neither --exit-after nor terminate() is needed.
    EXPECT_EQ(run.finish(kPatience), 0) << run.error();
    cairo_surface_t* picture = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    // Both formats use four bytes a pixel with red, green and blue in the same places, so the
    // reading below works for either.
    ASSERT_EQ(cairo_image_surface_get_format(picture) == CAIRO_FORMAT_ARGB32 ||
                  cairo_image_surface_get_format(picture) == CAIRO_FORMAT_RGB24,
              true);
    // The phone's pixels: three a point.
    EXPECT_EQ(cairo_image_surface_get_width(picture), 3 * 390);
    EXPECT_EQ(cairo_image_surface_get_height(picture), 3 * 844);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    std::uint32_t pixel = 0;
    // Samples the point (195, 400), which is pixel (585, 1200): 1200 rows of stride bytes, then
    // 585 times 4, or 2340, bytes into the row. Rows are found through the stride because cairo
    // may pad them. The copy avoids reading the bytes through a pointer of another type.
    std::memcpy(&pixel, data + 3 * 400 * stride + 3 * 195 * 4, 4);
    // Cairo stores a pixel as a 32-bit number in the machine's byte order, so the shifts give red,
    // green and blue on any machine. The tolerance of 3 allows for small rounding in the colours.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xff), 0, 3);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xff), 128, 3);
    EXPECT_NEAR(static_cast<int>(pixel & 0xff), 255, 3);
    cairo_surface_destroy(picture);
}

TEST(VelloraCommand, APageWithoutTheBridgeStillShowsItsConsoleAndErrorsAndIsToldWhatToAdd) {
    // No vellora.js and no console plug-in: a developer still sees what went wrong.
    ScratchFolder folder;
    // Served from the bundle's own scheme: WebKit hides where errors of file:// pages come from.
    folder.write("app/config.xml", R"(<widget id="org.example.errors">)"
                                   R"(<preference name="scheme" value="app"/></widget>)");
    folder.write("app/www/index.html",
                 "<!doctype html><html><head><script>\n"
                 "console.log('hello', {a: 1});\n"
                 "Promise.reject(new Error('nobody caught this'));\n"
                 "missingFunction();\n"
                 "</script></head><body></body></html>");
    ChildProcess run(
        vellora({"run", (folder / "app").string(), "--home", (folder / "home").string()}),
        baseEnvironment());
    // Waits for four separate messages at once, in whatever order they arrive. The object passed
    // to console.log is expected as JSON, {"a":1}, and the location has to name the scheme set in
    // the configuration.
    const auto seen = [](const std::string& error) {
        return error.find("[log] hello {\"a\":1}") != std::string::npos &&
               error.find("did not load vellora.js") != std::string::npos &&
               error.find("[page error] unhandled rejection: Error: nobody caught this") !=
                   std::string::npos &&
               error.find("(app://localhost/:4:") != std::string::npos;
    };
    EXPECT_TRUE(run.waitForError(seen, kPatience)) << run.error();
    // The location alone would not tell what kind of error it was, so the type is checked as well,
    // and then that the hint gives the exact tag to add.
    EXPECT_NE(run.error().find("[page error] ReferenceError"), std::string::npos) << run.error();
    EXPECT_NE(run.error().find("add <script src=\"vellora.js\"></script> to its <head>"),
              std::string::npos);
    run.terminate();
    run.finish(kPatience);
}

TEST(VelloraCommand, WatchReloadsThePageWhenAFileOfTheApplicationChanges) {
    ScratchFolder folder;
    folder.write("app/config.xml", R"(<widget id="org.example.watch"></widget>)");
    // The two versions differ in the number they log, so the output shows which file the page was
    // loaded from.
    const auto version = [](int n) {
        return "<!doctype html><html><head><script>console.log('version " + std::to_string(n) +
               "');</script></head><body></body></html>";
    };
    folder.write("app/www/index.html", version(1));
    ChildProcess run(vellora({"run", (folder / "app").string(), "--home",
                              (folder / "home").string(), "--watch"}),
                     baseEnvironment());
    // The file may only be changed once version 1 has run. Changed earlier, it could be read as
    // version 2 by the first load, and there would be no reload to see.
    ASSERT_TRUE(run.waitForError(
        [](const std::string& e) { return e.find("[log] version 1") != std::string::npos; },
        kPatience))
        << run.error();
    folder.write("app/www/index.html", version(2));
    EXPECT_TRUE(run.waitForError(
        [](const std::string& e) { return e.find("[log] version 2") != std::string::npos; },
        kPatience))
        << run.error();
    // The message names the file relative to the bundle, not by its full path in the scratch
    // folder.
    EXPECT_NE(run.error().find("vellora: www/index.html changed; reloading the page"),
              std::string::npos);
    run.terminate();
    run.finish(kPatience);
}

TEST(VelloraCommand, AnApplicationOpenedWithAURLHandsItToThePage) {
    ScratchFolder folder;
    const auto bundle = writeBundle(
        folder, "app", plist("org.example.opened"),
        config("org.example.opened", R"(<feature name="HandleOpenUrl"><param name="ios-package" )"
                                     R"(value="VLRHandleOpenURL" onload="true"/></feature>)"),
        page("function handleOpenURL(url) { report('opened ' + url); }"));
    // The %20 in the query must arrive as it was given: a URL that was decoded on the way would
    // show a blank there and not match.
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string(),
                              "--open-url", "notes://item/1?x=%20y"}),
                     baseEnvironment());
    EXPECT_TRUE(run.waitForError(
        [](const std::string& e) {
            return e.find("page: opened notes://item/1?x=%20y") != std::string::npos;
        },
        kPatience))
        << run.error();
    run.terminate();
    run.finish(kPatience);
}

TEST(VelloraCommand, ASecondStartWithAURLHandsItToTheRunningInstance) {
    ScratchFolder folder;
    const auto bundle = writeBundle(
        folder, "app", plist("org.example.single"),
        config("org.example.single", R"(<feature name="HandleOpenUrl"><param name="ios-package" )"
                                     R"(value="VLRHandleOpenURL" onload="true"/></feature>)"),
        page("function handleOpenURL(url) { report('opened ' + url); }"));
    const auto home = (folder / "home").string();
    ChildProcess first(
        vellora({"run", bundle.string(), "--home", home, "--open-url", "single://first"}),
        baseEnvironment());
    // The first instance must be running with its page able to take URLs before the second is
    // started; otherwise there would be nobody to hand the URL to.
    ASSERT_TRUE(first.waitForError(
        [](const std::string& e) {
            return e.find("page: opened single://first") != std::string::npos;
        },
        kPatience))
        << first.error();

    // Same bundle and same home as the first, with only the URL changed, so that the start is
    // recognised as a repeat.
    ChildProcess second(
        vellora({"run", bundle.string(), "--home", home, "--open-url", "single://second"}),
        baseEnvironment());
    // The second process ends by itself with success and tells on standard output what it did. The
    // wait after it confirms that the URL really reached the first instance's page.
    EXPECT_EQ(second.finish(kPatience), 0) << second.error();
    EXPECT_TRUE(hasLine(second.output(),
                        "vellora: handed single://second to the running org.example.single"))
        << second.output();
    EXPECT_TRUE(first.waitForError(
        [](const std::string& e) {
            return e.find("page: opened single://second") != std::string::npos;
        },
        kPatience))
        << first.error();
    first.terminate();
    first.finish(kPatience);
}

TEST(VelloraCommand, ACreatedApplicationRunsAtOnceAndItsPageReachesThePlugins) {
    ScratchFolder folder;
    // The trailing slash is deliberate: the notes folder must be created all the same, and the
    // printed hint must repeat the path as it was typed.
    ChildProcess create(vellora({"create", (folder / "notes/").string(), "--name", "Notes"}));
    ASSERT_EQ(create.finish(10s), 0) << create.error();
    EXPECT_TRUE(
        hasLine(create.output(), "Run it with:  vellora run " + (folder / "notes/").string()))
        << create.output();
    // The same folder without the slash now has files in it, so create must refuse it with status
    // 1 and leave the first result alone for the run below.
    ChildProcess again(vellora({"create", (folder / "notes").string()}));
    EXPECT_EQ(again.finish(10s), 1);
    EXPECT_NE(again.error().find("is not empty"), std::string::npos) << again.error();

    // The first page counts its visits in the key-value store and opens its SQL database,
    // all through the promise API.
    const auto home = folder / "home";
    ChildProcess run(vellora({"run", (folder / "notes").string(), "--home", home.string()}),
                     baseEnvironment());
    // No --id was given, so the file name also checks the identifier that create chose,
    // org.example.notes.
    const auto preferences = home / "Library/Preferences/org.example.notes.plist";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<Json> stored;
    // The page prints no line to wait for, so the files it leaves are polled every 100 ms until
    // both are there or the deadline passes. A preferences file that cannot be read yet leaves
    // stored empty, and the next round tries again.
    while (std::chrono::steady_clock::now() < deadline) {
        // The page counts the visit first, then opens its database: wait for both.
        if (std::filesystem::exists(preferences) &&
            (stored = platform::PropertyList::read(preferences)) && stored->contains("visits") &&
            std::filesystem::exists(home / "Documents/notes.db")) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    run.terminate();
    run.finish(kPatience);
    // The checks come after the process has been stopped. A loop that ran out of time shows up
    // here, with the run's error output as the explanation.
    ASSERT_TRUE(stored && stored->contains("visits")) << run.error();
    // The home was fresh and the page ran once, so the count is exactly 1.
    EXPECT_EQ((*stored)["visits"], 1);
    EXPECT_TRUE(std::filesystem::exists(home / "Documents/notes.db"));
}

TEST(VelloraCommand, APackagedApplicationInstallsItsFilesAndRunsFromThem) {
    ScratchFolder folder;
    // The id has capitals and an underscore on purpose. The package name is expected as
    // org.example.notes-app, while the desktop entry and the icon keep org.example.Notes_App.
    ChildProcess create(vellora({"create", (folder / "notes").string(), "--id",
                                 "org.example.Notes_App", "--name", "Notes"}));
    ASSERT_EQ(create.finish(10s), 0) << create.error();
    // An icon and a URL scheme of the application's own, as a bundle author adds them.
    writeIcon(folder / "notes/icon.png");
    std::string info = ScratchFolder::read(folder / "notes/Info.plist");
    // Replaces the 7 characters of the first "</dict>" with the new keys and a closing tag of
    // their own, so the dict stays closed. This relies on the created file having no nested dict
    // before that point.
    info.replace(info.find("</dict>"), 7,
                 "<key>CFBundleIconFile</key><string>icon.png</string><key>CFBundleURLTypes</key>"
                 "<array><dict><key>CFBundleURLSchemes</key><array><string>Notes</string>"
                 "</array></dict></array></dict>");
    folder.write("notes/Info.plist", info);

    // The runtime is large and the test only reads the archive: the fastest compression.
    ChildProcess::Environment environment = baseEnvironment();
    environment["DPKG_DEB_COMPRESSOR_TYPE"] = "gzip";
    environment["DPKG_DEB_COMPRESSOR_LEVEL"] = "1";
    ChildProcess package(
        vellora({"package", (folder / "notes").string(), "--deb", "--maintainer",
                 "Ada Lovelace <ada@example.org>", "--out", (folder / "out").string()}),
        environment);
    ASSERT_EQ(package.finish(kPatience), 0) << package.error();
    std::filesystem::path deb;
    // The output folder should hold just the one package. With nothing in it, deb stays empty and
    // the check for the ".deb" ending fails.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        deb = entry.path();
    }
    ASSERT_TRUE(deb.string().ends_with(".deb")) << package.output();
    // The comparison stops at the underscore before the architecture, which depends on the machine
    // the test runs on.
    EXPECT_EQ(deb.filename().string().rfind("org.example.notes-app_0.1.0-1_", 0), 0u) << deb;

    // Without a field name, --field prints the whole control file, so the checks below can search
    // it.
    const std::string control = runTool({"/usr/bin/dpkg-deb", "--field", deb.string()});
    EXPECT_NE(control.find("Package: org.example.notes-app"), std::string::npos) << control;
    EXPECT_NE(control.find("libwebkitgtk-6.0-4"), std::string::npos) << control;
    // The package brings its own runtime, as the vellora file in the contents shows, so it must
    // not also depend on a package of that name.
    EXPECT_EQ(control.find(" vellora ("), std::string::npos) << control;
    const std::string contents = runTool({"/usr/bin/dpkg-deb", "--contents", deb.string()});
    // One path for each part that has to be installed: launcher, runtime, page, configuration,
    // desktop entry and icon.
    for (const char* path :
         {"./usr/bin/org.example.notes-app", "./usr/lib/org.example.notes-app/vellora",
          "./usr/lib/org.example.notes-app/app/www/index.html",
          "./usr/lib/org.example.notes-app/app/config.xml",
          "./usr/share/applications/org.example.Notes_App.desktop",
          "./usr/share/icons/hicolor/32x32/apps/org.example.Notes_App.png"}) {
        EXPECT_NE(contents.find(path), std::string::npos) << path << "\n" << contents;
    }
    // At least one entry has to be executable and owned by root, though the package was built by
    // whoever runs the tests.
    EXPECT_NE(contents.find("-rwxr-xr-x root/root"), std::string::npos) << contents;

    const auto root = folder / "root";
    // Unpacks the files without installing the package, so the test needs no special rights and
    // leaves the system as it was.
    runTool({"/usr/bin/dpkg-deb", "-x", deb.string(), root.string()});
    const std::string desktop =
        ScratchFolder::read(root / "usr/share/applications/org.example.Notes_App.desktop");
    // The scheme was written as "Notes" in Info.plist and is expected in lower case here, as
    // desktop entries name scheme handlers.
    EXPECT_NE(desktop.find("MimeType=x-scheme-handler/notes;"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=org.example.Notes_App\n"), std::string::npos) << desktop;
    // The launcher is checked as text and not run. The process below starts the same runtime and
    // bundle by hand, with a home inside the scratch folder.
    EXPECT_NE(ScratchFolder::read(root / "usr/bin/org.example.notes-app")
                  .find("\"$lib/vellora\" run \"$lib/app\" --device desktop"),
              std::string::npos);

    // The installed bundle runs as it is, with the installed runtime.
    ChildProcess run({(root / "usr/lib/org.example.notes-app/vellora").string(), "run",
                      (root / "usr/lib/org.example.notes-app/app").string(), "--home",
                      (folder / "home").string(), "--device", "desktop", "--exit-on-load"},
                     baseEnvironment());
    // Status 0 and the message together show that the page loaded from the unpacked files and that
    // the run then ended by itself.
    EXPECT_EQ(run.finish(kPatience), 0) << run.error();
    EXPECT_TRUE(hasLine(run.output(), "vellora: first page loaded")) << run.output();
}

TEST(VelloraCommand, AScreenshotThatCannotBeTakenEndsTheRunAsAFailure) {
    ScratchFolder folder;
    // The start page never finishes loading: nothing listens on that port.
    const auto bundle = writeBundle(
        folder, "app", plist("org.example.noshot"),
        config("org.example.noshot", R"(<content src="http://127.0.0.1:9/"/>)"), page(""));
    const auto shot = folder / "shot.png";
    // The screenshot waits for a page that will not come, so --exit-after decides when to give up.
    // Its 3 seconds return in the expected message.
    ChildProcess run(vellora({"run", bundle.string(), "--home", (folder / "home").string(),
                              "--screenshot", shot.string(), "--exit-after", "3"}),
                     baseEnvironment());
    // The time limit by itself is no failure, but the missing picture is: a script that asked for
    // one must see it in the exit status. No file may be left behind that could be taken for a
    // result.
    EXPECT_EQ(run.finish(kPatience), 1) << run.error();
    EXPECT_TRUE(hasLine(run.error(),
                        "vellora: no screenshot: the page was not shown within 3 "
                        "seconds"))
        << run.error();
    EXPECT_FALSE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace vellora::test
