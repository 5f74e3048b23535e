#pragma once

#include <chrono>
#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "webview/VLRWebViewUIDelegate.h"

namespace vellora::test {

// Shows the controller in a key window, so it can present dialogs and pop-ups.
inline std::shared_ptr<platform::Window> showInKeyWindow(
    const std::shared_ptr<platform::ViewController>& controller) {
    // Presentations are animated; keep them short.
    platform::Timer::setTimeScale(0.01);
    auto window = std::make_shared<platform::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    return window;
}

// The dialog the controller presents, once its presentation has finished; null when
// none came within the patience.
inline std::shared_ptr<VLRWebViewUIDelegate::Dialog> presentedDialog(
    const platform::ViewController& controller,
    std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    std::shared_ptr<VLRWebViewUIDelegate::Dialog> dialog;
    platform::RunLoop::runUntil(
        [&] {
            dialog = std::dynamic_pointer_cast<VLRWebViewUIDelegate::Dialog>(
                controller.presentedViewController());
            return dialog && !controller.isTransitioning();
        },
        patience);
    return dialog;
}

}  // namespace vellora::test
