#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf/PdfObject.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace vellora::platform {

struct PdfDocumentCore;

// One page's facts, in PDF units.
struct PdfPage {
    int number = 0;  // 1-based
    Rect mediaBox;
    // Clipped to the media box as the renderer clips it, so it is the effective page box.
    Rect cropBox;
    int rotation = 0;  // 0, 90, 180 or 270
    PdfObject dictionary;
};

// An open PDF file. Structure (catalog, pages, objects) is read through one parsed
// copy of the file under the document's lock. Rendering runs on several threads at
// once: each render borrows a separate parsed copy with its own rasteriser from a small
// pool, because the parser's object cache and the rasteriser's font caches are not
// safe to share; in the render benchmark the pool beats one copy behind a lock, which
// serialises the threads.
class PdfDocument {
  public:
    // Nothing (with the reason in error) when the file cannot be read as a PDF. An
    // encrypted file whose empty password does not open it gives a locked document.
    static std::shared_ptr<PdfDocument> open(const std::filesystem::path& path,
                                             std::string* error = nullptr);

    explicit PdfDocument(std::shared_ptr<PdfDocumentCore> core);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    const std::filesystem::path& path() const;
    bool isEncrypted() const;
    bool isUnlocked() const;
    // Tries the password (as bytes, as user and as owner password). Already unlocked
    // documents answer true.
    bool unlockWithPassword(std::string_view password);

    // 0 while locked.
    int pageCount() const;
    // Nothing while locked or when the number is not a page.
    std::optional<PdfPage> page(int number) const;
    // The null object while locked.
    PdfObject catalog() const;
    // A number that names this open document while it lives.
    std::uint64_t identity() const;

    // Renders the page, turned by its rotation, with pixelsPerPoint pixels per PDF unit,
    // into a bitmap of the given rectangle of that rendering (pixel coordinates, origin
    // top left; it may start left of or above the page). Outside the page is white. Nothing when
    // locked, no such page, or the bitmap cannot be made.
    std::shared_ptr<Image> renderPage(int number, double pixelsPerPoint, int x, int y, int width,
                                      int height, double imageScale) const;
    // The page's crop box scaled to fit the bitmap, aspect ratio kept.
    std::shared_ptr<Image> renderPageToFit(int number, int pixelWidth, int pixelHeight,
                                           double imageScale) const;

    // How many parsed copies rendering may keep for reuse (benchmarks set 1 with
    // sharedRendering to measure one copy behind a lock).
    void setSharedRenderingForBenchmark(bool shared);

  private:
    std::shared_ptr<PdfDocumentCore> core_;
};

}  // namespace vellora::platform
