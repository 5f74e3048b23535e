/*
 * Writes a level and a message sent by script as one console log entry. The base class finds
 * logLevel through the action table, and both arguments go through asText, so a number or an
 * object is logged too.
 */
#include "shell/VLRLogger.h"

#include "platform/foundation/Log.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

// Script may pass any value; text is written as it is, anything else as JSON.
std::string asText(const Json& value) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw.
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

const VLRActionTable& VLRLogger::actionTable() const {
    static const auto table = VLRActionTable::of<VLRLogger>({
        {"logLevel", &VLRLogger::logLevel},
    });
    return table;
}

void VLRLogger::logLevel(const VLRInvokedUrlCommand& command) {
    const std::string level = asText(command.argumentAtIndex(0));
    const std::string message = asText(command.argumentAtIndex(1));
    if (level == "LOG") {
        platform::Log::write(platform::LogLevel::Console, message);
    } else {
        platform::Log::write(platform::LogLevel::Console, fmt::format("{}: {}", level, message));
    }
}

}  // namespace vellora
