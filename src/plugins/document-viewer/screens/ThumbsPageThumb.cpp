#include "plugins/document-viewer/screens/ThumbsPageThumb.h"

#include <cmath>

namespace vellora {

using platform::Rect;

std::shared_ptr<ThumbsPageThumb> ThumbsPageThumb::initWithFrame(Rect frame, bool large) {
    auto cell = std::make_shared<ThumbsPageThumb>(frame, large);
    cell->build();
    return cell;
}

ThumbsPageThumb::ThumbsPageThumb(Rect frame, bool large)
    : ReaderThumbView(frame),
      backView_(std::make_shared<platform::View>()),
      tintView_(std::make_shared<platform::View>()),
      textLabel_(std::make_shared<platform::Label>()),
      bookMark_(std::make_shared<platform::Button>()) {
    setUserInteractionEnabled(false);  // the grid takes the touches
    const Rect inset{{kInset, kInset}, {frame.width() - 2 * kInset, frame.height() - 2 * kInset}};
    maximumSize_ = inset.size;
    const double width = std::trunc(inset.width() * 3 / 4);
    defaultRect_ = Rect{{inset.minX() + std::trunc((inset.width() - width) / 2), inset.minY()},
                        {width, inset.height()}};
    backView_->setBackgroundColor(platform::Color::white());
    textLabel_->setFontSize(large ? 19 : 16);
    textLabel_->setTextColor(platform::Color{0.24, 0.24, 0.24, 1});
    textLabel_->setTextAlignment(platform::TextAlignment::Center);
    textLabel_->setBackgroundColor(platform::Color::white());
    tintView_->setBackgroundColor(platform::Color{0, 0, 0, 0.25});
    tintView_->setHidden(true);
    bookMark_->setImage(platform::Image::imageNamed("Reader-Mark-Y"));
    bookMark_->setTintColor(platform::Color{0.85, 0.1, 0.1, 1});
    bookMark_->setUserInteractionEnabled(false);
    bookMark_->setHidden(true);
}

void ThumbsPageThumb::build() {
    addSubview(backView_);
    addSubview(textLabel_);
    addSubview(imageView());
    addSubview(tintView_);
    addSubview(bookMark_);
    reuse();
}

void ThumbsPageThumb::showImage(std::shared_ptr<const platform::Image> image) {
    if (!image) {
        ReaderThumbView::showImage(nullptr);
        return;
    }
    const platform::Size size = image->size();
    const Rect b = bounds();
    const double cx = std::trunc(b.width() / 2);
    const double cy = std::trunc(b.height() / 2);
    const Rect frame{{cx - size.width / 2, cy - size.height / 2}, size};
    backView_->setFrame(frame);
    textLabel_->setFrame(frame);
    imageView()->setFrame(frame);
    tintView_->setFrame(frame);
    const platform::Size mark = bookMark_->image() ? bookMark_->image()->size() : platform::Size{};
    bookMark_->setFrame(Rect{{frame.maxX() - 8 - mark.width, frame.minY() - 2}, mark});
    ReaderThumbView::showImage(std::move(image));
}

void ThumbsPageThumb::showText(const std::string& text) {
    textLabel_->setText(text);
}

void ThumbsPageThumb::showBookmark(bool show) {
    bookMark_->setHidden(!show);
}

void ThumbsPageThumb::showTouched(bool touched) {
    tintView_->setHidden(!touched);
}

void ThumbsPageThumb::reuse() {
    ReaderThumbView::reuse();
    textLabel_->setText("");
    bookMark_->setHidden(true);
    tintView_->setHidden(true);
    backView_->setFrame(defaultRect_);
    textLabel_->setFrame(defaultRect_);
    imageView()->setFrame(defaultRect_);
    tintView_->setFrame(defaultRect_);
    const platform::Size mark = bookMark_->image() ? bookMark_->image()->size() : platform::Size{};
    bookMark_->setFrame(
        Rect{{defaultRect_.maxX() - 8 - mark.width, defaultRect_.minY() - 2}, mark});
}

}  // namespace vellora
