#include <gtest/gtest.h>

#include <regex>

#include "EncryptedPdf.h"
#include "PdfBuilder.h"
#include "SandboxHome.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/document-viewer/model/ReaderDocument.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::KeyedArchive;
using test::SimpleDocument;

fs::path metadataFolder() {
    return platform::Sandbox::current().applicationSupport() / "Reader Metadata";
}

TEST(ReaderDocument, GUIDsAreUpperCaseVersion4TextAndDiffer) {
    // The fixed 4 is the version digit. The first digit of the fourth group is 8, 9, A or B
    // because its top two bits are binary 10.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto guid = ReaderDocument::GUID();
        EXPECT_TRUE(std::regex_match(guid, form)) << guid;
        EXPECT_TRUE(ReaderDocument::isGUIDText(guid));
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 50u);

    // Several rejected texts are near misses, so length alone cannot decide: the one with
    // misplaced groups also has 36 characters.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0F1E2D3C-4B5A-4978-8897-A6B5C4D3E2F1", true},
        {"0f1e2d3c-4b5a-4978-8897-a6b5c4d3e2f1", false},  // lower case
        {"0F1E2D3C4B5A-4978-8897-A6B5C4D3E2F1-", false},  // groups misplaced
        {"0F1E2D3C-4B5A-4978-8897-A6B5C4D3E2F", false},   // short
        {"../../../../tmp/x-4978-8897-A6B5C4D3E", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReaderDocument::isGUIDText(c.text), c.valid) << c.text;
    }
}

TEST(ReaderDocument, IsPDFLooksForTheSignatureBeforeAnyZeroByte) {
    test::SandboxHome home;
    // Contents with a zero byte are built with an explicit length, 11 and 13 bytes, because a
    // plain literal would end at the zero. The window is 1024 bytes and must hold the whole
    // signature: after 1020 spaces it ends at byte 1024, after 1021 its last letter is byte 1025.
    const struct {
        const char* name;
        std::string contents;
        bool pdf;
    } cases[] = {
        {"header", "%PDF-1.7\n...", true},
        {"after junk", "garbage first\n%PDF-1.4", true},
        {"zero before", std::string("ab\0%PDF-1.4", 11), false},
        {"zero after", std::string("%PDF-1.4\0rest", 13), true},
        {"empty", "", false},
        {"beyond 1024", std::string(1021, ' ') + "%PDF", false},
        {"ends at 1024", std::string(1020, ' ') + "%PDF", true},
        {"lower case", "%pdf-1.4", false},
    };
    for (const auto& c : cases) {
        const auto path = home.folder().write(c.name, c.contents);
        EXPECT_EQ(ReaderDocument::isPDF(path), c.pdf) << c.name;
    }
    EXPECT_FALSE(ReaderDocument::isPDF(home / "missing.pdf"));
    EXPECT_FALSE(ReaderDocument::isPDF(home.folder().path()));
}

TEST(ReaderDocument, ArchiveIsNamedAfterThePdfFileNameWithPlistExtension) {
    test::SandboxHome home;
    // Just the last extension is replaced, so a.b.pdf keeps a.b. A leading dot does not start an
    // extension, and a trailing dot is dropped before the new extension is added.
    const struct {
        const char* fileName;
        const char* archive;
    } cases[] = {
        {"report.pdf", "report.plist"}, {"a.b.pdf", "a.b.plist"},        {"noext", "noext.plist"},
        {".hidden", ".hidden.plist"},   {"trailing.", "trailing.plist"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReaderDocument::archiveFilePath(c.fileName), metadataFolder() / c.archive)
            << c.fileName;
    }
    // Asking for a path also has to leave the folder in place; the test for damaged archives
    // writes to such a path directly, and an output stream creates no folders.
    EXPECT_TRUE(fs::is_directory(metadataFolder()));
}

