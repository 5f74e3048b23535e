#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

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

struct Rgb {
    int red, green, blue;
};

// The screen as GTK draws it now.
class Picture {
  public:
    explicit Picture(GtkWidget* widget) {
        const int width = gtk_widget_get_width(widget);
        const int height = gtk_widget_get_height(widget);
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface_);
        if (node) {
            gsk_render_node_draw(node, cr);
            gsk_render_node_unref(node);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        g_object_unref(paintable);
    }
    ~Picture() { cairo_surface_destroy(surface_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    Rgb at(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) +
            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
        return Rgb{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                   static_cast<int>(pixel & 0xff)};
    }
    // Whether some pixel of the rectangle passes the test.
    bool any(Rect r, const std::function<bool(Rgb)>& test) const {
        for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
            for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
                if (test(at(x, y))) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    cairo_surface_t* surface_;
};

bool near(Rgb got, Rgb want) {
    return std::abs(got.red - want.red) <= 3 && std::abs(got.green - want.green) <= 3 &&
           std::abs(got.blue - want.blue) <= 3;
}

class GtkControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();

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
    modes->setSelectedSegmentIndex(0);
    bar->addSubview(modes);
    window->addSubview(bar);

    auto* mirror = GtkPresenter::shared().mirrorFor(*window);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        mirror = GtkPresenter::shared().mirrorFor(*window);
        return mirror != nullptr && gtk_widget_get_mapped(mirror->screenWidget()) &&
               mirror->drawCount() > 0;
    }));
    const Picture picture(mirror->screenWidget());

    // The bar's translucent grey over white, and its hairline just below it.
    EXPECT_TRUE(near(picture.at(195, 104), Rgb{241, 241, 241}));
    EXPECT_TRUE(near(picture.at(195, 144), Rgb{169, 169, 169}));
    EXPECT_TRUE(near(picture.at(195, 146), Rgb{255, 255, 255}));
    const auto dark = [](Rgb c) { return c.red < 90 && c.green < 90 && c.blue < 90; };
    const auto red = [](Rgb c) { return c.red > 180 && c.green < 90 && c.blue < 90; };
    const auto blue = [](Rgb c) { return c.blue > 180 && c.red < 90 && c.green < 90; };
    EXPECT_TRUE(picture.any(Rect{{8, 108}, {70, 30}}, dark)) << "the button's title";
    EXPECT_TRUE(picture.any(Rect{{90, 108}, {100, 28}}, red)) << "the label's text";
    EXPECT_TRUE(picture.any(Rect{{342, 108}, {40, 30}}, blue)) << "the tinted image";
    // The selected segment is filled with the tint; the others show the bar through.
    EXPECT_TRUE(near(picture.at(210, 112), Rgb{0, 128, 0}));
    EXPECT_TRUE(near(picture.at(243, 112), Rgb{241, 241, 241}));
}

}  // namespace
}  // namespace vellora::platform
