// Images by name: the application bundle's, else the runtime's own symbolic icons,
// drawn here as black strokes on white so that controls can tint them as templates.
#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace vellora::platform {
namespace {

// Icons are drawn on a 24-point square.
constexpr double kIconSide = 24;

using Drawing = std::function<void(cairo_t*)>;

// The 1.5-unit pen is centred on the edge, so a page from x 7 to 17 inks 6.25 to 17.75. Stroking
// also clears the path, so successive calls stay separate.
void page(cairo_t* cr, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_stroke(cr);
}

// The point at (12, 16) cuts the notch between the two tips at y 21.
void ribbon(cairo_t* cr, bool filled) {
    cairo_move_to(cr, 7, 3);
    cairo_line_to(cr, 17, 3);
    cairo_line_to(cr, 17, 21);
    cairo_line_to(cr, 12, 16);
    cairo_line_to(cr, 7, 21);
    cairo_close_path(cr);
    if (filled) {
        // The preserving fill keeps the path for the stroke below, so the filled and hollow
        // ribbons have the same outer size.
        cairo_fill_preserve(cr);
    }
    cairo_stroke(cr);
}

// Built once, on the first call. The drawings use 24-unit coordinates and rely on drawIcon for
// colour, pen and scale.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table = {
        {"TDVReader-Outline",
         [](cairo_t* cr) {
             // Three rows, each a dot and a line. The fill clears the path, so the line does not
             // start from the dot.
             for (const double y : {6.0, 12.0, 18.0}) {
                 cairo_arc(cr, 5, y, 1.5, 0, 2 * M_PI);
                 cairo_fill(cr);
                 cairo_move_to(cr, 9, y);
                 cairo_line_to(cr, 21, y);
                 cairo_stroke(cr);
             }
         }},
        {"TDVReader-SinglePage", [](cairo_t* cr) { page(cr, 7, 3, 10, 18); }},
        {"TDVReader-DoublePage",
         [](cairo_t* cr) {
             // The pages span 2.5 to 11.5 and 12.5 to 21.5, symmetric about 12. Their facing
             // strokes overlap and form one thicker spine.
             page(cr, 2.5, 4, 9, 16);
             page(cr, 12.5, 4, 9, 16);
         }},
        {"TDVReader-CoverPage",
         [](cairo_t* cr) {
             // A lone cover, then a spread.
             page(cr, 1.5, 5, 6, 14);
             // These two share the edge at x 16.5, while the cover ends at 7.5, leaving a gap of 3
             // that sets it apart.
             page(cr, 10.5, 5, 6, 14);
             page(cr, 16.5, 5, 6, 14);
         }},
        {"Reader-Mark-N", [](cairo_t* cr) { ribbon(cr, false); }},
        {"Reader-Mark-Y", [](cairo_t* cr) { ribbon(cr, true); }},
        {"Reader-Email",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 3, 6, 18, 12);
             // Starts a new subpath for the flap, from one top corner down to (12, 13) and up to
             // the other.
             cairo_move_to(cr, 3, 6);
             cairo_line_to(cr, 12, 13);
             cairo_line_to(cr, 21, 6);
             cairo_stroke(cr);
         }},
        {"Reader-Print",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 7, 3, 10, 6);
             cairo_rectangle(cr, 3, 9, 18, 8);
             cairo_rectangle(cr, 7, 14, 10, 7);
             cairo_stroke(cr);
         }},
        {"Reader-Export",
         [](cairo_t* cr) {
             // The box is left open between x 8 and 16 at the top, where the arrow's shaft passes
             // through.
             cairo_move_to(cr, 8, 10);
             cairo_line_to(cr, 5, 10);
             cairo_line_to(cr, 5, 21);
             cairo_line_to(cr, 19, 21);
             cairo_line_to(cr, 19, 10);
             cairo_line_to(cr, 16, 10);
             cairo_move_to(cr, 12, 15);
             cairo_line_to(cr, 12, 2.5);
             cairo_move_to(cr, 8, 6.5);
             cairo_line_to(cr, 12, 2.5);
             cairo_line_to(cr, 16, 6.5);
             cairo_stroke(cr);
         }},
        {"Reader-Thumbs",
         [](cairo_t* cr) {
             // Squares span 4 to 11 and 13 to 20, with margins of 4 and a gap of 2. Each rectangle
             // is its own subpath, so one stroke draws all four.
             for (const double x : {4.0, 13.0}) {
                 for (const double y : {4.0, 13.0}) {
                     cairo_rectangle(cr, x, y, 7, 7);
                 }
             }
             cairo_stroke(cr);
         }},
    };
    return table;
}

std::shared_ptr<const Image> drawIcon(const Drawing& drawing, double scale) {
    // Rounded to whole pixels: scale 2 gives 48, scale 1.3 gives 31 from 31.2.
    const int side = static_cast<int>(std::lround(kIconSide * scale));
    auto image = Image::create(side, side, scale);
    if (!image) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        image->data(), CAIRO_FORMAT_RGB24, side, side, image->stride());
    cairo_t* cr = cairo_create(surface);
    // Scales the pen as well as the coordinates: at scale 2 the 1.5-unit line is 3 pixels wide.
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    drawing(cr);
    cairo_destroy(cr);
    // The surface only borrows the image's memory, so it is flushed and destroyed before the image
    // is handed out.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
}

// A missing or undecodable @2x file falls through to the plain one; if that fails too, the null
// result lets the caller try the drawn icons.
std::shared_ptr<const Image> fromBundle(const std::string& name, double scale) {
    const auto& bundle = Bundle::mainBundle();
    if (scale >= 2) {
        if (const auto path = bundle.pathForResource(name + "@2x", "png")) {
            // Marked as scale 2 even on a screen of scale 3: a 48-pixel file still measures 24
            // points.
            if (auto image = Image::readPNG(*path, 2)) {
                return image;
            }
        }
    }
    if (const auto path = bundle.pathForResource(name, "png")) {
        return Image::readPNG(*path, 1);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<const Image> Image::imageNamed(const std::string& name) {
    // A name must stay one file name in the bundle's root.
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.front() == '.') {
        return nullptr;
    }
    const double scale = Screen::main().scale() > 0 ? Screen::main().scale() : 1.0;
    // The bundle path and scale are part of the key, so changing either looks the image up afresh
    // instead of returning one made for the old setting.
    const std::string key =
        Bundle::mainBundle().bundlePath().string() + '\n' + name + '\n' + std::to_string(scale);
    static std::map<std::string, std::shared_ptr<const Image>> cache;
    if (const auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    auto image = fromBundle(name, scale);
    if (!image) {
        const auto& table = drawings();
        if (const auto it = table.find(name); it != table.end()) {
            image = drawIcon(it->second, scale);
        }
    }
    // A null result is stored too: a name that was not found stays not found for this bundle and
    // scale, even if a file appears later.
    cache.emplace(key, image);
    return image;
}

}  // namespace vellora::platform
