/*
 * Builds small PDFs with link annotations, reads them through ReaderContentPageLinks, and checks
 * both the rectangles it computes and the target it finds for a tap. PDF coordinates run up from
 * the bottom of the page while view coordinates run down from the top, so most expectations here
 * depend on that flip. Rectangles may carry a negative height, which the tests even out before
 * comparing edges.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LogCapture.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "plugins/document-viewer/model/ReaderContentPageLinks.h"

namespace vellora {
namespace {

using platform::Rect;
using test::PdfBuilder;
using test::SimpleDocument;
using test::SimplePage;

// Builds one link annotation as PDF source. The second argument supplies the destination or action
// and may be empty, which gives a link that leads nowhere.
std::string linkTo(const std::string& rect, const std::string& more) {
    return "<< /Type /Annot /Subtype /Link /Rect " + rect + " " + more + " >>";
}

// Turns a rectangle with negative width or height into the same area with positive ones: y 92 with
// height -20 becomes y 72 with height 20.
Rect normalised(Rect r) {
    return Rect{{std::min(r.origin.x, r.origin.x + r.size.width),
                 std::min(r.origin.y, r.origin.y + r.size.height)},
                {std::fabs(r.size.width), std::fabs(r.size.height)}};
}

TEST(ReaderContentPageLinks, UnrotatedPageGivesTheRectangleAsStated) {
    test::ScratchFolder folder;
    SimpleDocument doc(1);
    doc.addPageEntries(1, "/Annots [" + linkTo("[100 700 200 720]", "/Dest [0 /Fit]") + "]");
    const auto pdf = platform::PdfDocument::open(doc.write(folder / "one.pdf"));
    ReaderContentPageLinks page(pdf, 1);
    ASSERT_EQ(page.links().size(), 1u);
    const Rect rect = page.links()[0]->rect();
    EXPECT_EQ(rect.origin.x, 100);
    // The lower edge at 700 lies 792 - 700 = 92 from the top. The height is negative because the
    // rectangle reaches up from there to 72.
    EXPECT_EQ(rect.origin.y, 92);
    EXPECT_EQ(rect.size.width, 100);
    EXPECT_EQ(rect.size.height, -20);
}

// Each link must cover what the page shows under it: a red mark drawn at the link's
// rectangle is rendered (turned and cropped as displayed), and the red pixels' bounds
// must match the link's rectangle in view coordinates.
TEST(ReaderContentPageLinks, LinkRectanglesMatchTheRenderedPageForEveryRotationAndCrop) {
    const struct {
        const char* name;
        std::string entries;
    } cases[] = {
        {"0", ""},
        {"90", "/Rotate 90"},
        {"180", "/Rotate 180"},
        {"270", "/Rotate 270"},
        {"0 cropped", "/CropBox [40 30 500 700]"},
        {"90 cropped", "/Rotate 90 /CropBox [40 30 500 700]"},
        {"180 cropped", "/Rotate 180 /CropBox [40 30 500 700]"},
        {"270 cropped", "/Rotate -90 /CropBox [40 30 500 700]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder;
        SimplePage page;
        page.extra = c.entries;
        page.content = "1 0 0 rg 100 500 120 40 re f";
        SimpleDocument doc({page});
        // States the corners in the opposite order to the usual one. It covers x 100 to 220 and y
        // 500 to 540, the same area as the red mark drawn above.
        doc.addPageEntries(1, "/Annots [" + linkTo("[220 540 100 500]", "/Dest [0 /Fit]") + "]");
        const auto pdf = platform::PdfDocument::open(doc.write(folder / "mark.pdf"));
        ASSERT_TRUE(pdf);
        ReaderContentPageLinks links(pdf, 1);
        ASSERT_EQ(links.links().size(), 1u);

        const int width = static_cast<int>(links.pageWidth());
        const int height = static_cast<int>(links.pageHeight());
        const auto image = pdf->renderPage(1, 1.0, 0, 0, width, height, 1);
        ASSERT_TRUE(image);
        // The bounds start inside out, so the first red pixel sets all four. If none is found maxX
        // stays -1, which the check after the loops reports.
        int minX = width, minY = height, maxX = -1, maxY = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (image->rgbAt(x, y) == 0xFF0000u) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
        ASSERT_GE(maxX, 0) << "the mark is not on the page";
        const Rect rect = normalised(links.links()[0]->rect());
        EXPECT_NEAR(rect.minX(), minX, 1.0);
        EXPECT_NEAR(rect.minY(), minY, 1.0);
        // A pixel covers the space up to the next one, so the right edge of the mark is maxX + 1.
        // The tolerance of one allows for edges that fall within a pixel.
        EXPECT_NEAR(rect.maxX(), maxX + 1, 1.0);
        EXPECT_NEAR(rect.maxY(), maxY + 1, 1.0);
    }
}

TEST(ReaderContentPageLinks, TapsFindTheLastListedLinkUnderThem) {
    test::ScratchFolder folder;
    SimpleDocument doc(5);
    // A name tree that maps "there" to page 4. The catalog entry added when the file is written
    // points to it, and the link with /Dest (there) is found through it.
    const int named =
        doc.builder.add("<< /Names [(there) [" + PdfBuilder::ref(doc.page(4)) + " /Fit]] >>");
    doc.addPageEntries(
        1,
        "/Annots [" +
            linkTo("[0 0 300 300]", "/A << /S /URI /URI (https://example.com/p\xC3\xA4ge x) >>") +
            linkTo("[100 100 200 200]", "/Dest [" + PdfBuilder::ref(doc.page(3)) + " /Fit]") +
            linkTo("[400 400 500 500]", "/Dest (there)") +
            linkTo("[400 600 500 700]", "/A << /S /URI /URI (http://host:99999/) >>") +
            "<< /Subtype /Text /Rect [0 0 612 792] >> " +
            linkTo("[0 700 50 750]", "/A << /S /JavaScript /JS (x) >>") +
            "<< /Subtype /Link >> 17 ]");
    const auto pdf = platform::PdfDocument::open(
        doc.write(folder / "taps.pdf", "/Names << /Dests " + PdfBuilder::ref(named) + " >>"));
    ASSERT_TRUE(pdf);
    ReaderContentPageLinks page(pdf, 1);
    // Five links: the text annotation, the one without Rect and the number are no links.
    ASSERT_EQ(page.links().size(), 5u);
    EXPECT_EQ(page.links().front()->rect().origin.x, 0);  // the last listed comes first

    test::LogCapture log;
    // The view shows the page at half size: taps are in view points.
    const platform::Size view{306, 396};
    // Taps are doubled and flipped to reach the page: {75, 321} becomes x 150, y (396 - 321) * 2 =
    // 150, which lies in both the first and the second link. {25, 371} becomes 50, 50 and lies in
    // the first only. Links with a bad URI or a script action still count as links, but have no
    // target.
    const struct {
        platform::Point tap;
        std::string target;
    } cases[] = {
        {{75, 321}, "3"},  // inside both overlapping links: the later one wins
        {{25, 371}, "https://example.com/p%C3%A4ge%20x"},
        {{225, 171}, "4"},      // a named destination through the name tree
        {{225, 71}, "(null)"},  // a URI that does not parse
        {{10, 25}, "(null)"},   // a JavaScript action leads nowhere
        {{300, 10}, "(null)"},  // no link there
        {{50, 396}, "(null)"},  // the far edge of the view belongs to nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeTarget(page.processSingleTap(c.tap, view)), c.target)
            << c.tap.x << "," << c.tap.y;
    }
    EXPECT_TRUE(
        log.contains("-[ReaderContentPage annotationLinkTarget:] Bad URI 'http://host:99999/'"))
        << log.text();
    // A view without size cannot be mapped to the page, so the tap that found page 3 above finds
    // nothing.
    EXPECT_EQ(describeTarget(page.processSingleTap({75, 321}, {0, 0})), "(null)");
}

TEST(ReaderContentPageLinks, PagesAreClampedAndMissingDocumentsGiveNoLinks) {
    test::ScratchFolder folder;
    SimpleDocument doc(2);
    doc.addPageEntries(2, "/Annots [" + linkTo("[1 1 2 2]", "") + "]");
    const auto pdf = platform::PdfDocument::open(doc.write(folder / "two.pdf"));
    // Page 0 becomes page 1, which has no annotations, and page 9 becomes the last page, whose one
    // link is counted although it has no destination.
    EXPECT_EQ(ReaderContentPageLinks(pdf, 0).links().size(), 0u);
    EXPECT_EQ(ReaderContentPageLinks(pdf, 9).links().size(), 1u);  // page 2
    ReaderContentPageLinks none(nullptr, 1);
    EXPECT_TRUE(none.links().empty());
    EXPECT_EQ(describeTarget(none.processSingleTap({1, 1}, {10, 10})), "(null)");
}

}  // namespace
}  // namespace vellora
