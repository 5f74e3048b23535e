#pragma once

#include <climits>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ToolbarView.h"

namespace vellora {

class ReaderMainToolbar;

// What the page view's toolbar reports; the page view controller implements it.
class ReaderMainToolbarDelegate {
  public:
    virtual ~ReaderMainToolbarDelegate() = default;
    virtual void tappedInToolbarDoneButton(ReaderMainToolbar& toolbar,
                                           platform::Button& button) = 0;
    virtual void tappedInToolbarThumbsButton(ReaderMainToolbar& toolbar,
                                             platform::Button& button) = 0;
    virtual void tappedInToolbarExportButton(ReaderMainToolbar& toolbar,
                                             platform::Button& button) = 0;
    virtual void tappedInToolbarPrintButton(ReaderMainToolbar& toolbar,
                                            platform::Button& button) = 0;
    virtual void tappedInToolbarEmailButton(ReaderMainToolbar& toolbar,
                                            platform::Button& button) = 0;
    virtual void tappedInToolbarMarkButton(ReaderMainToolbar& toolbar,
                                           platform::Button& button) = 0;
    virtual void tappedInToolbarShowControl(ReaderMainToolbar& toolbar,
                                            platform::SegmentedControl& control) = 0;
};

// The toolbar at the top of the page view: its buttons report taps to the delegate; the
// bookmark button shows the bookmark state of the page on screen. Its tag holds the
// state shown (0 no, 1 yes, kUnknownBookmarkState until the controller first sets it).
class ReaderMainToolbar : public platform::ToolbarView {
  public:
    // The view model's tag is an int: its most negative value stands for "unknown".
    static constexpr int kUnknownBookmarkState = INT_MIN;
    static constexpr double kHideDuration = 0.25;

    explicit ReaderMainToolbar(platform::Rect frame);

    std::weak_ptr<ReaderMainToolbarDelegate> delegate;

    const std::shared_ptr<platform::Button>& markButton() const { return markButton_; }
    const std::shared_ptr<const platform::Image>& markImageN() const { return markImageN_; }
    const std::shared_ptr<const platform::Image>& markImageY() const { return markImageY_; }

    // From the controller on every page change.
    void setBookmarkState(bool state);
    void updateBookmarkImage();
    void hideToolbar();
    void showToolbar();

    // The taps, handed to the delegate.
    void doneButtonTapped(platform::Button& button);
    void thumbsButtonTapped(platform::Button& button);
    void exportButtonTapped(platform::Button& button);
    void printButtonTapped(platform::Button& button);
    void emailButtonTapped(platform::Button& button);
    void markButtonTapped(platform::Button& button);
    void showControlTapped(platform::SegmentedControl& control);

  protected:
    std::shared_ptr<platform::Button> markButton_;
    std::shared_ptr<const platform::Image> markImageN_;
    std::shared_ptr<const platform::Image> markImageY_;
};

}  // namespace vellora
