#pragma once

#include "platform/ui/TiledLayerView.h"

namespace vellora {

// The tiled drawing of a page view: 16 levels of detail up to 2^15 times the base
// resolution, tiles of 512 or 1024 pixels by the main screen, an all but instant fade.
class ReaderContentTile : public platform::TiledLayerView {
  public:
    static constexpr double fadeDuration() { return FadeDuration; }

    explicit ReaderContentTile(platform::Rect frame = {});
};

}  // namespace vellora
