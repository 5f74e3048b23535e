#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/View.h"
#include "platform/ui/gtk/GtkViewPainter.h"

namespace vellora::platform {
namespace {

using Piece = GtkViewPainter::Piece;

constexpr int kWidth = 200;
constexpr int kHeight = 300;
constexpr Rect kScreen{{0, 0}, {kWidth, kHeight}};

std::shared_ptr<View> coloured(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(color);
    return view;
}

// Views drawn by toolkit widgets, as the presenter would say.
struct Natives {
    std::set<const View*> views;
    GtkViewPainter::IsNative predicate() const {
        return [this](const View& view) { return views.count(&view) > 0; };
    }
};

// A white surface of the screen's size.
struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    Canvas() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::vector<std::uint32_t> pixels() {
        cairo_surface_flush(surface);
        std::vector<std::uint32_t> out;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::uint32_t word = 0;
                std::memcpy(&word, data + y * stride + x * 4, 4);
                out.push_back(word & 0xFFFFFFu);
            }
        }
        return out;
    }
};

// Draws the pieces the way the layer widget hands them to GTK: a fill as a rectangle of
// colour, any other piece clipped to its bounds.
void drawPieces(cairo_t* cr, View& root, std::size_t layer, const Natives& natives) {
    for (const auto& piece : GtkViewPainter::pieces(root, 0, layer, natives.predicate(), kScreen)) {
        const Rect b = piece.bounds;
        cairo_save(cr);
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        if (piece.fill) {
            cairo_set_source_rgba(cr, piece.fill->red, piece.fill->green, piece.fill->blue,
                                  piece.fill->alpha);
            cairo_fill(cr);
        } else {
            cairo_clip(cr);
            GtkViewPainter::paintPiece(cr, root, 0, layer, natives.predicate(), piece);
        }
        cairo_restore(cr);
    }
}

bool anyPieceMeets(const std::vector<Piece>& pieces, Rect area) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const Piece& piece) { return piece.bounds.intersects(area); });
}

