/*
 * Paints labels, buttons, segmented controls and keyboards with cairo and Pango, and the hairline
 * that a toolbar shows just outside its frame. Content is chosen by the view's dynamic type;
 * labels, buttons and segments are drawn from the origin (0, 0) using only the frame's size, so
 * the caller must have moved the context there. The hairline instead uses the frame's own
 * position. Text goes through one clipped single-line helper, and images through one that turns
 * them into a tinted mask.
 */
#include "platform/ui/gtk/GtkControlPainter.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/gtk/GtkKeyboardPainter.h"

namespace vellora::platform {
namespace {

// The extra alpha multiplies the colour's own, so a half-transparent colour at 0.35 is painted at
// 0.175.
void setColor(cairo_t* cr, Color c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// Returns a new layout that the caller must release with g_object_unref.
PangoLayout* textLayout(cairo_t* cr, const std::string& text, double fontSize) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // The layout has to be told that its context changed, or it may keep using what it worked out
    // for the old resolution.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_from_string(Font::familyName());
    // An absolute size is in Pango units and does not depend on the resolution: 13 becomes 13 *
    // 1024 = 13312.
    pango_font_description_set_absolute_size(description, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // Pango needs valid UTF-8, so broken bytes are replaced in a copy. The copy ends in a null
    // byte, hence the length -1, and is freed once the layout has taken the text.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
    return layout;
}

// One line of text in a box, vertically centred, aligned within the box's width.
void drawText(cairo_t* cr, const std::string& text, double fontSize, Rect box,
              TextAlignment alignment, Color color, double alpha = 1) {
    if (text.empty()) {
        return;
    }
    PangoLayout* layout = textLayout(cr, text, fontSize);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    // For text 60 wide in a box of 100, centring shifts x by 20 and right alignment by 40. Text
    // 140 wide shifts by -20 or -40, and the clip below cuts off what sticks out: both ends when
    // centred, the start when right-aligned.
    double x = box.minX();
    if (alignment == TextAlignment::Center) {
        x += (box.width() - width) / 2;
    } else if (alignment == TextAlignment::Right) {
        x += box.width() - width;
    }
    cairo_save(cr);
    cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
    cairo_clip(cr);
    cairo_move_to(cr, x, box.minY() + (box.height() - height) / 2);
    setColor(cr, color, alpha);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// A template image: dark pixels take the colour, white ones stay clear. Drawn at its
// size in points, shrunk to fit the box, centred.
void drawTemplate(cairo_t* cr, const Image& image, Rect box, Color color, double alpha) {
    const int w = image.pixelWidth();
    const int h = image.pixelHeight();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    // On failure cairo returns a surface in an error state, not null, and that one may be
    // destroyed as usual. The image is then simply not drawn.
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards;
    // without them it may work with stale contents.
    cairo_surface_flush(mask);
    unsigned char* out = cairo_image_surface_get_data(mask);
    const int outStride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t rgb = image.rgbAt(x, y);
            // The weights add up to 100, so white gives 255 and a mask value of 0, black gives 0
            // and 255. Pure red gives 255 * 30 / 100 = 76, leaving 179.
            const unsigned luminance =
                (((rgb >> 16) & 0xff) * 30 + ((rgb >> 8) & 0xff) * 59 + (rgb & 0xff) * 11) / 100;
            // Rows are outStride bytes apart, which can be more than w because cairo aligns them.
            out[static_cast<std::ptrdiff_t>(y) * outStride + x] =
                static_cast<unsigned char>(255 - luminance);
        }
    }
    cairo_surface_mark_dirty(mask);
    const Size size = image.size();
    // The cap of 1.0 keeps small images from being enlarged. An image of 40 by 20 points in a box
    // of 20 by 20 gets min(1, 0.5, 1) = 0.5 and is drawn at 20 by 10.
    const double fit = std::min({1.0, box.width() / size.width, box.height() / size.height});
    const double dw = size.width * fit;
    const double dh = size.height * fit;
    cairo_save(cr);
    // Moving before scaling keeps the offset in the box's units. The scale then maps mask pixels
    // to the drawn size: 80 pixels shown 20 wide need 0.25.
    cairo_translate(cr, std::round(box.midX() - dw / 2), std::round(box.midY() - dh / 2));
    cairo_scale(cr, dw / w, dh / h);
    setColor(cr, color, alpha);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void paintLabel(cairo_t* cr, const Label& label, Rect frame) {
    const Rect box{{0, 0}, frame.size};
    const double size = label.fittedFontSize();
    // The shadow goes first so that the text covers it. Its box moves by the offset, and the clip
    // with it.
    if (const auto shadow = label.shadowColor()) {
        const Size offset = label.shadowOffset();
        drawText(cr, label.text(), size, box.offsetBy(offset.width, offset.height),
                 label.textAlignment(), *shadow);
    }
    drawText(cr, label.text(), size, box, label.textAlignment(), label.textColor());
}

void paintButton(cairo_t* cr, const Button& button, Rect frame) {
    const Rect box{{0, 0}, frame.size};
    double alpha = 1;
    if (!button.isEnabled()) {
        alpha = 0.35;
    } else if (button.isHighlighted() && !button.image()) {
        alpha = 1;  // a title shows the highlighted colour instead
    } else if (button.isHighlighted()) {
        alpha = 0.4;
    }
    // An image takes the place of the title. The 0.4 for a highlighted button therefore reaches
    // images only; an enabled title is drawn at full alpha, a disabled one at 0.35.
    if (const auto& image = button.image()) {
        drawTemplate(cr, *image, box, button.tintColor(), alpha);
        return;
    }
    drawText(cr, button.title(), button.titleFontSize(), box, TextAlignment::Center,
             button.currentTitleColor(), button.isEnabled() ? 1 : alpha);
}

void roundedRect(cairo_t* cr, Rect r, double radius) {
    // Starts afresh, so no line is drawn from an earlier current point to the first arc. The arcs
    // run clockwise from the top right, cairo joining them with straight edges, and the path is
    // left for the caller to clip or stroke.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintSegments(cairo_t* cr, const SegmentedControl& control, Rect frame) {
    const Color tint = control.tintColor();
    const double alpha = control.isEnabled() ? 1 : 0.35;
    // Inset by half a unit so the line of width 1 falls on whole units: in a frame 100 wide the
    // path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const Rect outline{{0.5, 0.5}, {frame.width() - 1, frame.height() - 1}};
    if (outline.isEmpty()) {
        return;
    }
    cairo_save(cr);
    // Clips the fills and dividers to the rounded corners. Clipping uses up the path, which is why
    // it is built again for the stroke.
    roundedRect(cr, outline, 4);
    cairo_clip(cr);
    const int count = control.numberOfSegments();
    for (int i = 0; i < count; ++i) {
        const Rect segment = control.frameForSegment(i);
        const auto& item = control.segments()[static_cast<std::size_t>(i)];
        const bool selected = i == control.selectedSegmentIndex();
        // Both dimmings multiply: a disabled segment in a disabled control is inked at 0.35 * 0.3
        // = 0.105. The selection fill and the dividers take only the control's alpha.
        const double segmentAlpha = alpha * (item.enabled ? 1 : 0.3);
        if (selected) {
            setColor(cr, tint, alpha);
            cairo_rectangle(cr, segment.minX(), segment.minY(), segment.width(), segment.height());
            cairo_fill(cr);
        }
        const Color ink = selected ? Color::white() : tint;
        if (item.image) {
            drawTemplate(cr, *item.image, segment, ink, segmentAlpha);
        } else {
            drawText(cr, item.title, 13, segment, TextAlignment::Center, ink, segmentAlpha);
        }
        // Each segment but the first draws the divider on its left edge, after its own fill, so
        // three segments get two.
        if (i > 0) {
            setColor(cr, tint, alpha);
            cairo_rectangle(cr, std::round(segment.minX()), 0, 1, frame.height());
            cairo_fill(cr);
        }
    }
    // The clip must be gone before stroking, as it would cut away the outer half of the line.
    cairo_restore(cr);
    roundedRect(cr, outline, 4);
    cairo_set_line_width(cr, 1);
    setColor(cr, tint, alpha);
    cairo_stroke(cr);
}

}  // namespace

// The casts match subclasses as well, and the first match wins. A type added here has to be added
// to paintsContent too, or the two disagree.
void GtkControlPainter::paintContent(cairo_t* cr, const View& view, Rect frame) {
    if (const auto* label = dynamic_cast<const Label*>(&view)) {
        paintLabel(cr, *label, frame);
    } else if (const auto* button = dynamic_cast<const Button*>(&view)) {
        paintButton(cr, *button, frame);
    } else if (const auto* segments = dynamic_cast<const SegmentedControl*>(&view)) {
        paintSegments(cr, *segments, frame);
    } else if (const auto* keyboard = dynamic_cast<const KeyboardView*>(&view)) {
        GtkKeyboardPainter::paint(cr, *keyboard, frame);
    }
}

bool GtkControlPainter::paintsContent(const View& view) {
    return dynamic_cast<const Label*>(&view) != nullptr ||
           dynamic_cast<const Button*>(&view) != nullptr ||
           dynamic_cast<const SegmentedControl*>(&view) != nullptr ||
           dynamic_cast<const KeyboardView*>(&view) != nullptr;
}

bool GtkControlPainter::paintsOverhang(const View& view) {
    const auto* bar = dynamic_cast<const ToolbarView*>(&view);
    return bar != nullptr && bar->hairlineEdge() != ToolbarView::HairlineEdge::None;
}

void GtkControlPainter::paintOverhang(cairo_t* cr, const View& view, Rect frame, double alpha) {
    if (!paintsOverhang(view)) {
        return;
    }
    const auto* bar = static_cast<const ToolbarView*>(&view);
    // The line lies wholly outside the frame: with a top edge at 44 it covers 43 to 44, with a
    // bottom edge at 44 it covers 44 to 45.
    const double y =
        bar->hairlineEdge() == ToolbarView::HairlineEdge::Top ? frame.minY() - 1 : frame.maxY();
    setColor(cr, bar->hairlineColor(), alpha);
    cairo_rectangle(cr, frame.minX(), y, frame.width(), 1);
    cairo_fill(cr);
}

}  // namespace vellora::platform
