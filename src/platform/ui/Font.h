#pragma once

#include <string_view>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// The system font at a size in points: what labels and button titles are set in. The
// model measures text with it so that layout in tests and in a window agree; the
// presenter draws with the same face.
class Font {
  public:
    static Font systemFontOfSize(double pointSize) { return Font(pointSize); }

    double pointSize() const { return pointSize_; }
    // Fontconfig's name of the face ("Sans").
    static const char* familyName();

    // The size one line of the text takes (no wrapping); zero for empty text.
    Size sizeOfText(std::string_view text) const;

  private:
    explicit Font(double pointSize) : pointSize_(pointSize) {}

    double pointSize_;
};

}  // namespace vellora::platform
