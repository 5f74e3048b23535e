#pragma once

#include <memory>

#include "shell/VLRPlugin.h"

namespace vellora {

namespace platform {
class LongPressGestureRecognizer;
}

// Swallows long presses on the page when configured to, so no callout appears.
class VLRGestureHandler : public VLRPlugin {
  public:
    void pluginInitialize() override;
    void applyLongPressFix();
    void handleLongPressGestures(platform::LongPressGestureRecognizer& recognizer);

    const std::shared_ptr<platform::LongPressGestureRecognizer>& longPressRecognizer() const {
        return recognizer_;
    }

  private:
    std::shared_ptr<platform::LongPressGestureRecognizer> recognizer_;
};

}  // namespace vellora
