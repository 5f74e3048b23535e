#pragma once

// Internal to this folder, the only one that sees poppler's core headers. Built
// against poppler 22.12 (Debian 12); its core interface changes between releases.

#include <Object.h>
// Object.h must come first: the headers below rely on it.
#include <Array.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <UTF.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SplashOutputDev;

namespace vellora::platform {

// One parsed copy of the file with a rasteriser, lent to one render at a time.
struct PdfRenderEngine {
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> output;
    PdfRenderEngine();
    ~PdfRenderEngine();
    PdfRenderEngine(PdfRenderEngine&&) noexcept;
    PdfRenderEngine& operator=(PdfRenderEngine&&) noexcept;
};

struct PdfDocumentCore {
    std::filesystem::path path;
    // Guards doc and every object read from it; re-entrant because lookups nest.
    mutable std::recursive_mutex mutex;
    std::unique_ptr<PDFDoc> doc;  // null while locked
    bool encrypted = false;
    std::optional<std::string> password;  // the one that unlocked it

    std::mutex poolMutex;
    std::vector<PdfRenderEngine> pool;
    bool sharedRendering = false;
    std::mutex sharedRenderMutex;
};

struct PdfObjectData {
    std::shared_ptr<PdfDocumentCore> core;
    Object value;
    std::optional<PdfObjectId> reference;

    static PdfObject make(const std::shared_ptr<PdfDocumentCore>& core, Object value,
                          std::optional<PdfObjectId> reference);
};

// Opens a parsed copy with the given password (or none); null when it does not open.
std::unique_ptr<PDFDoc> openPdfDoc(const std::filesystem::path& path,
                                   const std::optional<std::string>& password, int* errorCode);

}  // namespace vellora::platform
