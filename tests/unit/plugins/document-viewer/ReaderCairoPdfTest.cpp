/*
 * Writes a four-page PDF with Cairo, opens it again and checks that the reader resolves its
 * outline and its link annotations, both by page number and by a named destination. It covers
 * files from a real PDF writer, where the destination is defined on a later page than the link
 * that uses it.
 */
#include <gtest/gtest.h>

#include "CairoPdf.h"
#include "ScratchFolder.h"
#include "plugins/document-viewer/model/ReaderContentPageLinks.h"
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"

namespace vellora {
namespace {

TEST(ReaderCairoPdf, OutlineAndLinksOfAPdfWrittenByCairo) {
    test::ScratchFolder folder;
    const auto path = folder / "cairo.pdf";
    {
        // The inner scope ends the writer before the file is opened below; finish() must have
        // succeeded by then.
        test::CairoPdf pdf(path);
        // Page 1: a web link and a link into the document.
        pdf.rect(50, 50, 100, 20, 0, 0, 1, CAIRO_TAG_LINK, "uri='https://example.com/docs'");
        pdf.rect(50, 100, 100, 20, 0, 1, 0, CAIRO_TAG_LINK, "dest='section-1.1'");
        pdf.nextPage();
        pdf.rect(0, 0, 10, 10, 0, 0, 0);  // page 2
        pdf.nextPage();
        pdf.rect(300, 300, 10, 10, 0, 0, 0, CAIRO_TAG_DEST, "name='section-1.1'");  // page 3
        pdf.nextPage();
        pdf.rect(0, 0, 10, 10, 0, 0, 0);  // page 4
        const int one = pdf.outline(CAIRO_PDF_OUTLINE_ROOT, "Chapter 1", "page=2");
        pdf.outline(one, "Section 1.1", "dest='section-1.1'");
        pdf.outline(CAIRO_PDF_OUTLINE_ROOT, "Chapter 2", "page=4");
        ASSERT_TRUE(pdf.finish());
    }
    const auto document = platform::PdfDocument::open(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 4);

    const auto outline = ReaderDocumentOutline::outlineFromDocument(document);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->size(), 2u);
    EXPECT_EQ((*outline)[0]->title(), "Chapter 1");
    EXPECT_EQ(describeTarget((*outline)[0]->target()), "2");
    ASSERT_TRUE((*outline)[0]->children());
    ASSERT_EQ((*outline)[0]->children()->size(), 1u);
    const auto& section = (*(*outline)[0]->children())[0];
    EXPECT_EQ(section->title(), "Section 1.1");
    // Levels count from 0, so a child of a top entry has level 1.
    EXPECT_EQ(section->level(), 1);
    EXPECT_EQ(describeTarget(section->target()), "3");
    EXPECT_EQ(describeTarget((*outline)[1]->target()), "4");
    EXPECT_FALSE((*outline)[1]->children());

    ReaderContentPageLinks page(document, 1);
    ASSERT_EQ(page.links().size(), 2u);
    // The view has the size of the page, so taps are in Cairo's own coordinates from the top left:
    // y 60 lies in the link at 50 to 70, 110 in the one at 100 to 120, and 85 between them.
    const platform::Size view{612, 792};
    EXPECT_EQ(describeTarget(page.processSingleTap({100, 60}, view)), "https://example.com/docs");
    EXPECT_EQ(describeTarget(page.processSingleTap({100, 110}, view)), "3");
    EXPECT_EQ(describeTarget(page.processSingleTap({100, 85}, view)), "(null)");
}

}  // namespace
}  // namespace vellora
