/*
 * Builds, restores and saves the viewer's record for a PDF, and opens the PDF behind it. A lookup
 * by path first tries the archive kept under the file's name; when that gives nothing, the file is
 * checked for the PDF signature, opened, counted and archived. A restored record takes its facts
 * from the archive without opening the PDF, which pdfDocumentRef does on first request. Setters
 * change memory alone, so archiveDocumentProperties has to run afterwards for a change to reach
 * the disk.
 */
#include "plugins/document-viewer/model/ReaderDocument.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UUID.h"
#include "platform/system/SystemServices.h"

namespace vellora {

namespace {

namespace fs = std::filesystem;
using platform::KeyedArchive;

// A password is handed over as at most this many bytes of UTF-8; longer ones do not unlock.
constexpr std::size_t kMaxPasswordBytes = 125;

// Trailing slashes do not count: in "/a/b.pdf/" trimmed is 7 and slash is 2, so five characters
// from index 3 give "b.pdf". A path of slashes alone gives "/", an empty one stays empty.
std::string lastPathComponent(const std::string& path) {
    const auto trimmed = path.find_last_not_of('/');
    if (trimmed == std::string::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    const auto slash = path.find_last_of('/', trimmed);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       trimmed - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// Moves a Unix time to the 2001 epoch and keeps the fraction: 978307201 s and 500000000 ns give
// 1.5. Earlier files get negative values.
double referenceSeconds(const struct timespec& time) {
    constexpr double kUnixToReferenceDate = 978307200.0;
    return static_cast<double>(time.tv_sec) - kUnixToReferenceDate +
           static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

std::shared_ptr<ReaderDocument> ReaderDocument::withDocumentFilePath(
    const std::string& filePath, const std::optional<std::string>& password) {
    if (auto document = unarchiveFromFileName(filePath, password)) {
        return document;
    }
    return initWithFilePath(filePath, password);
}

std::shared_ptr<ReaderDocument> ReaderDocument::unarchiveFromFileName(
    const std::string& filePath, const std::optional<std::string>& password) {
    // The archive is found by name alone, so files of the same name in different folders share one
    // record.
    const std::string name = lastPathComponent(filePath);
    if (name.empty()) {
        return nullptr;
    }
    const auto archive = KeyedArchive::read(archiveFilePath(name));
    if (!archive) {
        return nullptr;
    }
    auto document = initWithCoder(*archive);
    // encodeWithCoder writes neither path nor password, so a restored record has to get both from
    // the caller.
    document->filePath_ = filePath;
    document->password_ = password;
    return document;
}

fs::path ReaderDocument::archiveFilePath(const std::string& fileName) {
    const fs::path folder = applicationSupportPath() / "Reader Metadata";
    std::error_code ignored;
    // Makes one level only; applicationSupportPath has already created the parents. With the
    // error_code overload a failure does not throw, and the path is returned either way.
    fs::create_directory(folder, ignored);
    // The last extension goes: "a.b.pdf" is kept in "a.b.plist"; a leading dot is part
    // of the name, not an extension.
    std::string stem = fileName;
    const auto dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        stem.erase(dot);
    }
    return folder / (stem + ".plist");
}

fs::path ReaderDocument::applicationSupportPath() {
    const fs::path path = platform::Sandbox::current().applicationSupport();
    std::error_code ignored;
    fs::create_directories(path, ignored);
    return path;
}

std::string ReaderDocument::GUID() {
    return platform::newUUIDString();
}

// Lower-case digits are refused too. Text that passes holds no slash or dot, which matters because
// it becomes a folder name.
bool ReaderDocument::isGUIDText(const std::string& guid) {
    if (guid.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < guid.size(); ++i) {
        const char c = guid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool ReaderDocument::isPDF(const std::string& filePath) {
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 1024> buffer{};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (count <= 0) {
        return false;
    }
    // The signature counts only before the first zero byte.
    std::string_view head(buffer.data(), static_cast<std::size_t>(count));
    // Without a zero byte, find gives npos and substr keeps the whole block.
    head = head.substr(0, head.find('\0'));
    return head.find("%PDF") != std::string_view::npos;
}

std::shared_ptr<ReaderDocument> ReaderDocument::initWithFilePath(
    const std::string& filePath, const std::optional<std::string>& password) {
    // A cheap look at the first bytes spares opening other kinds of file as a PDF.
    if (!isPDF(filePath)) {
        return nullptr;
    }
    auto document = std::make_shared<ReaderDocument>();
    document->guid_ = GUID();
    document->password_ = password;
    document->filePath_ = filePath;
    document->pageNumber_ = 1;
    // pdfDocumentRef reads filePath_ and password_, so both must be set before this call.
    const auto pdf = document->pdfDocumentRef();
    // A PDF without pages has nothing to show: no record, as for one that does not open.
    if (!pdf || pdf->pageCount() < 1) {
        return nullptr;
    }
    document->pageCount_ = pdf->pageCount();
    // The reference date itself, so that a new record has a value here before its first opening.
    document->lastOpen_ = 0.0;
    document->readFileAttributes();
    // The result is not checked: the caller gets a usable record even when the archive could not
    // be written.
    document->archiveDocumentProperties();
    return document;
}

std::shared_ptr<ReaderDocument> ReaderDocument::initWithCoder(const KeyedArchive& coder) {
    auto document = std::make_shared<ReaderDocument>();
    // The GUID names a folder; one not in GUID form (a hand-edited archive) is replaced.
    const auto guid = coder.string("FileGUID");
    document->guid_ = guid && isGUIDText(*guid) ? *guid : GUID();
    if (const auto date = coder.date("FileDate")) {
        document->fileDate_ = date->sinceReferenceDate;
    }
    document->pageCount_ = coder.integer("PageCount");
    document->pageNumber_ = coder.integer("PageNumber");
    document->bookmarks_ = coder.indexSet("Bookmarks").value_or(KeyedArchive::IndexSet{});
    document->fileSize_ = coder.unsignedInteger("FileSize");
    if (const auto date = coder.date("LastOpen")) {
        document->lastOpen_ = date->sinceReferenceDate;
    }
    return document;
}

// The keys must match those in initWithCoder. An absent field gets no key, so it comes back absent
// instead of as zero.
void ReaderDocument::encodeWithCoder(KeyedArchive& coder) const {
    coder.set("FileGUID", guid_);
    if (fileDate_) {
        coder.set("FileDate", KeyedArchive::Date{*fileDate_});
    }
    if (pageCount_) {
        coder.set("PageCount", *pageCount_);
    }
    if (pageNumber_) {
        coder.set("PageNumber", *pageNumber_);
    }
    coder.set("Bookmarks", bookmarks_);
    if (fileSize_) {
        coder.set("FileSize", *fileSize_);
    }
    if (lastOpen_) {
        coder.set("LastOpen", KeyedArchive::Date{*lastOpen_});
    }
}

bool ReaderDocument::archiveDocumentProperties() {
    KeyedArchive archive;
    encodeWithCoder(archive);
    return archive.write(archiveFilePath(fileName()));
}

// Opens the file afresh instead of using the kept document, so the count is that of the file now
// on disk. If it does not open, the old count stays. Nothing is archived here.
void ReaderDocument::updateDocumentProperties() {
    if (const auto pdf = openDocument(filePath_, password_)) {
        pageCount_ = pdf->pageCount();
    }
    readFileAttributes();
}

void ReaderDocument::readFileAttributes() {
    struct stat info {};
    // When stat fails, the earlier date and size are kept.
    if (::stat(filePath_.c_str(), &info) == 0) {
        fileDate_ = referenceSeconds(info.st_mtim);
        fileSize_ = static_cast<std::uint64_t>(info.st_size);
    }
}

const std::string& ReaderDocument::fileName() {
    if (!fileName_) {
        fileName_ = lastPathComponent(filePath_);
    }
    return *fileName_;
}

const platform::URL& ReaderDocument::fileURL() {
    if (!fileURL_) {
        fileURL_ = platform::URL::fileURLWithPath(filePath_, false);
    }
    return *fileURL_;
}

// A failed open is not remembered: the next call tries again, for example after setPassword has
// supplied the right password. Once open, the document stays as it is whatever password is set
// later.
std::shared_ptr<platform::PdfDocument> ReaderDocument::pdfDocumentRef() {
    if (!pdfDocumentRef_) {
        pdfDocumentRef_ = openDocument(filePath_, password_);
    }
    return pdfDocumentRef_;
}

std::shared_ptr<platform::PdfDocument> ReaderDocument::openDocument(
    const fs::path& path, const std::optional<std::string>& password) {
    auto pdf = platform::PdfDocument::open(path);
    if (!pdf) {
        return nullptr;
    }
    if (pdf->isEncrypted() && !pdf->unlockWithPassword("") && password && !password->empty()) {
        // Handed over as a zero-terminated string: it ends at a zero byte.
        const std::string bytes = password->substr(0, password->find('\0'));
        // The limit counts bytes, not characters: 63 two-byte characters make 126 bytes and are
        // not tried, which leaves the document locked.
        if (bytes.size() <= kMaxPasswordBytes) {
            pdf->unlockWithPassword(bytes);
        }
    }
    // The one check that decides, whichever password was tried: a document still locked is never
    // handed out.
    if (pdf->isEncrypted() && !pdf->isUnlocked()) {
        return nullptr;
    }
    return pdf;
}

// False also covers a file that does not open as a PDF at all, so it does not promise that the
// file is readable.
bool ReaderDocument::needsPassword(const fs::path& filePath) {
    const auto pdf = platform::PdfDocument::open(filePath);
    return pdf && pdf->isEncrypted() && !pdf->unlockWithPassword("");
}

// An unknown size rules mail out, and so does a size of exactly kMaximumMailSize.
bool ReaderDocument::canEmail() const {
    return platform::SystemServices::canSendMail() && fileSize_ && *fileSize_ < kMaximumMailSize;
}

bool ReaderDocument::canExport() const {
    return platform::SystemServices::canExportPdf();
}

// Judged by the password the record holds, without opening the PDF.
bool ReaderDocument::canPrint() const {
    return platform::SystemServices::canPrint() && !(password_ && !password_->empty());
}

}  // namespace vellora
