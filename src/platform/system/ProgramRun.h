#pragma once

#include <filesystem>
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

    // In the given working folder, or the current one when it is empty.
    static Result run(const std::vector<std::string>& argv,
                      const std::filesystem::path& workingFolder = {});
};

}  // namespace vellora::platform
