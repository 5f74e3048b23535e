/*
 * Carries out control requests on the running application and turns requests and answers into
 * single lines of text and back. The sending side uses encode and decodeAnswer, the receiving side
 * decode, perform and encodeAnswer, so each format has its writer and its reader here and the two
 * must change together. perform chooses by the first word and either acts itself or passes the
 * words to a helper. State lives in the shared platform objects, not here, so a forced network or
 * a shown keyboard carries over from one request to the next.
 */
#include "app/SimulatorControl.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/net/Reachability.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"

namespace vellora {

using platform::Application;
using platform::ApplicationState;
using platform::InterfaceOrientation;

namespace {

// Read in both directions, by rotate to understand a word and by nameOf to print one, so an answer
// spells an orientation as a request must.
constexpr std::array<std::pair<const char*, InterfaceOrientation>, 4> kOrientations = {{
    {"portrait", InterfaceOrientation::Portrait},
    {"portrait-upside-down", InterfaceOrientation::PortraitUpsideDown},
    {"landscape-left", InterfaceOrientation::LandscapeLeft},
    {"landscape-right", InterfaceOrientation::LandscapeRight},
}};

const char* nameOf(InterfaceOrientation orientation) {
    for (const auto& [name, value] : kOrientations) {
        if (value == orientation) {
            return name;
        }
    }
    // Reached only for a value with no row in the table; callers format the result as text, so it
    // must not be null.
    return "portrait";
}

// Background reads "paused" to match the pause and resume commands. The return after the switch
// covers a value outside the three cases.
const char* nameOf(ApplicationState state) {
    switch (state) {
        case ApplicationState::Active:
            return "active";
        case ApplicationState::Inactive:
            return "inactive";
        case ApplicationState::Background:
            return "paused";
    }
    return "active";
}

SimulatorControl::Answer done(std::string text) {
    return {true, std::move(text)};
}
SimulatorControl::Answer refused(std::string text) {
    return {false, std::move(text)};
}

SimulatorControl::Answer rotate(const std::vector<std::string>& words) {
    auto& app = Application::shared();
    std::vector<InterfaceOrientation> candidates;
    if (words.size() == 1) {
        // A quarter turn, as the simulator's button makes: to the first landscape (or
        // portrait) orientation the application allows.
        const bool landscape = platform::isLandscape(app.interfaceOrientation());
        // Order is preference: from landscape-left, portrait is tried first and
        // portrait-upside-down only if the application turns that down.
        candidates = {
            landscape ? InterfaceOrientation::Portrait : InterfaceOrientation::LandscapeLeft,
            landscape ? InterfaceOrientation::PortraitUpsideDown
                      : InterfaceOrientation::LandscapeRight};
    } else {
        for (const auto& [name, value] : kOrientations) {
            if (words[1] == name) {
                candidates = {value};
            }
        }
        // Still empty means that no row matched the word. Stopping here also keeps the calls to
        // front() below valid.
        if (candidates.empty()) {
            return refused(
                fmt::format("unknown orientation '{}' (portrait, portrait-upside-down, "
                            "landscape-left or landscape-right)",
                            words[1]));
        }
        // Only a named orientation can equal the current one, as a quarter turn changes between
        // portrait and landscape. Checking first lets a script tell "already there" from "not
        // allowed".
        if (app.interfaceOrientation() == candidates.front()) {
            return refused(fmt::format("already {}", words[1]));
        }
    }
    for (const auto orientation : candidates) {
        if (app.simulateRotate(orientation)) {
            return done(fmt::format("rotated to {}", nameOf(orientation)));
        }
    }
    // After a quarter turn this names the first candidate only, although both were tried.
    return refused(fmt::format("the application does not turn to {}", nameOf(candidates.front())));
}

SimulatorControl::Answer network(const std::vector<std::string>& words) {
    auto& reachability = platform::Reachability::shared();
    if (words.size() != 2) {
        return refused("network needs one of none, wifi, cellular[:2g|3g|4g|5g] or system");
    }
    if (words[1] == "system") {
        // An empty optional lifts a state forced by an earlier network command.
        reachability.forceState(std::nullopt);
        return done("network follows the machine's");
    }
    const auto state = platform::NetworkState::parse(words[1]);
    if (!state) {
        return refused(
            fmt::format("unknown network '{}' (none, wifi, cellular[:2g|3g|4g|5g] or "
                        "system)",
                        words[1]));
    }
    reachability.forceState(*state);
    return done(fmt::format("network {}", state->name()));
}

SimulatorControl::Answer keyboard(const std::vector<std::string>& words) {
    // The size test comes first, so words[1] is read only when it exists.
    if (words.size() != 2 || (words[1] != "show" && words[1] != "hide")) {
        return refused("keyboard needs show or hide");
    }
    if (!platform::Keyboard::isAvailable()) {
        return refused("this device has no on-screen keyboard");
    }
    auto& keyboard = platform::Keyboard::shared();
    if (words[1] == "show") {
        keyboard.show();
        return done("keyboard shown");
    }
    keyboard.hide();
    return done("keyboard hidden");
}

SimulatorControl::Answer addPhoto(const std::vector<std::string>& words) {
    if (words.size() != 2) {
        return refused("photo-library-add needs one FILE");
    }
    std::string error;
    platform::PhotoLibrary library;
    // Success answers with the asset's URL, which the script can use to refer to the photo;
    // failure gives the file as it was sent, then the library's reason.
    if (const auto asset = library.addFile(words[1], &error)) {
        return done(asset->assetURL());
    }
    return refused(fmt::format("{}: {}", words[1], error));
}

}  // namespace

// Commands that take arguments check their own word count in the helpers, while the others must
// stand alone. So "pause now" or "rotate" with two arguments matches no branch and ends at the
// unknown-command answer.
SimulatorControl::Answer SimulatorControl::perform(const std::vector<std::string>& words) {
    if (words.empty()) {
        return refused("no command");
    }
    auto& app = Application::shared();
    const std::string& verb = words[0];
    const bool alone = words.size() == 1;
    if (verb == "rotate" && words.size() <= 2) {
        return rotate(words);
    }
    if (verb == "network") {
        return network(words);
    }
    if (verb == "keyboard") {
        return keyboard(words);
    }
    if (verb == "photo-library-add") {
        return addPhoto(words);
    }
    if (verb == "pause" && alone) {
        // Only Background counts as paused: an inactive application can be paused, but resume
        // answers "not paused" for it.
        if (app.state() == ApplicationState::Background) {
            return refused("already paused");
        }
        app.simulateEnterBackground();
        return done("paused");
    }
    if (verb == "resume" && alone) {
        if (app.state() != ApplicationState::Background) {
            return refused("not paused");
        }
        app.simulateBecomeActive();
        return done("resumed");
    }
    if (verb == "memory-warning" && alone) {
        app.simulateMemoryWarning();
        return done("memory warning sent");
    }
    if (verb == "status-bar-tap" && alone) {
        return app.simulateStatusBarTap() ? done("status bar tapped")
                                          : refused("this device shows no status bar");
    }
    if (verb == "status" && alone) {
        // Availability is asked before the shared keyboard is touched, so a device without one
        // reports "hidden".
        const bool keyboardShown =
            platform::Keyboard::isAvailable() && platform::Keyboard::shared().isVisible();
        // The fields keep a fixed order for scripts to split, for example "paused landscape-left
        // network wifi keyboard hidden".
        return done(fmt::format("{} {} network {} keyboard {}", nameOf(app.state()),
                                nameOf(app.interfaceOrientation()),
                                platform::Reachability::shared().currentState().name(),
                                keyboardShown ? "shown" : "hidden"));
    }
    return refused(fmt::format("unknown command '{}' (vellora ctl --help lists them)", verb));
}

std::string SimulatorControl::encode(const std::vector<std::string>& words) {
    // Compact output with no indentation, and a line break inside a word is escaped, so the
    // request stays on one line. The replace handler substitutes invalid UTF-8, which a file name
    // may hold, where the default would throw.
    return Json(words).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> SimulatorControl::decode(const std::string& line) {
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // yields no words; perform then answers "no command".
    const Json value = Json::parse(line, nullptr, false);
    std::vector<std::string> words;
    if (!value.is_array()) {
        return words;
    }
    for (const auto& word : value) {
        if (!word.is_string()) {
            // One element that is not a string drops the whole request, so a command never runs
            // with part of its words.
            return {};
        }
        words.push_back(word.get<std::string>());
    }
    return words;
}

std::string SimulatorControl::encodeAnswer(const Answer& answer) {
    return (answer.done ? "ok " : "error ") + answer.text;
}

SimulatorControl::Answer SimulatorControl::decodeAnswer(const std::string& line) {
    if (line.starts_with("ok ")) {
        // Skips the 3 characters of "ok ", as 6 are skipped for "error " below: "ok paused" gives
        // done with the text "paused".
        return {true, line.substr(3)};
    }
    if (line.starts_with("error ")) {
        return {false, line.substr(6)};
    }
    // A line with neither prefix counts as a refusal and is kept whole, so the caller still sees
    // what came back.
    return {false, line};
}

}  // namespace vellora
