/*
 * Builds small PDF files in a scratch folder, opens them with PdfDocument and checks page
 * geometry, refusal of broken files, password unlocking, typed object lookups and rendered pixels.
 * SimpleDocument and PdfBuilder produce the input, so each expected number can be traced to the
 * page boxes, fill colours or dictionary entries given in the test. Encrypted input comes from
 * qpdf, and that test is skipped when the tool cannot produce it. The last test shares one open
 * document between threads that render and read structure together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EncryptedPdf.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "platform/pdf/PdfDocument.h"

namespace vellora::platform {
namespace {

using test::PdfBuilder;
using test::SimpleDocument;
using test::SimplePage;

TEST(PdfDocument, ReadsPagesBoxesAndRotation) {
    test::ScratchFolder folder;
    // The first page takes the builder's defaults, which the checks below expect to be 612 wide
    // and unrotated.
    SimpleDocument doc({{},
                        {"[0 0 300 200]", "/Rotate 90"},
                        {"[0 0 612 792]", "/CropBox [50 60 640 700] /Rotate -90"}});
    const auto path = doc.write(folder / "pages.pdf");

    const auto pdf = PdfDocument::open(path);
    ASSERT_TRUE(pdf);
    EXPECT_FALSE(pdf->isEncrypted());
    EXPECT_TRUE(pdf->isUnlocked());
    ASSERT_EQ(pdf->pageCount(), 3);

    const auto first = pdf->page(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mediaBox.width(), 612);
    EXPECT_EQ(first->rotation, 0);
    const auto second = pdf->page(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rotation, 90);
    const auto third = pdf->page(3);
    ASSERT_TRUE(third);
    // Negative rotation is normalised into the range from 0 up to 360: -90 + 360 = 270.
    EXPECT_EQ(third->rotation, 270);
    // The crop box is clipped to the media box.
    EXPECT_EQ(third->cropBox.origin.x, 50);
    EXPECT_EQ(third->cropBox.origin.y, 60);
    // The right edge at 640 is cut to the media box's 612, giving 612 - 50 = 562. The top edge at
    // 700 lies within 792, so the height stays 700 - 60 = 640.
    EXPECT_EQ(third->cropBox.width(), 562);
    EXPECT_EQ(third->cropBox.height(), 640);

    // Page numbers start at 1, so with three pages both 0 and 4 are out of range and yield
    // nothing.
    EXPECT_FALSE(pdf->page(0));
    EXPECT_FALSE(pdf->page(4));
}

TEST(PdfDocument, FilesThatAreNotPdfsDoNotOpen) {
    test::ScratchFolder folder;
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a PDF\n"},
        {"header only", "%PDF-1.7\n"},
        {"truncated", SimpleDocument(1).build().substr(0, 40)},
    };
    for (const auto& c : cases) {
        const auto path = folder.write(std::string(c.name) + ".pdf", c.contents);
        std::string error;
        EXPECT_FALSE(PdfDocument::open(path, &error)) << c.name;
        // A refusal has to come with a message when the caller passes a string for it; the call
        // for the missing file shows that the argument is optional.
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_FALSE(PdfDocument::open(folder / "missing.pdf"));
}

TEST(PdfDocument, EncryptedFileUnlocksOnlyWithItsPassword) {
    test::ScratchFolder folder;
    const auto plain = SimpleDocument(2).write(folder / "plain.pdf");
    const auto locked = folder / "locked.pdf";
    const auto openEmpty = folder / "open-empty.pdf";
    if (!test::encryptPdfWithQpdf(plain, locked, "s3cret") ||
        !test::encryptPdfWithQpdf(plain, openEmpty, "")) {
        GTEST_SKIP() << "qpdf is not installed";
    }

    // A failed attempt does not block a later correct one, and passwords are case-sensitive. The
    // owner password also unlocks the file; it is not passed above, so the encryption helper has
    // to supply it.
    const struct {
        std::filesystem::path file;
        std::vector<std::string> passwords;  // tried in order
        bool unlocked;
    } cases[] = {
        {openEmpty, {}, true},
        {locked, {}, false},
        {locked, {"wrong"}, false},
        {locked, {"", "S3CRET"}, false},
        {locked, {"wrong", "s3cret"}, true},
        {locked, {"owner-secret"}, true},
    };
    for (const auto& c : cases) {
        const auto pdf = PdfDocument::open(c.file);
        // A locked file still opens. Being locked shows only afterwards, as a page count of 0, a
        // catalog that is not a dictionary and a null render.
        ASSERT_TRUE(pdf) << c.file;
        EXPECT_TRUE(pdf->isEncrypted());
        for (const auto& password : c.passwords) {
            pdf->unlockWithPassword(password);
        }
        EXPECT_EQ(pdf->isUnlocked(), c.unlocked) << c.file << " " << c.passwords.size();
        EXPECT_EQ(pdf->pageCount(), c.unlocked ? 2 : 0);
        EXPECT_EQ(pdf->catalog().isDictionary(), c.unlocked);
        EXPECT_EQ(pdf->renderPageToFit(1, 10, 10, 1) != nullptr, c.unlocked);
    }
}

TEST(PdfDocument, RawObjectsAreReadThroughTypedLookups) {
    test::ScratchFolder folder;
    SimpleDocument doc(1);
    // add() returns the new object's number, which serves both to write references to it and to
    // check its PdfObjectId below.
    const int shared = doc.builder.add("<< /Kind /Shared >>");
    // These entries are written into the document catalog, where the test reads them back under
    // the key Test.
    const std::string entries =
        "/Test << /Name /Hello /Int 42 /Real 2.5 /Str (plain) /Utf16 <FEFF00E9004100D8> "
        "/Arr [1 2.5 (x) " +
        PdfBuilder::ref(shared) + "] /One " + PdfBuilder::ref(shared) + " /Two " +
        PdfBuilder::ref(shared) + " >>";
    const auto pdf = PdfDocument::open(doc.write(folder / "objects.pdf", entries));
    ASSERT_TRUE(pdf);
    const auto test = pdf->catalog().dictionary("Test");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->name("Name"), "Hello");
    EXPECT_EQ(test->integer("Int"), 42);
    EXPECT_EQ(test->number("Int"), 42.0);
    EXPECT_EQ(test->number("Real"), 2.5);
    // Conversion goes one way: an integer can be read as a number, but 2.5 is not cut down to an
    // integer.
    EXPECT_FALSE(test->integer("Real"));
    EXPECT_EQ(test->string("Str"), "plain");
    // FEFF marks big-endian UTF-16, and 00E9 0041 00D8 becomes the UTF-8 bytes C3 A9, 41, C3 98.
    // The literal is split because the letter A is a hex digit and would otherwise extend the
    // escape before it.
    EXPECT_EQ(test->get("Utf16").textValue(),
              "\xC3\xA9"
              "A\xC3\x98");
    EXPECT_EQ(test->get("Str").textValue(), "plain");
    // Wrong types answer nothing.
    EXPECT_FALSE(test->name("Str"));
    EXPECT_FALSE(test->string("Name"));
    EXPECT_FALSE(test->dictionary("Arr"));
    EXPECT_FALSE(test->array("Missing"));

    const auto array = test->array("Arr");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->count(), 4u);
    EXPECT_EQ(array->numberAt(0), 1.0);
    EXPECT_EQ(array->numberAt(1), 2.5);
    EXPECT_FALSE(array->numberAt(2));
    // An index past the end gives a null object instead of failing.
    EXPECT_TRUE(array->at(9).isNull());
    // One indirect object reached three ways is the same object; a copy is not.
    EXPECT_TRUE(test->get("One").isSameObject(test->get("Two")));
    EXPECT_TRUE(test->get("One").isSameObject(array->at(3)));
    EXPECT_FALSE(test->get("One").isSameObject(*test));
    EXPECT_EQ(test->get("One").reference(), (PdfObjectId{shared, 0}));
    EXPECT_TRUE(pdf->page(1)->dictionary.isSameObject(pdf->page(1)->dictionary));
}

TEST(PdfDocument, RendersPagesInTheirColoursTurnedByRotation) {
    test::ScratchFolder folder;
    SimpleDocument doc({{"[0 0 200 100]", "", "1 0 0"}, {"[0 0 200 100]", "/Rotate 90", "0 0 1"}});
    const auto pdf = PdfDocument::open(doc.write(folder / "colours.pdf"));
    ASSERT_TRUE(pdf);

    // At scale 0.5 the 200 x 100 page covers exactly 100 x 50 pixels, so even the last pixel at
    // (99, 49) has to be red.
    const auto red = pdf->renderPage(1, 0.5, 0, 0, 100, 50, 1);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->pixelWidth(), 100);
    EXPECT_EQ(red->rgbAt(50, 25), 0xFF0000u);
    EXPECT_EQ(red->rgbAt(99, 49), 0xFF0000u);

    // A quarter turn: 100 wide, 200 high; fitted into 40 x 40 it fills the middle band.
    const auto blue = pdf->renderPageToFit(2, 40, 40, 2);
    ASSERT_TRUE(blue);
    // The last argument is the pixel density: 40 pixels at 2 per unit make an image 20 units wide.
    EXPECT_EQ(blue->size().width, 20);
    // Height limits the fit: 40 / 200 = 0.2, so the page is 100 x 0.2 = 20 pixels wide and fills
    // columns 10 to 29. Columns 1 and 38 fall in the white margins.
    EXPECT_EQ(blue->rgbAt(20, 20), 0x0000FFu);
    EXPECT_EQ(blue->rgbAt(1, 20), 0xFFFFFFu);
    EXPECT_EQ(blue->rgbAt(38, 20), 0xFFFFFFu);

    // A page past the end, a zero width and a negative scale each give no image.
    EXPECT_FALSE(pdf->renderPage(3, 1, 0, 0, 10, 10, 1));
    EXPECT_FALSE(pdf->renderPage(1, 1, 0, 0, 0, 10, 1));
    EXPECT_FALSE(pdf->renderPage(1, -1, 0, 0, 10, 10, 1));
}

TEST(PdfDocument, RendersFromSeveralThreadsAtOnce) {
    test::ScratchFolder folder;
    std::vector<SimplePage> pages;
    const char* fills[] = {"1 0 0", "0 1 0", "0 0 1"};
    const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 12; ++i) {
        // Fills repeat every three pages, so page p has colour (p - 1) % 3; page 5 gives 4 % 3 =
        // 1, green.
        pages.push_back({"[0 0 100 100]", "", fills[i % 3]});
    }
    const auto pdf = PdfDocument::open(SimpleDocument(pages).write(folder / "many.pdf"));
    ASSERT_TRUE(pdf);
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int page = 1; page <= 12; ++page) {
                    // Each thread uses its own image size, from 30 to 33 pixels, and (15, 15) lies
                    // inside all of them.
                    const auto image = pdf->renderPageToFit(page, 30 + t, 30 + t, 1);
                    if (image && image->rgbAt(15, 15) == expected[(page - 1) % 3]) {
                        ++right;
                    }
                }
                // Structure reads at the same time as renders.
                EXPECT_EQ(pdf->page(1 + t)->dictionary.name("Type"), "Page");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Reading the total after the joins means every thread has finished: 4 threads x 3 rounds x 12
    // pages = 144 matches.
    EXPECT_EQ(right, 4 * 3 * 12);
}

}  // namespace
}  // namespace vellora::platform
