#include "plugins/echo/BridgeEcho.h"

#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {

const VLRActionTable& BridgeEcho::actionTable() const {
    static const auto table = VLRActionTable::of<BridgeEcho>({
        {"echo", &BridgeEcho::echo},
        {"echoArrayBuffer", &BridgeEcho::echoArrayBuffer},
        {"echoMultiPart", &BridgeEcho::echoMultiPart},
        {"fail", &BridgeEcho::fail},
    });
    return table;
}

void BridgeEcho::echo(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult(VLRCommandStatus::OK, command.argumentAtIndex(0)));
}

void BridgeEcho::echoArrayBuffer(const VLRInvokedUrlCommand& command) {
    // The default is an empty binary value because get_binary throws on Json of another kind.
    const Json bytes = command.argumentAtIndex(0, Json::binary({}), VLRArgumentClass::Data);
    reply(command, VLRPluginResult::resultWithStatusMessageAsArrayBuffer(VLRCommandStatus::OK,
                                                                         bytes.get_binary()));
}

void BridgeEcho::echoMultiPart(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatusMessageAsMultipart(VLRCommandStatus::OK,
                                                                       command.arguments()));
}

void BridgeEcho::fail(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult(VLRCommandStatus::Error, command.argumentAtIndex(0)));
}

}  // namespace vellora
