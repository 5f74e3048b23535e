// `vellora ctl` driving a running application the way a CI script does, with the page
// hearing each change exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFolder.h"

namespace vellora::test {
namespace {

using namespace std::chrono_literals;

// Upper limit for the waits and finishes in this test. The one wait that is meant to run out, just
// before the events are counted, takes 1s instead.
constexpr auto kPatience = 30s;

// Leak reports are off because the test compares exit statuses and whole error texts. VELLORA_LOG
// gets no value, so a level set in the developer's shell does not decide whether the page's lines
// are printed.
ChildProcess::Environment quietSanitizers() {
    return {{"ASAN_OPTIONS", "detect_leaks=0"}, {"VELLORA_LOG", std::nullopt}};
}

// Takes the arguments by value so that it can put the binary in front: {"ctl", id} becomes
// {VELLORA_BINARY, "ctl", id}.
std::vector<std::string> vellora(std::vector<std::string> args) {
    args.insert(args.begin(), VELLORA_BINARY);
    return args;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The listeners are in place before 'event ready' is logged, so a change made after that line
// cannot be missed. The shared "event " prefix keeps these lines apart from the command's own
// messages.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="vellora.js"></script><script src="vellora-api.js"></script><script>
document.addEventListener('deviceready', () => {
  document.addEventListener('pause', () => console.log('event pause'));
  document.addEventListener('resume', () => console.log('event resume'));
  vellora.network.onChange((type) => console.log('event network ' + type));
  matchMedia('(orientation: landscape)').addEventListener('change',
      (e) => console.log('event orientation ' + (e.matches ? 'landscape' : 'portrait')));
  console.log('event ready');
});
</script></head><body>ctl</body></html>)";

TEST(SimulatorControl, CtlDrivesTheRunningApplicationAndThePageHearsEachChangeOnce) {
    ScratchFolder folder;
    // ctl finds the application by this id. The process id in it keeps two test runs on one
    // machine from driving each other's application.
    const std::string id = "org.example.ctl" + std::to_string(::getpid());
    // The two orientations declared here are the ones the rotate steps move between.
    folder.write("app/Info.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                 "<key>CFBundleIdentifier</key><string>" +
                     id +
                     "</string><key>UISupportedInterfaceOrientations</key><array>"
                     "<string>UIInterfaceOrientationPortrait</string>"
                     "<string>UIInterfaceOrientationLandscapeLeft</string></array>"
                     "</dict></plist>");
    folder.write("app/config.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><widget id=\"" + id +
                     "\"><feature name=\"Console\"><param name=\"ios-package\" "
                     "value=\"VLRLogger\"/></feature><feature name=\"NetworkStatus\"><param "
                     "name=\"ios-package\" value=\"VLRConnection\"/></feature></widget>");
    folder.write("app/www/vellora.js",
                 ScratchFolder::read(std::filesystem::path(VELLORA_SOURCE_DIR) / "js/vellora.js"));
    folder.write("app/www/vellora-api.js", ScratchFolder::read(VELLORA_API_JS));
    folder.write("app/www/index.html", kPage);

    // Starting on wifi makes the later "network none" a real change.
    ChildProcess run(vellora({"run", (folder / "app").string(), "--home",
                              (folder / "home").string(), "--network", "wifi"}),
                     quietSanitizers());
    ASSERT_TRUE(run.waitForError(
        [](const std::string& e) {
            // The page also hears the network it starts with. That line has to be in before the
            // steps begin, and the two lines may come in either order.
            return e.find("event ready") != std::string::npos &&
                   e.find("event network wifi") != std::string::npos;
        },
        kPatience))
        << run.error();

    struct Step {
        std::vector<std::string> words;
        int status;
        // The whole text expected, newline included: on standard output for status 0, on standard
        // error otherwise.
        const char* answer;
        // What the page logs for it; nothing for a refusal.
        const char* event;
    };
    // The order matters, as each step starts from the state the one before left. The second rotate
    // is refused because the first already turned the device, and the final status still says
    // cellular:4g because the refused 'fibre' changed nothing.
    const Step steps[] = {
        {{"rotate"}, 0, "rotated to landscape-left\n", "event orientation landscape"},
        {{"rotate", "landscape-left"}, 1, "vellora: already landscape-left\n", nullptr},
        {{"rotate", "portrait"}, 0, "rotated to portrait\n", "event orientation portrait"},
        {{"pause"}, 0, "paused\n", "event pause"},
        {{"pause"}, 1, "vellora: already paused\n", nullptr},
        {{"resume"}, 0, "resumed\n", "event resume"},
        {{"network", "none"}, 0, "network none\n", "event network none"},
        {{"network", "cellular:4g"}, 0, "network cellular:4g\n", "event network 4g"},
        {{"network", "fibre"},
         1,
         "vellora: unknown network 'fibre' (none, wifi, cellular[:2g|3g|4g|5g] or system)\n",
         nullptr},
        {{"status"}, 0, "active portrait network cellular:4g keyboard hidden\n", nullptr},
    };
    for (const auto& step : steps) {
        std::vector<std::string> args = {"ctl", id};
        args.insert(args.end(), step.words.begin(), step.words.end());
        ChildProcess ctl(vellora(args), quietSanitizers());
        const std::string what =
            step.words.front() + (step.words.size() > 1 ? " " + step.words[1] : "");
        EXPECT_EQ(ctl.finish(kPatience), step.status) << what;
        EXPECT_EQ(step.status == 0 ? ctl.output() : ctl.error(), step.answer) << what;
        if (step.event != nullptr) {
            // The search covers everything printed so far. It still proves this step's effect
            // because no two steps expect the same event.
            EXPECT_TRUE(run.waitForError(
                [&](const std::string& e) { return e.find(step.event) != std::string::npos; },
                kPatience))
                << what << "\n"
                << run.error();
        }
    }
    // A moment for anything heard twice to arrive, then each change counts once.
    run.waitForError([](const std::string&) { return false; }, 1s);
    for (const char* event :
         {"event orientation landscape", "event orientation portrait", "event pause",
          "event resume", "event network none", "event network 4g"}) {
        // The newline ties the match to the end of the line. Had the refused second pause reached
        // the page, "event pause" would count 2 here.
        EXPECT_EQ(count(run.error(), std::string(event) + "\n"), 1u) << event << "\n"
                                                                     << run.error();
    }
    run.terminate();
    run.finish(kPatience);

    // With the application gone, ctl ends with 3, which a script can tell from the 1 of a refused
    // request.
    ChildProcess gone(vellora({"ctl", id, "status"}), quietSanitizers());
    EXPECT_EQ(gone.finish(kPatience), 3);
    EXPECT_EQ(gone.error(), "vellora: no running application with the id " + id +
                                " answers (start it with vellora run)\n");
}

}  // namespace
}  // namespace vellora::test