TEST(ReaderDocument, NewRecordIsArchivedWithTheSevenKeysInOrder) {
    test::SandboxHome home;
    const auto pdf = SimpleDocument(3).write(home / "report.pdf");
    const auto document = ReaderDocument::withDocumentFilePath(pdf.string(), std::nullopt);
    ASSERT_TRUE(document);
    EXPECT_TRUE(ReaderDocument::isGUIDText(document->guid()));
    EXPECT_EQ(document->pageCount(), 3);
    EXPECT_EQ(document->pageNumber(), 1);
    EXPECT_EQ(document->lastOpen(), 0.0);
    EXPECT_EQ(document->fileSize(), fs::file_size(pdf));
    ASSERT_TRUE(document->fileDate());
    EXPECT_GT(*document->fileDate(), 0);
    EXPECT_TRUE(document->bookmarks().empty());
    EXPECT_EQ(document->fileName(), "report.pdf");
    EXPECT_EQ(document->fileURL().absoluteString(), "file://" + pdf.string());

    // The test has not asked for a save, so finding the archive shows that opening a PDF for the
    // first time writes it.
    const auto archive = KeyedArchive::read(metadataFolder() / "report.plist");
    ASSERT_TRUE(archive);
    std::vector<std::string> keys;
    for (const auto& entry : archive->entries()) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"FileGUID", "FileDate", "PageCount", "PageNumber",
                                              "Bookmarks", "FileSize", "LastOpen"}));
    EXPECT_EQ(archive->string("FileGUID"), document->guid());
    EXPECT_TRUE(archive->date("FileDate"));
    // The date must be stored as zero and the bookmarks as an empty set; a missing key would not
    // compare equal to either.
    EXPECT_EQ(archive->date("LastOpen"), KeyedArchive::Date{0});
    EXPECT_EQ(archive->indexSet("Bookmarks"), KeyedArchive::IndexSet{});
}

TEST(ReaderDocument, RecordRoundTripsAndIsSharedByFileName) {
    test::SandboxHome home;
    fs::create_directories(home / "a");
    fs::create_directories(home / "b");
    // The page counts differ, 4 and 2, so that values from the record can be told from values read
    // from the second PDF.
    const auto first = SimpleDocument(4).write(home / "a" / "report.pdf");
    const auto second = SimpleDocument(2).write(home / "b" / "report.pdf");

    const auto document = ReaderDocument::withDocumentFilePath(first.string(), std::nullopt);
    ASSERT_TRUE(document);
    document->setPageNumber(3);
    document->bookmarks().insert({1, 3});
    document->setLastOpen(1000.25);
    ASSERT_TRUE(document->archiveDocumentProperties());

    // The same file name in another folder finds the record (and is not opened for it).
    const auto other = ReaderDocument::withDocumentFilePath(second.string(), "pw");
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), document.get());
    EXPECT_EQ(other->guid(), document->guid());
    EXPECT_EQ(other->pageNumber(), 3);
    EXPECT_EQ(other->bookmarks(), (std::set<std::uint64_t>{1, 3}));
    EXPECT_EQ(other->lastOpen(), 1000.25);
    // Page count and size still describe the first PDF, because they come from the record. Path
    // and password are the ones given in this call.
    EXPECT_EQ(other->pageCount(), 4);
    EXPECT_EQ(other->fileSize(), document->fileSize());
    EXPECT_EQ(other->filePath(), second.string());
    EXPECT_EQ(other->password(), "pw");

    // Refreshing reads the second file's own facts.
    other->updateDocumentProperties();
    EXPECT_EQ(other->pageCount(), 2);
    EXPECT_EQ(other->fileSize(), fs::file_size(second));
}

