/*
 * Draws a simulated keyboard with cairo and pango, sized anew from the frame on every call. paint
 * picks one palette, fills the accessory bar when it is shown, then lays out the keys in the
 * height left below it. Letters and wide keys alike go through key, which fills a rounded box and
 * centres its label on top. Backgrounds are painted first because later drawing covers earlier.
 */
#include "platform/ui/gtk/GtkKeyboardPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/KeyboardView.h"

namespace vellora::platform {
namespace {

struct Palette {
    Color background;
    Color key;
    Color wideKey;
    Color label;
    Color bar;
};

Palette paletteFor(KeyboardAppearance appearance) {
    if (appearance == KeyboardAppearance::Dark) {
        return {{0.17, 0.17, 0.18, 1},
                {0.42, 0.42, 0.43, 1},
                {0.27, 0.27, 0.28, 1},
                Color::white(),
                {0.13, 0.13, 0.14, 1}};
    }
    return {{0.82, 0.83, 0.85, 1},
            Color::white(),
            {0.67, 0.69, 0.73, 1},
            Color::black(),
            {0.94, 0.94, 0.95, 1}};
}

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    const double x = r.minX();
    const double y = r.minY();
    const double w = r.width();
    const double h = r.height();
    // A radius above half a side would make the corners overlap, so a box 8 high gets 4 instead of
    // 5.
    radius = std::min({radius, w / 2, h / 2});
    // Without a new sub-path, a line would join the first arc to the current point that
    // centredText's move leaves behind.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

void centredText(cairo_t* cr, std::string_view text, double size, const Rect& box,
                 const Color& color) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // A layout does not notice changes to its context by itself, so it is told once the resolution
    // is set.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_from_string(Font::familyName());
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // The length is passed because a string_view need not end in a null.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    cairo_move_to(cr, box.midX() - width / 2, box.midY() - height / 2);
    setColor(cr, color);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void key(cairo_t* cr, const Rect& box, const Color& fill, std::string_view label,
         const Palette& palette) {
    roundedRect(cr, box, 5);
    setColor(cr, fill);
    cairo_fill(cr);
    if (!label.empty()) {
        // A box 40 high gets text of size 18; from about 49 up the cap of 22 holds.
        centredText(cr, label, std::min(box.height() * 0.45, 22.0), box, palette.label);
    }
}

}  // namespace

void GtkKeyboardPainter::paint(cairo_t* cr, const KeyboardView& view, Rect frame) {
    const Palette palette = paletteFor(view.appearance());
    const double width = frame.width();
    double top = 0;
    if (view.showsAccessoryBar()) {
        const Rect bar{{0, 0}, {width, KeyboardView::AccessoryBarHeight}};
        setColor(cr, palette.bar);
        cairo_rectangle(cr, bar.minX(), bar.minY(), bar.width(), bar.height());
        cairo_fill(cr);
        centredText(cr, "⌃   ⌄", 18, Rect{{8, 0}, {80, bar.height()}}, palette.label);
        centredText(cr, "Done", 17, Rect{{width - 88, 0}, {80, bar.height()}}, palette.label);
        top = bar.height();
    }
    setColor(cr, palette.background);
    cairo_rectangle(cr, 0, top, width, frame.height() - top);
    cairo_fill(cr);

    // Three rows of letters and a row with the space bar, below a small margin.
    static constexpr std::array<std::string_view, 3> kRows = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const double gap = 6;
    // One gap is the margin on top, and each row's share includes the gap below it: with 260 left,
    // a row takes 63.5 and its keys are 57.5 high.
    const double rowHeight = (frame.height() - top - gap) / 4;
    // The ten-letter row sets the width for all letters: at width 390 a share is 38.4, of which
    // 32.4 is drawn.
    const double keyWidth = (width - gap) / 10;
    for (std::size_t row = 0; row < kRows.size(); ++row) {
        const std::string_view letters = kRows[row];
        const double y = top + gap + static_cast<double>(row) * rowHeight;
        // Shorter rows are centred: at width 390 the rows start at 3, 22.2 and 60.6.
        const double left = (width - keyWidth * static_cast<double>(letters.size())) / 2;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const Rect box{{left + static_cast<double>(i) * keyWidth + gap / 2, y},
                           {keyWidth - gap, rowHeight - gap}};
            key(cr, box, palette.key, letters.substr(i, 1), palette);
        }
        if (row == 2) {
            // The wide keys fill what seven letters leave at the sides. At width 390 side is 54.6,
            // so the left key runs from 3 to 54.6 and the right one mirrors it.
            const double side = left - gap;
            key(cr, Rect{{gap / 2, y}, {side - gap / 2, rowHeight - gap}}, palette.wideKey, "⇧",
                palette);
            key(cr, Rect{{width - side, y}, {side - gap / 2, rowHeight - gap}}, palette.wideKey,
                "⌫", palette);
        }
    }
    const double y = top + gap + 3 * rowHeight;
    // At width 390 side is 96: the outer keys are 90 wide and the middle one runs from 99 to 291.
    const double side = keyWidth * 2.5;
    key(cr, Rect{{gap / 2, y}, {side - gap, rowHeight - gap}}, palette.wideKey, "123", palette);
    key(cr, Rect{{side + gap / 2, y}, {width - 2 * side - gap, rowHeight - gap}}, palette.key,
        "space", palette);
    key(cr, Rect{{width - side + gap / 2, y}, {side - gap, rowHeight - gap}}, palette.wideKey,
        "return", palette);
}

}  // namespace vellora::platform