// The faults this guards against: a piece whose bounds cut off part of what its views
// paint (a hairline, a child hanging out of a view that does not clip, a scrolled or
// zoomed subview), a view painted in two pieces or in none.
TEST(GtkViewPainterPieces, EachLayerDrawnInPiecesLooksAsTheWholeLayerDrawnAtOnce) {
    auto window = coloured(kScreen, Color::white());
    auto root = coloured(kScreen, Color{0.1, 0.1, 0.1, 1});
    window->addSubview(root);
    auto native = coloured({{20, 40}, {160, 120}}, Color{0, 0, 1, 1});
    root->addSubview(native);
    // A bar over the native widget, its hairline a point below it, a label on it.
    auto bar = std::make_shared<ToolbarView>(Rect{{0, 0}, {200, 50}});
    bar->setBackgroundColor(Color{0.9, 0.9, 0.9, 1});
    bar->setHairlineEdge(ToolbarView::HairlineEdge::Bottom);
    bar->setHairlineColor(Color{1, 0, 0, 1});
    auto label = std::make_shared<Label>(Rect{{10, 10}, {120, 30}});
    label->setText("Pieces");
    label->setTextColor(Color{0, 0.5, 0, 1});
    bar->addSubview(label);
    root->addSubview(bar);
    // A child hanging out of a parent that does not clip, and one that is cut.
    auto loose = coloured({{30, 180}, {40, 40}}, Color{1, 0.5, 0, 1});
    loose->setClipsToBounds(false);
    loose->addSubview(coloured({{30, 30}, {30, 30}}, Color{0.5, 0, 0.5, 1}));
    root->addSubview(loose);
    auto clipping = coloured({{120, 180}, {40, 40}}, Color{0, 0.6, 0.6, 1});
    clipping->setClipsToBounds(true);
    clipping->addSubview(coloured({{20, 20}, {40, 40}}, Color{0.6, 0.6, 0, 1}));
    root->addSubview(clipping);
    // Scrolled content shown above its scroll view, which does not clip, and a view that
    // draws its bounds scaled into its frame, a subview hanging out of it.
    auto scroll = std::make_shared<ScrollView>(Rect{{10, 250}, {90, 40}});
    scroll->setClipsToBounds(false);
    scroll->setContentSize({90, 200});
    scroll->addSubview(coloured({{0, 0}, {30, 10}}, Color{1, 0, 1, 1}));
    scroll->setContentOffset({0, 40});
    root->addSubview(scroll);
    auto zoomed = coloured({{115, 240}, {30, 20}}, Color{0.8, 0.8, 1, 1});
    zoomed->setClipsToBounds(false);
    zoomed->setTransformScale(2);
    zoomed->addSubview(coloured({{20, 10}, {20, 15}}, Color{0, 0, 0, 1}));
    root->addSubview(zoomed);

    Natives natives;
    natives.views.insert(native.get());
    for (std::size_t layer = 0; layer < 2; ++layer) {
        Canvas whole;
        GtkViewPainter::paint(whole.cr, *window, 0, layer, natives.predicate());
        Canvas pieces;
        drawPieces(pieces.cr, *window, layer, natives);
        const auto expected = whole.pixels();
        const auto got = pieces.pixels();
        int differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            differing += expected[i] != got[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "layer " << layer;
    }
    // More than one piece above the widget: a change to the label need not paint the rest.
    EXPECT_GT(GtkViewPainter::pieces(*window, 0, 1, natives.predicate(), kScreen).size(), 3u);
}

TEST(GtkViewPainterPieces, ALayerPaintsNothingWhereItsViewsPaintNothing) {
    // A player: a picture under an empty overlay, bars above and below.
    auto window = coloured(kScreen, Color::white());
    auto root = coloured(kScreen, Color::black());
    window->addSubview(root);
    auto picture = coloured(kScreen, Color::black());
    root->addSubview(picture);
    root->addSubview(std::make_shared<View>(kScreen));  // overlay, clear
    root->addSubview(coloured({{0, 0}, {200, 60}}, Color{0.1, 0.1, 0.1, 0.8}));
    root->addSubview(coloured({{0, 240}, {200, 60}}, Color{0.1, 0.1, 0.1, 0.8}));
    Natives natives;
    natives.views.insert(picture.get());

    const Rect middle{{0, 70}, {200, 160}};
    const auto above = GtkViewPainter::pieces(*window, 0, 1, natives.predicate(), kScreen);
    EXPECT_EQ(above.size(), 2u);
    EXPECT_FALSE(anyPieceMeets(above, middle));

    // Below the picture, fills covered by a later opaque fill are left out.
    const auto below = GtkViewPainter::pieces(*window, 0, 0, natives.predicate(), kScreen);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].view, picture);
    ASSERT_TRUE(below[0].fill.has_value());
    EXPECT_EQ(*below[0].fill, Color::black());
}

TEST(GtkViewPainterPieces, ViewsFadedAsOneGroupAroundAWidgetComeAsTheWholeLayer) {
    auto window = coloured(kScreen, Color::white());
    auto fading = coloured(kScreen, Color{1, 0, 0, 1});
    fading->setAlpha(0.5);
    window->addSubview(fading);
    auto native = coloured({{10, 10}, {50, 50}}, Color{0, 0, 1, 1});
    fading->addSubview(native);
    fading->addSubview(coloured({{0, 100}, {100, 100}}, Color{0, 1, 0, 1}));
    fading->addSubview(coloured({{50, 150}, {100, 100}}, Color{0, 0, 1, 1}));
    Natives natives;
    natives.views.insert(native.get());

    const auto pieces = GtkViewPainter::pieces(*window, 0, 1, natives.predicate(), kScreen);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].view, nullptr);
    EXPECT_EQ(pieces[0].bounds, kScreen);

    // Without a widget inside, the fading view is one piece that keeps its group.
    natives.views.clear();
    const auto alone = GtkViewPainter::pieces(*window, 0, 0, natives.predicate(), kScreen);
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[1].view, fading);
    EXPECT_FALSE(alone[1].alone);
}

}  // namespace
}  // namespace vellora::platform
