/*
 * Builds the page view's toolbar from the viewer options and refits its middle part whenever the
 * bar is laid out. One pass places the items from both edges inwards, adding optional ones only
 * where the options or the document allow them. It leaves behind the left edge and the number of
 * right-hand icons, from which the mode control and the title are placed again later. Taps go to
 * the base class's handlers through weak references to the bar.
 */
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "plugins/document-viewer/model/ReaderViewerOptions.h"

namespace vellora {
namespace {

using platform::AutoresizingMask;
using platform::Rect;

constexpr double kButtonY = 8;
constexpr double kButtonHeight = 30;
constexpr double kIconWidth = 40;
// The 40-point icon plus an 8-point gap.
constexpr double kIconPitch = 48;
constexpr double kControlWidth = 117;
// Distance from the control's left side to the right-hand limit: 117 points of control plus an
// 8-point gap.
constexpr double kControlInset = 125;
constexpr double kTitleHeight = 28;
// Three segments stay usable down to 30 points each, as square as the bar's buttons.
constexpr double kMinimumControlWidth = 90;
constexpr double kGap = 8;

std::string describe(const platform::Json& options) {
    return options.is_null() ? "(null)" : options.dump();
}

}  // namespace

std::shared_ptr<TDVReaderMainToolbar> TDVReaderMainToolbar::initWithFrame(
    platform::Rect frame, const std::shared_ptr<ReaderDocument>& document,
    const platform::Json& options) {
    auto toolbar = std::make_shared<TDVReaderMainToolbar>(frame);
    // Building has to wait until the shared pointer exists, because it calls weak_from_this, which
    // is still empty inside a constructor. Without a document the caller gets an empty bar, not
    // null.
    if (document) {
        toolbar->build(*document, options);
    }
    return toolbar;
}

TDVReaderMainToolbar::TDVReaderMainToolbar(platform::Rect frame) : ReaderMainToolbar(frame) {
}

// The handler is passed as a pointer to a base class member and called on the bar when the tap
// comes. Icons on the right get a flexible left margin, so they keep their distance from the right
// edge when the bar is resized.
std::shared_ptr<platform::Button> TDVReaderMainToolbar::iconButton(
    Rect frame, const char* image, void (ReaderMainToolbar::*tapped)(platform::Button&),
    bool right) {
    auto button = std::make_shared<platform::Button>(frame);
    button->setImage(platform::Image::imageNamed(image));
    button->setTintColor(platform::Color::black());
    button->setAutoresizingMask(right ? AutoresizingMask::FlexibleLeftMargin
                                      : AutoresizingMask::None);
    // The bar owns the button and the button holds this closure, so capturing a shared pointer
    // would form a cycle that keeps the bar alive.
    std::weak_ptr<View> weak = weak_from_this();
    button->addTarget(
        platform::ControlEvent::TouchUpInside, [weak, tapped](platform::Control& sender, unsigned) {
            // Casting an expired reference gives null, so a tap that arrives after the bar is gone
            // does nothing.
            if (const auto self = std::static_pointer_cast<ReaderMainToolbar>(weak.lock())) {
                ((*self).*tapped)(static_cast<platform::Button&>(sender));
            }
        });
    addSubview(button);
    return button;
}

void TDVReaderMainToolbar::build(ReaderDocument& document, const platform::Json& options) {
    platform::Log::info("[pdfviewer] toolbar-options: {}", describe(options));
    const double width = bounds().width();
    // An unknown page count is taken as 0, so such a document gets neither the navigation button
    // nor the mode control.
    const bool manyPages = document.pageCount().value_or(0) > 1;

    // 1. Close button.
    const auto label = ReaderViewerOptions::text(options, "documentView", "closeLabel");
    const std::string closeText = label ? *label : ReaderViewerOptions::localizedDone();
    platform::Log::info("[pdfviewer] toolbar-options close label: {}", closeText);
    doneButton_ = std::make_shared<platform::Button>();
    doneButton_->setTitle(closeText);
    doneButton_->setTitleFontSize(15);
    // The title and font size must be set before the text is measured, which is why the button
    // starts without a frame. A text 33.4 wide rounds up to 34: the button spans x = 8 to 66, and
    // the next item starts at 74.
    const double textWidth = std::ceil(doneButton_->titleSize().width);
    doneButton_->setFrame(Rect{{8, kButtonY}, {textWidth + 24, kButtonHeight}});
    doneButton_->setTitleColor(platform::Color::black(), platform::ControlState::Normal);
    doneButton_->setTitleColor(platform::Color::white(), platform::ControlState::Highlighted);
    std::weak_ptr<View> weak = weak_from_this();
    doneButton_->addTarget(
        platform::ControlEvent::TouchUpInside, [weak](platform::Control& sender, unsigned) {
            if (const auto self = std::static_pointer_cast<ReaderMainToolbar>(weak.lock())) {
                self->doneButtonTapped(static_cast<platform::Button&>(sender));
            }
        });
    addSubview(doneButton_);
    double leftX = textWidth + 24 + 16;

    // 2. Navigation button.
    if (manyPages) {
        thumbsButton_ =
            iconButton(Rect{{leftX, kButtonY}, {kIconWidth, kButtonHeight}}, "TDVReader-Outline",
                       &ReaderMainToolbar::thumbsButtonTapped, false);
        leftX += kIconPitch;
    }

    double rightX = width;
    // Hands out frames from the right edge inwards, so an icon left out leaves no hole: at a width
    // of 768 the first starts at x = 720, the second at 672. Each call also counts an icon, so
    // call it only for a button that is really added; the later layout relies on that count.
    const auto nextRight = [&] {
        rightX -= kIconPitch;
        ++rightIcons_;
        return Rect{{rightX, kButtonY}, {kIconWidth, kButtonHeight}};
    };

    // 3. Bookmark button: unknown and disabled until the controller sets the state.
    const bool bookmarks = ReaderViewerOptions::flag(options, "bookmarks");
    platform::Log::info("[pdfviewer] toolbar-options bookmarks: {}", bookmarks ? 1 : 0);
    if (bookmarks) {
        markImageN_ = platform::Image::imageNamed("Reader-Mark-N");
        markImageY_ = platform::Image::imageNamed("Reader-Mark-Y");
        markButton_ =
            iconButton(nextRight(), "Reader-Mark-N", &ReaderMainToolbar::markButtonTapped, true);
        markButton_->setTag(kUnknownBookmarkState);
        markButton_->setEnabled(false);
    }

    // 4. Mail.
    const bool email = ReaderViewerOptions::flag(options, "email");
    platform::Log::info("[pdfviewer] toolbar-options email: {}", email ? 1 : 0);
    // The option alone is not enough, since the document can still rule the button out; the log
    // line above reports just the option.
    if (email && document.canEmail()) {
        emailButton_ =
            iconButton(nextRight(), "Reader-Email", &ReaderMainToolbar::emailButtonTapped, true);
    }

    // 5. Print.
    const bool print = ReaderViewerOptions::flag(options, "print");
    platform::Log::info("[pdfviewer] toolbar-options print: {}", print ? 1 : 0);
    if (print && document.canPrint()) {
        printButton_ =
            iconButton(nextRight(), "Reader-Print", &ReaderMainToolbar::printButtonTapped, true);
    }

    // 6. Export.
    const bool openWith = ReaderViewerOptions::flag(options, "openWith");
    platform::Log::info("[pdfviewer] toolbar-options open with: {}", openWith ? 1 : 0);
    if (openWith && document.canExport()) {
        exportButton_ =
            iconButton(nextRight(), "Reader-Export", &ReaderMainToolbar::exportButtonTapped, true);
    }

    // 7. Page mode control.
    if (manyPages) {
        // A first frame only: placeMiddleItems settles the control's width and visibility at the
        // end of the build.
        showControl_ = std::make_shared<platform::SegmentedControl>(
            Rect{{rightX - kControlInset, kButtonY}, {kControlWidth, kButtonHeight}},
            std::vector<platform::SegmentedControl::Segment>{
                {"", platform::Image::imageNamed("TDVReader-SinglePage"), true},
                {"", platform::Image::imageNamed("TDVReader-DoublePage"), true},
                {"", platform::Image::imageNamed("TDVReader-CoverPage"), true}});
        // Matches the single-page mode the page view controller starts in. That controller
        // switches on the index, so the segments must stay in the order single, double, cover.
        showControl_->setSelectedSegmentIndex(0);
        showControl_->setTintColor(platform::Color::black());
        showControl_->setAutoresizingMask(AutoresizingMask::FlexibleLeftMargin);
        showControl_->addTarget(
            platform::ControlEvent::ValueChanged, [weak](platform::Control& sender, unsigned) {
                if (const auto self = std::static_pointer_cast<ReaderMainToolbar>(weak.lock())) {
                    self->showControlTapped(static_cast<platform::SegmentedControl&>(sender));
                }
            });
        addSubview(showControl_);
    }
    leftEdge_ = leftX;

    // 8. Title, tablets only.
    if (ReaderViewerOptions::isTablet()) {
        const auto title = ReaderViewerOptions::text(options, "", "title");
        const std::string text = title ? *title : ReaderViewerOptions::titleOf(document.fileName());
        platform::Log::info("[pdfviewer] toolbar-options title label: {}", text);
        // The zero width is a placeholder that placeMiddleItems fills in. A title from the options
        // wins over one derived from the file name.
        titleLabel_ = std::make_shared<platform::Label>(Rect{{leftX, kButtonY}, {0, kTitleHeight}});
        titleLabel_->setText(text);
        titleLabel_->setFontSize(19);
        titleLabel_->setTextColor(platform::Color::black());
        titleLabel_->setTextAlignment(platform::TextAlignment::Center);
        titleLabel_->setAdjustsFontSizeToFitWidth(true);
        titleLabel_->setMinimumScaleFactor(0.75);
        addSubview(titleLabel_);
    }
    // Must come last, as it reads the left edge, the icon count, the control and the label set up
    // above.
    placeMiddleItems();
}

void TDVReaderMainToolbar::layoutSubviews() {
    // The base goes first, so the frames set afterwards for the middle items are the ones that
    // hold.
    ReaderMainToolbar::layoutSubviews();
    placeMiddleItems();
}

void TDVReaderMainToolbar::placeMiddleItems() {
    // The right-hand icons keep to the right edge; what is between them and the left
    // items must never cover the navigation button, whatever the width.
    const double rightX = bounds().width() - rightIcons_ * kIconPitch;
    double titleEnd = rightX;
    if (showControl_) {
        // With the left edge at 122 and three icons, a bar 375 wide has its limit at 231: the full
        // control would start at 106, too far left, so it shrinks to the 101 points of room. At a
        // width of 360 the room is 86, and the control is hidden.
        const double room = rightX - kGap - leftEdge_;
        const bool fits = room >= kMinimumControlWidth;
        // When this holds, the room is at least 117, so the control also counts as fitting and is
        // shown at full width.
        if (rightX - kControlInset >= leftEdge_) {
            showControl_->setFrame(
                Rect{{rightX - kControlInset, kButtonY}, {kControlWidth, kButtonHeight}});
        } else if (fits) {
            showControl_->setFrame(Rect{{leftEdge_, kButtonY}, {room, kButtonHeight}});
        }
        // Too narrow even for a narrowed control: leave it out until there is room.
        showControl_->setHidden(!fits);
        // A hidden control still has a frame, so the title stops at it only while it is shown and
        // otherwise runs up to the right-hand icons.
        if (fits) {
            titleEnd = showControl_->frame().minX();
        }
    }
    if (titleLabel_) {
        // On a very narrow bar the difference can drop below zero; the label then gets no width
        // instead of a negative one.
        titleLabel_->setFrame(
            Rect{{leftEdge_, kButtonY}, {std::max(0.0, titleEnd - leftEdge_), kTitleHeight}});
    }
}

}  // namespace vellora
