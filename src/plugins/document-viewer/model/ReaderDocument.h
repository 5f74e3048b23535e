#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/URL.h"
#include "platform/pdf/PdfDocument.h"

namespace vellora {

// The record the document viewer keeps for one PDF file name: its identity (the GUID
// that names its thumbnail folder), facts about the file, the reading state and the
// means to open it. Archived in "Reader Metadata" under the application-support folder,
// one file per PDF file name. Dates are seconds since 2001-01-01 00:00:00 UTC. Fields a
// restored archive lacked stay absent until set. Main thread only.
class ReaderDocument {
  public:
    // The record for the path: the archived one if it reads, else a new one.
    static std::shared_ptr<ReaderDocument> withDocumentFilePath(
        const std::string& filePath, const std::optional<std::string>& password);
    // The archived record for the path's file name, or nothing (missing or damaged).
    static std::shared_ptr<ReaderDocument> unarchiveFromFileName(
        const std::string& filePath, const std::optional<std::string>& password);
    // "Reader Metadata"/<file name with its last extension replaced by "plist">; creates
    // the "Reader Metadata" folder.
    static std::filesystem::path archiveFilePath(const std::string& fileName);
    static std::filesystem::path applicationSupportPath();
    static std::string GUID();
    // Whether the text has the GUID form: 8-4-4-4-12 upper-case hexadecimal digits.
    static bool isGUIDText(const std::string& text);
    // Whether "%PDF" starts within the first 1024 bytes, before any zero byte.
    static bool isPDF(const std::string& filePath);
    // A PDF that opens only with a password other than the empty one.
    static bool needsPassword(const std::filesystem::path& filePath);

    // A new record (written to its archive), or nothing when the file is not a PDF or
    // does not open with the password.
    static std::shared_ptr<ReaderDocument> initWithFilePath(
        const std::string& filePath, const std::optional<std::string>& password);
    // The record an archive holds.
    static std::shared_ptr<ReaderDocument> initWithCoder(const platform::KeyedArchive& coder);

    ReaderDocument() = default;

    bool archiveDocumentProperties();
    void updateDocumentProperties();
    void encodeWithCoder(platform::KeyedArchive& coder) const;

    const std::string& guid() const { return guid_; }
    std::optional<double> fileDate() const { return fileDate_; }
    std::optional<double> lastOpen() const { return lastOpen_; }
    void setLastOpen(double date) { lastOpen_ = date; }
    std::optional<std::uint64_t> fileSize() const { return fileSize_; }
    std::optional<std::int64_t> pageCount() const { return pageCount_; }
    std::optional<std::int64_t> pageNumber() const { return pageNumber_; }
    void setPageNumber(std::int64_t page) { pageNumber_ = page; }
    // Changed in place by the viewer.
    std::set<std::uint64_t>& bookmarks() { return bookmarks_; }
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> password) { password_ = std::move(password); }
    const std::string& fileName();
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string filePath) { filePath_ = std::move(filePath); }
    const platform::URL& fileURL();
    // Opened on first use and kept for the record's life; nothing when it does not open.
    std::shared_ptr<platform::PdfDocument> pdfDocumentRef();

    // Files of this size or larger are not offered for mail.
    static constexpr std::uint64_t kMaximumMailSize = 15728640;
    // The desktop can send mail and the file is small enough to attach.
    bool canEmail() const;
    // An installed application opens PDF files.
    bool canExport() const;
    // Printing is available and the document needs no password.
    bool canPrint() const;

    // Opens the file and unlocks it with the empty password, then with the given one.
    static std::shared_ptr<platform::PdfDocument> openDocument(
        const std::filesystem::path& path, const std::optional<std::string>& password);

  private:
    void readFileAttributes();

    std::string guid_;
    std::optional<double> fileDate_;
    std::optional<double> lastOpen_;
    std::optional<std::uint64_t> fileSize_;
    std::optional<std::int64_t> pageCount_;
    std::optional<std::int64_t> pageNumber_;
    std::set<std::uint64_t> bookmarks_;
    std::optional<std::string> password_;
    std::optional<std::string> fileName_;
    std::string filePath_;
    std::optional<platform::URL> fileURL_;
    std::shared_ptr<platform::PdfDocument> pdfDocumentRef_;
};

}  // namespace vellora
