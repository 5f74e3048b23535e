/*
 * Builds a toolbar with buttons, a label and a segmented control in the view model, lets the
 * presenter mirror the window into GTK, and checks pixels of the painted result. Solid areas are
 * compared at single points, while text and images, whose exact pixels depend on fonts and
 * scaling, are only searched for their colour within their frames. The picture is taken only when
 * the mirrored widget is mapped and has been drawn.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "WidgetPicture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::platform {
namespace {

using test::Rgb;
using Picture = test::WidgetPicture;

// Whether some pixel of the rectangle passes the test.
bool anyIn(const Picture& picture, Rect r, const std::function<bool(Rgb)>& test) {
    return picture.any(static_cast<int>(r.minX()), static_cast<int>(r.minY()),
                       static_cast<int>(r.maxX()), static_cast<int>(r.maxY()), test);
}

// A difference of 3 in each channel absorbs rounding: half intensity, 127.5, may be painted as 127
// or 128.
bool near(Rgb got, Rgb want) {
    return std::abs(got.red - want.red) <= 3 && std::abs(got.green - want.green) <= 3 &&
           std::abs(got.blue - want.blue) <= 3;
}

class GtkControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application object is shared by the whole process, so it is reset before and after
        // each test.
        Application::shared().resetForTesting();
        ASSERT_TRUE(GtkPresenter::shared().start());
    }
    void TearDown() override {
        GtkPresenter::shared().stop();
        Application::shared().resetForTesting();
    }
};

TEST_F(GtkControlsTest, ToolbarWithButtonsLabelAndSegmentsIsDrawnFromTheModel) {
    auto window = std::make_shared<Window>();
    // The translucent bar is blended with what lies behind it, so the greys expected below hold
    // only over white.
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();

    // Subviews are placed in the bar's coordinates: a y of 8 here is 108 in the picture.
    auto bar = std::make_shared<ToolbarView>(Rect{{0, 100}, {390, 44}});
    bar->setHairlineEdge(ToolbarView::HairlineEdge::Bottom);
    auto done = std::make_shared<Button>(Rect{{8, 8}, {70, 30}});
    done->setTitle("Done");
    done->setTitleColor(Color::black(), ControlState::Normal);
    bar->addSubview(done);
    auto mark = std::make_shared<Button>(Rect{{342, 8}, {40, 30}});
    mark->setImage(Image::imageNamed("Reader-Mark-Y"));
    mark->setTintColor(Color{0, 0, 1, 1});
    bar->addSubview(mark);
    auto title = std::make_shared<Label>(Rect{{90, 8}, {100, 28}});
    title->setText("Title");
    title->setTextColor(Color{1, 0, 0, 1});
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);
    auto modes = std::make_shared<SegmentedControl>(
        Rect{{200, 8}, {117, 30}}, std::vector<SegmentedControl::Segment>{
                                       {"", Image::imageNamed("TDVReader-SinglePage"), true},
                                       {"", Image::imageNamed("TDVReader-DoublePage"), true},
                                       {"C", nullptr, false}});
    modes->setTintColor(Color{0, 0.5, 0, 1});
    // Only the first segment is selected, so its neighbour serves as the unfilled comparison.
    modes->setSelectedSegmentIndex(0);
    bar->addSubview(modes);
    window->addSubview(bar);

    auto* mirror = GtkPresenter::shared().mirrorFor(*window);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        // Looked up again on each pass, because the mirror appears only once the run loop has
        // turned.
        mirror = GtkPresenter::shared().mirrorFor(*window);
        return mirror != nullptr && gtk_widget_get_mapped(mirror->screenWidget()) &&
               mirror->drawCount() > 0;
    }));
    const Picture picture(mirror->screenWidget());

    // The bar's translucent grey over white, and its hairline just below it.
    EXPECT_TRUE(near(picture.at(195, 104), Rgb{241, 241, 241}));
    // The bar covers y 100 to 143, so the hairline is at 144 and 146 is plain window again. x 195
    // lies in the gap between the label, which ends at 190, and the segments, which start at 200.
    EXPECT_TRUE(near(picture.at(195, 144), Rgb{169, 169, 169}));
    EXPECT_TRUE(near(picture.at(195, 146), Rgb{255, 255, 255}));
    // The limits stand far apart from the bar's grey of 241, so the bar itself passes none of
    // these three tests.
    const auto dark = [](Rgb c) { return c.red < 90 && c.green < 90 && c.blue < 90; };
    const auto red = [](Rgb c) { return c.red > 180 && c.green < 90 && c.blue < 90; };
    const auto blue = [](Rgb c) { return c.blue > 180 && c.red < 90 && c.green < 90; };
    EXPECT_TRUE(anyIn(picture, Rect{{8, 108}, {70, 30}}, dark)) << "the button's title";
    EXPECT_TRUE(anyIn(picture, Rect{{90, 108}, {100, 28}}, red)) << "the label's text";
    EXPECT_TRUE(anyIn(picture, Rect{{342, 108}, {40, 30}}, blue)) << "the tinted image";
    // The selected segment is filled with the tint; the others show the bar through.
    EXPECT_TRUE(near(picture.at(210, 112), Rgb{0, 128, 0}));
    // Three segments share 117 points, 39 each: x 210 is in the first (200 to 239) and 243 in the
    // second. Both points keep to a corner, away from the images.
    EXPECT_TRUE(near(picture.at(243, 112), Rgb{241, 241, 241}));
}

}  // namespace
}  // namespace vellora::platform
