// Feeds arbitrary bytes as a PDF file to the document viewer's structure readers: the
// outline walk, named destinations, link annotations and their targets, and hit tests.
// No file may crash them or make them loop; reading stops at what the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuietLog.h"
#include "platform/foundation/Log.h"
#include "platform/pdf/PdfDocument.h"
#include "plugins/document-viewer/model/ReaderContentPageLinks.h"
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"

using namespace vellora;

namespace {

// Enough pages to reach links on several, few enough to keep each run short.
constexpr int kMaxPages = 8;

std::size_t countEntries(const DocumentOutlineEntry::Children& entries) {
    std::size_t count = 0;
    for (const auto& entry : entries) {
        ++count;
        if (entry->level() >= ReaderDocumentOutline::kMaxDepth) {
            std::abort();  // the depth limit did not hold
        }
        if (entry->children()) {
            count += countEntries(*entry->children());
        }
    }
    return count;
}

const std::filesystem::path& inputFile() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pdf-fuzz-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
        }
        return std::filesystem::path(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();

    {
        std::ofstream out(inputFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto pdf = platform::PdfDocument::open(inputFile());
    if (!pdf) {
        return 0;
    }
    pdf->unlockWithPassword("");

    if (const auto outline = ReaderDocumentOutline::outlineFromDocument(pdf)) {
        countEntries(*outline);
    }
    const platform::PdfObject catalog = pdf->catalog();
    if (const auto names = catalog.dictionary("Names")) {
        if (const auto dests = names->dictionary("Dests")) {
            ReaderDocumentOutline::destinationWithName("chap1", *dests);
        }
    }

    const int pages = std::min(pdf->pageCount(), kMaxPages);
    for (int page = 1; page <= pages; ++page) {
        ReaderContentPageLinks links(pdf, page);
        for (const auto& link : links.links()) {
            links.annotationLinkTarget(link->dictionary());
        }
        const platform::Size view{links.pageWidth(), links.pageHeight()};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                links.processSingleTap({view.width * x / 4, view.height * y / 4}, view);
            }
        }
    }
    return 0;
}
