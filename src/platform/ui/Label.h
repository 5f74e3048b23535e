#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace vellora::platform {

enum class TextAlignment { Left, Center, Right };

// One line of text in the system font, drawn by the presenter. With
// adjustsFontSizeToFitWidth the font shrinks (down to minimumScaleFactor of its size)
// until the text fits the width; longer text is cut at the edge. A shadow is drawn when
// it has a colour. Every setter that changes what shows announces ViewChange::Content.
class Label : public View {
  public:
    explicit Label(Rect frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    double fontSize() const { return fontSize_; }
    void setFontSize(double pointSize);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScale_; }
    // Clamped to 0..1.
    void setMinimumScaleFactor(double scale);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);

    // The size the text is drawn at in the current width.
    double fittedFontSize() const;
    // The text's size in the fitted font.
    Size textSize() const;

  private:
    void changed();

    std::string text_;
    double fontSize_ = 17;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool adjusts_ = false;
    double minimumScale_ = 0;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
};

}  // namespace vellora::platform
