#pragma once

#include <string>
#include <vector>

namespace vellora::platform {

// Runs another program to its end: its arguments as a list (no shell, so nothing in them
// is interpreted), the program found on PATH. Blocks; for tools, not for the main loop
// of a running application.
class ProgramRun {
  public:
    struct Result {
        bool started = false;
        int exitStatus = -1;
        std::string output;
        std::string error;
    };

    static Result run(const std::vector<std::string>& argv);
};

}  // namespace vellora::platform
