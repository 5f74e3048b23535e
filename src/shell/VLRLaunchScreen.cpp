/*
 * Passes the script actions "show" and "hide" to the view controller as showLaunchScreen(true) and
 * showLaunchScreen(false). The controller is reached through a weak pointer, so both actions do
 * nothing once it is gone.
 */
#include "shell/VLRLaunchScreen.h"

#include "shell/VLRViewController.h"

namespace vellora {

const VLRActionTable& VLRLaunchScreen::actionTable() const {
    static const auto table = VLRActionTable::of<VLRLaunchScreen>({
        {"show", &VLRLaunchScreen::show},
        {"hide", &VLRLaunchScreen::hide},
    });
    return table;
}

void VLRLaunchScreen::show(const VLRInvokedUrlCommand&) {
    if (auto controller = viewController()) {
        controller->showLaunchScreen(true);
    }
}

void VLRLaunchScreen::hide(const VLRInvokedUrlCommand&) {
    if (auto controller = viewController()) {
        controller->showLaunchScreen(false);
    }
}

}  // namespace vellora
