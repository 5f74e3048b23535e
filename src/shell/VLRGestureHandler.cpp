#include "shell/VLRGestureHandler.h"

#include "platform/foundation/Log.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRPreferences.h"

namespace vellora {

void VLRGestureHandler::pluginInitialize() {
    applyLongPressFix();
}

void VLRGestureHandler::applyLongPressFix() {
    const auto delegate = commandDelegate();
    const Json settings = delegate ? delegate->settings() : Json::object();
    if (!velloraDirectBoolSettingForKey(settings, "suppresseslongpressgesture")) {
        return;
    }
    const auto view = webView();
    if (!view) {
        platform::Log::write("No webview subviews found, not applying the longpress fix.");
        return;
    }
    recognizer_ = std::make_shared<platform::LongPressGestureRecognizer>();
    const std::weak_ptr<VLRGestureHandler> weakSelf =
        std::static_pointer_cast<VLRGestureHandler>(shared_from_this());
    recognizer_->addTarget([weakSelf](platform::GestureRecognizer& recognizer) {
        if (auto self = weakSelf.lock()) {
            self->handleLongPressGestures(
                static_cast<platform::LongPressGestureRecognizer&>(recognizer));
        }
    });
    recognizer_->setMinimumPressDuration(
        velloraDirectBoolSettingForKey(settings, "suppresses3dtouchgesture") ? 0.15 : 0.45);
    recognizer_->setAllowableMovement(200);
    // The content view inside the web view's scroll view where the model has one;
    // otherwise the web view itself, whose toolkit widget takes the presses (the
    // presenter gives the recognizer a gesture on that widget).
    std::shared_ptr<platform::View> target = view;
    for (const auto& subview : view->subviews()) {
        if (auto scrollView = std::dynamic_pointer_cast<platform::ScrollView>(subview)) {
            if (!scrollView->subviews().empty()) {
                target = scrollView->subviews().front();
            }
            break;
        }
    }
    target->addGestureRecognizer(recognizer_);
}

void VLRGestureHandler::handleLongPressGestures(platform::LongPressGestureRecognizer&) {
    // Recognising the press is the point: it keeps the press from the page.
}

}  // namespace vellora
