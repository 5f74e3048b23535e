#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vellora::test {

// A PDF written by cairo's PDF surface, as real producers write them: the caller draws
// each page (letter size, 612 x 792, y downwards) and may add outline items, named
// destinations and links with cairo's tag API.
class CairoPdf {
  public:
    explicit CairoPdf(const std::filesystem::path& path)
        : surface_(cairo_pdf_surface_create(path.c_str(), 612, 792)), cr_(cairo_create(surface_)) {}
    ~CairoPdf() { finish(); }
    CairoPdf(const CairoPdf&) = delete;
    CairoPdf& operator=(const CairoPdf&) = delete;

    cairo_t* cr() const { return cr_; }

    // A filled rectangle of the colour, inside a tag when one is given.
    void rect(double x, double y, double w, double h, double r, double g, double b,
              const char* tag = nullptr, const std::string& attributes = "") {
        if (tag != nullptr) {
            cairo_tag_begin(cr_, tag, attributes.c_str());
        }
        cairo_set_source_rgb(cr_, r, g, b);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
        if (tag != nullptr) {
            cairo_tag_end(cr_, tag);
        }
    }
    void nextPage() { cairo_show_page(cr_); }
    // Returns the item's id, the parent of nested items.
    int outline(int parent, const std::string& title, const std::string& link) {
        return cairo_pdf_surface_add_outline(surface_, parent, title.c_str(), link.c_str(),
                                             static_cast<cairo_pdf_outline_flags_t>(0));
    }
    // Writes the file (the last page included).
    bool finish() {
        if (cr_ == nullptr) {
            return ok_;
        }
        cairo_show_page(cr_);
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        ok_ = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface_);
        return ok_;
    }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    bool ok_ = false;
};

}  // namespace vellora::test
