#pragma once

#include <string>
#include <vector>

namespace vellora {

// What the simulator's controls do, as words a script sends (`vellora ctl`): rotate,
// pause, resume, memory-warning, network, keyboard, status-bar-tap, photo-library-add
// and status. Main thread.
class SimulatorControl {
  public:
    struct Answer {
        bool done = false;
        // One line: what happened, or why nothing did.
        std::string text;
    };

    static Answer perform(const std::vector<std::string>& words);

    // A request as one line (a JSON array of the words) and back.
    static std::string encode(const std::vector<std::string>& words);
    static std::vector<std::string> decode(const std::string& line);
    // The answer's line: "ok <text>" or "error <text>", and back.
    static std::string encodeAnswer(const Answer& answer);
    static Answer decodeAnswer(const std::string& line);
};

}  // namespace vellora
