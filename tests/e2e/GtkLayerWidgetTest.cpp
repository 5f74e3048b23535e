/*
 * Checks how a layer widget redraws: which pieces it paints again after a change, and whether the
 * pixels then match the views. The fixture puts one layer over a tree of plain views in a GTK
 * window and feeds it through callbacks, one of which notes each painted view. A test builds its
 * views, calls show() for the first drawing, changes something, and compares the noted views with
 * the ones it expects. The notes hold bare addresses in painting order, so the views must outlive
 * the comparison.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "WidgetPicture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/gtk/GtkLayerWidget.h"

namespace vellora::platform {
namespace {

using test::Rgb;
using Picture = test::WidgetPicture;

constexpr int kSize = 200;

std::shared_ptr<View> coloured(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(color);
    return view;
}

// Allows each channel to be off by 3, for rounding in the drawing.
bool near(Rgb got, Rgb expected) {
    const auto close = [](int a, int b) { return std::abs(a - b) <= 3; };
    return close(got.red, expected.red) && close(got.green, expected.green) &&
           close(got.blue, expected.blue);
}

// A layer in a window of its own, over a screen of views, that notes each piece it draws.
class GtkLayerWidgetTest : public ::testing::Test {
  protected:
    // The source's callbacks capture the fixture and read root_ and animating_ when they are
    // called, so a test can change either after the layer has been made.
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check());
        root_ = coloured({{0, 0}, {kSize, kSize}}, Color::white());
        window_ = gtk_window_new();
        fixed_ = gtk_fixed_new();
        gtk_window_set_child(GTK_WINDOW(window_), fixed_);
        GtkLayerWidget::Source source;
        source.root = [this]() -> std::shared_ptr<View> { return root_; };
        // No view counts as native here, so the whole tree is left to this one layer.
        source.isNative = [](const View&) { return false; };
        source.animating = [this] { return animating_; };
        source.painted = [this](const GtkViewPainter::Piece& piece) {
            painted_.push_back(piece.view.get());
        };
        layer_ = std::make_unique<GtkLayerWidget>(0, std::move(source));
        layer_->setScreenSize(kSize, kSize);
        gtk_fixed_put(GTK_FIXED(fixed_), layer_->widget(), 0, 0);
    }

    void TearDown() override {
        // The layer goes first, while the window that holds its widget still exists.
        layer_.reset();
        gtk_window_destroy(GTK_WINDOW(window_));
    }

    // Shows the window and waits for its first drawing.
    void show() {
        // Waiting for a first piece proves that drawing has begun; settle() then lets the rest of
        // it finish, so that it isn't counted as part of a later change.
        gtk_window_present(GTK_WINDOW(window_));
        ASSERT_TRUE(RunLoop::runUntil([&] { return !painted_.empty(); }));
        settle();
    }

    // Lets GTK draw what is queued; what was drawn is noted.
    void settle() {
        // The condition never holds, so this runs the loop for the full 150 ms. The false it
        // returns is expected and ignored.
        RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    // The model announced a change: the layer hears it as the window mirror passes it on.
    std::vector<const View*> drawnAfterChangeOf(const View& view) {
        // The notes are cleared before the change is announced, so that the result holds what this
        // change alone caused to be drawn.
        painted_.clear();
        layer_->viewChanged(view);
        layer_->queueDraw();
        settle();
        return painted_;
    }

    std::shared_ptr<View> root_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    std::unique_ptr<GtkLayerWidget> layer_;
    std::vector<const View*> painted_;
    bool animating_ = false;
};

TEST_F(GtkLayerWidgetTest, AChangeDrawsAgainOnlyThePieceOfTheViewsItTouches) {
    // Large enough that its subviews are pieces of their own.
    auto changing = coloured({{10, 10}, {60, 60}}, Color{1, 0, 0, 1});
    // At 80 by 80 the group is a single piece, so a change to the view inside it is answered by
    // the group's address, not the inner view's.
    auto group = coloured({{100, 10}, {80, 80}}, Color{0, 1, 0, 1});
    auto inner = coloured({{10, 10}, {20, 20}}, Color{0, 0, 1, 1});
    group->addSubview(inner);
    auto label = std::make_shared<Label>(Rect{{10, 120}, {150, 30}});
    label->setText("Elapsed 0:01");
    root_->addSubview(changing);
    root_->addSubview(group);
    root_->addSubview(label);
    show();

    changing->setBackgroundColor(Color{0, 0, 1, 1});
    EXPECT_EQ(drawnAfterChangeOf(*changing), std::vector<const View*>{changing.get()});
    inner->setBackgroundColor(Color{1, 0, 1, 1});
    // The group is drawn again with what it holds; its neighbours are not.
    EXPECT_EQ(drawnAfterChangeOf(*inner), std::vector<const View*>{group.get()});
    label->setText("Elapsed 0:02");
    EXPECT_EQ(drawnAfterChangeOf(*label), std::vector<const View*>{label.get()});

    // The inner view lies at (10, 10) in a group at (100, 10), so it covers x from 110 to 130 and
    // y from 20 to 40 here; (120, 30) is its middle and (170, 80) is group alone.
    const Picture picture(fixed_);
    EXPECT_TRUE(near(picture.at(40, 40), Rgb{0, 0, 255}));
    EXPECT_TRUE(near(picture.at(120, 30), Rgb{255, 0, 255}));
    EXPECT_TRUE(near(picture.at(170, 80), Rgb{0, 255, 0}));
    EXPECT_TRUE(near(picture.at(190, 190), Rgb{255, 255, 255}));
    EXPECT_TRUE(picture.any(10, 120, 160, 150, [](Rgb c) { return c.red < 128; }))
        << "the label's text is drawn";
}

TEST_F(GtkLayerWidgetTest, MovedAndRemovedViewsLeaveNothingBehind) {
    auto moving = coloured({{10, 10}, {40, 40}}, Color{1, 0, 0, 1});
    auto leaving = coloured({{120, 120}, {40, 40}}, Color{0, 0, 1, 1});
    root_->addSubview(moving);
    root_->addSubview(leaving);
    show();

    moving->setFrame({{60, 60}, {40, 40}});
    EXPECT_EQ(drawnAfterChangeOf(*moving), std::vector<const View*>{moving.get()});
    leaving->removeFromSuperview();
    // The removed view can't be named as a piece any more, so its parent is announced; the pixels
    // below are what is checked.
    drawnAfterChangeOf(*root_);

    const Picture picture(fixed_);
    EXPECT_TRUE(near(picture.at(20, 20), Rgb{255, 255, 255}));
    EXPECT_TRUE(near(picture.at(80, 80), Rgb{255, 0, 0}));
    EXPECT_TRUE(near(picture.at(140, 140), Rgb{255, 255, 255}));
}

TEST_F(GtkLayerWidgetTest, WhileAnythingAnimatesEveryPieceIsDrawnAgain) {
    auto first = coloured({{10, 10}, {40, 40}}, Color{1, 0, 0, 1});
    auto second = coloured({{120, 120}, {40, 40}}, Color{0, 0, 1, 1});
    root_->addSubview(first);
    root_->addSubview(second);
    show();

    // Where an animated view stands changes without an announcement.
    animating_ = true;
    painted_.clear();
    // No view is announced here, unlike in drawnAfterChangeOf, so without the animating flag the
    // layer would have no changed piece to name. The order is back to front: the root, then its
    // subviews.
    layer_->queueDraw();
    settle();
    EXPECT_EQ(painted_, (std::vector<const View*>{root_.get(), first.get(), second.get()}));
}

}  // namespace
}  // namespace vellora::platform
