/*
 * Lays out a toolbar with a close button, a three-way mode control and, on tablets, a title. The
 * factory does this in a second step after construction, because the tap closures need a weak
 * reference to an object already held by a shared pointer. The starting mode is read from the user
 * defaults and corrected against the options; later changes of the control go to the base class's
 * handler.
 */
#include "plugins/document-viewer/screens/TDVThumbsMainToolbar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/document-viewer/model/ReaderViewerOptions.h"

namespace vellora {

using platform::Rect;

std::shared_ptr<TDVThumbsMainToolbar> TDVThumbsMainToolbar::initWithFrame(
    Rect frame, const std::string& title, const platform::Json& options) {
    auto toolbar = std::make_shared<TDVThumbsMainToolbar>(frame);
    toolbar->build(title, options);
    return toolbar;
}

TDVThumbsMainToolbar::TDVThumbsMainToolbar(Rect frame) : ThumbsMainToolbar(frame) {
}

void TDVThumbsMainToolbar::build(const std::string& title, const platform::Json& options) {
    platform::Log::info("[pdfviewer] toolbar-options: {}",
                        options.is_null() ? std::string("(null)") : options.dump());
    const double width = bounds().width();
    std::weak_ptr<View> weak = weak_from_this();

    const auto label = ReaderViewerOptions::text(options, "navigationView", "closeLabel");
    doneButton_ = std::make_shared<platform::Button>();
    doneButton_->setTitle(label ? *label : ReaderViewerOptions::localizedDone());
    doneButton_->setTitleFontSize(15);
    // Measured only after the title and font size are set. A text 40 wide gives a button from x =
    // 8 to 72 and puts the title at 80.
    const double textWidth = std::ceil(doneButton_->titleSize().width);
    doneButton_->setFrame(Rect{{8, 8}, {textWidth + 24, 30}});
    doneButton_->setTitleColor(platform::Color::black(), platform::ControlState::Normal);
    doneButton_->setTitleColor(platform::Color::white(), platform::ControlState::Highlighted);
    doneButton_->addTarget(
        platform::ControlEvent::TouchUpInside, [weak](platform::Control& sender, unsigned) {
            if (const auto self = std::static_pointer_cast<ThumbsMainToolbar>(weak.lock())) {
                self->doneButtonTapped(static_cast<platform::Button&>(sender));
            }
        });
    addSubview(doneButton_);
    const double leftX = textWidth + 24 + 16;

    showControl_ = std::make_shared<platform::SegmentedControl>(
        Rect{{width - 125, 8}, {117, 30}},
        std::vector<platform::SegmentedControl::Segment>{
            {"", platform::Image::imageNamed("Reader-Thumbs"), true},
            {"", platform::Image::imageNamed("Reader-Mark-Y"), true},
            {"", platform::Image::imageNamed("TDVReader-Outline"), true}});
    showControl_->setTintColor(platform::Color::black());
    // Keeps the control's 8-point gap to the right edge when the bar changes width.
    showControl_->setAutoresizingMask(platform::AutoresizingMask::FlexibleLeftMargin);

    // A stored value this build does not know reads as the first mode.
    const auto stored =
        platform::UserDefaults::standardUserDefaults().objectForKey(kLastSelectedModeKey);
    // A missing or non-integer value counts as 0. The range check below works on the full 64-bit
    // number, so a huge stored value cannot wrap into a valid index when it is narrowed to int
    // later.
    lastSelected_ = stored.is_number_integer() ? stored.get<std::int64_t>() : 0;
    if (lastSelected_ < 0 || lastSelected_ > 2) {
        lastSelected_ = 0;
    }
    // A mode switched off by the options stays visible but disabled, and a stored choice of it
    // falls back to segment 0, which is never disabled here. A stored 2 without the outline option
    // therefore selects 0.
    if (!ReaderViewerOptions::flag(options, "bookmarks")) {
        showControl_->setEnabledForSegmentAtIndex(false, 1);
        if (lastSelected_ == 1) {
            lastSelected_ = 0;
        }
    }
    const bool outline = ReaderViewerOptions::flag(options, "outline");
    platform::Log::info("[pdfviewer] toolbar-options outline: {}", outline ? 1 : 0);
    if (!outline) {
        showControl_->setEnabledForSegmentAtIndex(false, 2);
        if (lastSelected_ == 2) {
            lastSelected_ = 0;
        }
    }
    showControl_->setSelectedSegmentIndex(static_cast<int>(lastSelected_));
    showControl_->addTarget(
        platform::ControlEvent::ValueChanged, [weak](platform::Control& sender, unsigned) {
            if (const auto self = std::static_pointer_cast<ThumbsMainToolbar>(weak.lock())) {
                self->showControlTapped(static_cast<platform::SegmentedControl&>(sender));
            }
        });
    addSubview(showControl_);

    if (ReaderViewerOptions::isTablet()) {
        const auto given = ReaderViewerOptions::text(options, "", "title");
        // The label fills the space up to the mode control: a bar 768 wide with leftX at 80 gives
        // 768 - 125 - 80 = 563 points. The lower bound of 0 prevents a negative width on a narrow
        // bar.
        titleLabel_ = std::make_shared<platform::Label>(
            Rect{{leftX, 8}, {std::max(0.0, width - 125 - leftX), 28}});
        titleLabel_->setText(given ? *given : title);
        titleLabel_->setFontSize(19);
        titleLabel_->setTextAlignment(platform::TextAlignment::Center);
        titleLabel_->setAdjustsFontSizeToFitWidth(true);
        titleLabel_->setMinimumScaleFactor(0.75);
        // The label stretches with the bar while the control follows the right edge, so the two
        // keep meeting without another layout pass here.
        titleLabel_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth);
        addSubview(titleLabel_);
    }
}

}  // namespace vellora
