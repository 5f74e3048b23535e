// Text measurement for the model, with the same pango layout the painter draws with.
#include <pango/pangocairo.h>

#include <string>

#include "platform/ui/Font.h"

namespace vellora::platform {

const char* Font::familyName() {
    return "Sans";
}

Size Font::sizeOfText(std::string_view text) const {
    if (text.empty() || !(pointSize_ > 0)) {
        return Size{};
    }
    // One context for the program: measuring needs no display, only fontconfig.
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* created = pango_font_map_create_context(map);
        pango_cairo_context_set_resolution(created, 72);
        return created;
    }();
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string(familyName());
    pango_font_description_set_absolute_size(description, pointSize_ * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // Text from a page may be any bytes: measure what the painter will draw.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_font_description_free(description);
    g_object_unref(layout);
    return Size{static_cast<double>(logical.width) / PANGO_SCALE,
                static_cast<double>(logical.height) / PANGO_SCALE};
}

}  // namespace vellora::platform