TEST(ReaderDocument, DamagedOrIncompleteArchives) {
    test::SandboxHome home;
    const auto pdf = SimpleDocument(2).write(home / "doc.pdf");
    const auto archivePath = ReaderDocument::archiveFilePath("doc.pdf");

    // Damaged: a fresh record replaces it, the PDF is kept.
    std::ofstream(archivePath, std::ios::binary) << "bplist00 this is not a real archive";
    auto document = ReaderDocument::withDocumentFilePath(pdf.string(), std::nullopt);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_TRUE(fs::exists(pdf));
    // Finding the new GUID in the archive shows that the damaged contents were overwritten, not
    // merely ignored.
    EXPECT_EQ(KeyedArchive::read(archivePath)->string("FileGUID"), document->guid());

    // Each archive starts out empty, so a key that build does not set is missing. A missing or
    // unacceptable GUID is replaced by a new one, while other missing values stay empty instead of
    // being read from the PDF. Values are not converted: the text 7 is not a page number and the
    // integer 3 is not a date.
    const struct {
        const char* name;
        std::function<void(KeyedArchive&)> build;
        std::function<void(const ReaderDocument&)> check;
    } cases[] = {
        {"no GUID", [](KeyedArchive& a) { a.set("PageNumber", std::int64_t{2}); },
         [](const ReaderDocument& d) {
             EXPECT_TRUE(ReaderDocument::isGUIDText(d.guid()));
             EXPECT_EQ(d.pageNumber(), 2);
             EXPECT_FALSE(d.pageCount());
             EXPECT_FALSE(d.fileDate());
         }},
        {"no bookmarks", [](KeyedArchive& a) { a.set("FileGUID", ReaderDocument::GUID()); },
         [](const ReaderDocument& d) {
             // The accessor returns a set that callers may change, as the round-trip test does, so
             // the const is cast away just to read it.
             EXPECT_TRUE(const_cast<ReaderDocument&>(d).bookmarks().empty());
         }},
        {"GUID that is a path",
         [](KeyedArchive& a) { a.set("FileGUID", std::string("../../../escape")); },
         [](const ReaderDocument& d) { EXPECT_TRUE(ReaderDocument::isGUIDText(d.guid())); }},
        {"values of other types",
         [](KeyedArchive& a) {
             a.set("FileGUID", std::int64_t{5});
             a.set("PageNumber", std::string("7"));
             a.set("LastOpen", std::int64_t{3});
         },
         [](const ReaderDocument& d) {
             EXPECT_TRUE(ReaderDocument::isGUIDText(d.guid()));
             EXPECT_FALSE(d.pageNumber());
             EXPECT_FALSE(d.lastOpen());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedArchive archive;
        c.build(archive);
        // Replaces the archive left by the previous case; the cases share one PDF and therefore
        // one record.
        ASSERT_TRUE(archive.write(archivePath));
        document = ReaderDocument::withDocumentFilePath(pdf.string(), std::nullopt);
        ASSERT_TRUE(document);
        c.check(*document);
    }
}

TEST(ReaderDocument, NoRecordForFilesThatAreNotUsablePdfs) {
    test::SandboxHome home;
    // A PDF whose page tree is empty. Together with damaged.pdf, which has the signature but no
    // usable structure, it shows that passing isPDF is not enough to get a record.
    const auto zeroPages = [] {
        test::PdfBuilder builder;
        const int pages = builder.add("<< /Type /Pages /Kids [] /Count 0 >>");
        return builder.build(
            builder.add("<< /Type /Catalog /Pages " + test::PdfBuilder::ref(pages) + " >>"));
    }();
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"text.pdf", "plain text"},
        {"damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF"},
        {"zero-pages.pdf", zeroPages},
    };
    for (const auto& c : cases) {
        const auto path = home.folder().write(c.name, c.contents);
        EXPECT_FALSE(ReaderDocument::withDocumentFilePath(path.string(), std::nullopt)) << c.name;
        EXPECT_FALSE(fs::exists(ReaderDocument::archiveFilePath(c.name))) << c.name;
    }
    EXPECT_FALSE(ReaderDocument::withDocumentFilePath((home / "missing.pdf").string(), {}));
}

TEST(ReaderDocument, EncryptedPdfNeedsItsPassword) {
    test::SandboxHome home;
    const auto plain = SimpleDocument(2).write(home / "plain.pdf");
    const auto locked = home / "locked.pdf";
    // One byte over the accepted length. The file is locked with this very password, so its
    // refusal below comes from the length and not from a mismatch.
    const auto longPassword = std::string(126, 'p');
    const auto longLocked = home / "long.pdf";
    if (!test::encryptPdfWithQpdf(plain, locked, "s3cret") ||
        !test::encryptPdfWithQpdf(plain, longLocked, longPassword)) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    const struct {
        fs::path file;
        std::optional<std::string> password;
        bool opens;
    } cases[] = {
        {locked, std::nullopt, false},
        {locked, "", false},
        {locked, "wrong", false},
        {locked, "s3cret", true},
        {locked, std::string("s3cret\0tail", 11), true},  // ends at the zero byte
        {longLocked, longPassword, false},                // more than 125 bytes
    };
    for (const auto& c : cases) {
        // Calls initWithFilePath, since withDocumentFilePath may answer from an archived record
        // without opening the PDF and would then say nothing about the password.
        const auto document = ReaderDocument::initWithFilePath(c.file.string(), c.password);
        EXPECT_EQ(document != nullptr, c.opens) << c.file << " " << c.password.value_or("(none)");
        if (document) {
            EXPECT_EQ(document->pageCount(), 2);
            ASSERT_TRUE(document->pdfDocumentRef());
            EXPECT_TRUE(document->pdfDocumentRef()->isUnlocked());
        }
    }
}

}  // namespace
}  // namespace vellora
