/*
 * Runs a program synchronously through GLib and collects its output, its error text and its exit
 * status in one Result.
 */
#include "platform/system/ProgramRun.h"

#include <glib.h>
#include <sys/wait.h>

namespace vellora::platform {

ProgramRun::Result ProgramRun::run(const std::vector<std::string>& argv,
                                   const std::filesystem::path& workingFolder) {
    Result result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    std::vector<gchar*> args;
    for (const auto& arg : argv) {
        // The pointers borrow from argv, which outlives the call; the list must end with a null.
        args.push_back(const_cast<gchar*>(arg.c_str()));
    }
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    result.started =
        g_spawn_sync(workingFolder.empty() ? nullptr : workingFolder.c_str(), args.data(), nullptr,
                     G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error) != FALSE;
    // Here error holds GLib's reason; after a successful start it holds what the program wrote to
    // its error stream.
    if (!result.started) {
        result.error = error != nullptr ? error->message : "could not start " + argv[0];
        g_clear_error(&error);
        return result;
    }
    result.output = out != nullptr ? out : "";
    result.error = err != nullptr ? err : "";
    g_free(out);
    g_free(err);
    // A program that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace vellora::platform
