/*
 * Opens PDF files through poppler, reads page facts and the catalog, and renders pages into
 * images. Structure reads share one parsed copy under the document's re-entrant lock. A render
 * takes an engine from the pool, or parses the file again when the pool is empty, and hands it
 * back once the pixels are copied. A file that needs a password starts without a parsed copy;
 * unlocking stores the copy together with the password, which later renders need to open copies of
 * their own.
 */
#include "platform/pdf/PdfDocument.h"

#include <Catalog.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/pdf/PdfCore.h"

namespace vellora::platform {

namespace {

// The parser reports every oddity of a damaged file on standard error; the viewer
// answers damaged files with its own results instead.
void quietErrors(ErrorCategory, Goffset, const char*) {
}

// poppler's global parameters must exist before a PDFDoc is built. The function-local static sets
// them up once, even when several render threads arrive together.
void ensureGlobalParams() {
    static const GlobalParamsIniter initer(quietErrors);
}

// The two corners may come in either order, so the smaller coordinates become the origin: (600,
// 800) and (0, 0) give origin (0, 0) and size 600 by 800.
Rect rectOf(const PDFRectangle* box) {
    if (box == nullptr) {
        return {};
    }
    const double x1 = std::min(box->x1, box->x2);
    const double y1 = std::min(box->y1, box->y2);
    return Rect{{x1, y1}, {std::fabs(box->x2 - box->x1), std::fabs(box->y2 - box->y1)}};
}

int normalisedRotation(int rotate) {
    // The remainder keeps the sign of its operand, so -90 stays -90 here and becomes 270 below,
    // while 450 becomes 90.
    rotate %= 360;
    if (rotate < 0) {
        rotate += 360;
    }
    return rotate;
}

// The most parsed copies rendering keeps around once its threads are done.
std::size_t poolLimit() {
    // hardware_concurrency may answer 0 when the count is unknown; the floor of 2 covers that.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

// Defaulted here because destroying or moving the unique_ptr needs the complete SplashOutputDev,
// which PdfCore.h only forward-declares.
PdfRenderEngine::PdfRenderEngine() = default;
PdfRenderEngine::~PdfRenderEngine() = default;
PdfRenderEngine::PdfRenderEngine(PdfRenderEngine&&) noexcept = default;
PdfRenderEngine& PdfRenderEngine::operator=(PdfRenderEngine&&) noexcept = default;

std::unique_ptr<PDFDoc> openPdfDoc(const std::filesystem::path& path,
                                   const std::optional<std::string>& password, int* errorCode) {
    ensureGlobalParams();
    std::optional<GooString> owner;
    std::optional<GooString> user;
    if (password) {
        owner.emplace(*password);
        user.emplace(*password);
    }
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()), owner, user);
    if (errorCode != nullptr) {
        *errorCode = doc->isOk() ? errNone : doc->getErrorCode();
    }
    if (!doc->isOk()) {
        return nullptr;
    }
    return doc;
}

std::shared_ptr<PdfDocument> PdfDocument::open(const std::filesystem::path& path,
                                               std::string* error) {
    auto core = std::make_shared<PdfDocumentCore>();
    core->path = path;
    int code = errNone;
    core->doc = openPdfDoc(path, std::nullopt, &code);
    if (!core->doc) {
        // A missing password is the one failure that still yields a document: it is returned
        // locked, with doc null, for unlockWithPassword to fill in.
        if (code != errEncrypted) {
            if (error != nullptr) {
                *error = code == errOpenFile ? "cannot open the file" : "not a readable PDF";
            }
            return nullptr;
        }
        core->encrypted = true;
    } else {
        core->encrypted = core->doc->isEncrypted();
    }
    return std::make_shared<PdfDocument>(std::move(core));
}

PdfDocument::PdfDocument(std::shared_ptr<PdfDocumentCore> core) : core_(std::move(core)) {
}

PdfDocument::~PdfDocument() = default;

const std::filesystem::path& PdfDocument::path() const {
    return core_->path;
}

bool PdfDocument::isEncrypted() const {
    return core_->encrypted;
}

bool PdfDocument::isUnlocked() const {
    const std::lock_guard lock(core_->mutex);
    return core_->doc != nullptr;
}

bool PdfDocument::unlockWithPassword(std::string_view password) {
    const std::lock_guard lock(core_->mutex);
    if (core_->doc) {
        return true;
    }
    const std::string bytes(password);
    auto doc = openPdfDoc(core_->path, bytes, nullptr);
    if (!doc) {
        return false;
    }
    // Copy and password change under one lock, so a render that finds the document open also reads
    // the password that opened it.
    core_->doc = std::move(doc);
    core_->password = bytes;
    return true;
}

int PdfDocument::pageCount() const {
    const std::lock_guard lock(core_->mutex);
    return core_->doc ? std::max(core_->doc->getNumPages(), 0) : 0;
}

std::optional<PdfPage> PdfDocument::page(int number) const {
    const std::lock_guard lock(core_->mutex);
    if (!core_->doc || number < 1 || number > core_->doc->getNumPages()) {
        return std::nullopt;
    }
    Page* page = core_->doc->getPage(number);
    if (page == nullptr) {
        return std::nullopt;
    }
    PdfPage facts;
    facts.number = number;
    facts.mediaBox = rectOf(page->getMediaBox());
    facts.cropBox = rectOf(page->getCropBox());
    facts.rotation = normalisedRotation(page->getRotate());
    const Ref ref = page->getRef();
    Object dict = core_->doc->getXRef()->fetch(ref);
    facts.dictionary = PdfObjectData::make(core_, std::move(dict), PdfObjectId{ref.num, ref.gen});
    return facts;
}

PdfObject PdfDocument::catalog() const {
    const std::lock_guard lock(core_->mutex);
    if (!core_->doc) {
        return {};
    }
    XRef* xref = core_->doc->getXRef();
    Object root = xref->getCatalog();
    const Ref ref{xref->getRootNum(), xref->getRootGen()};
    return PdfObjectData::make(core_, std::move(root), PdfObjectId{ref.num, ref.gen});
}

std::uint64_t PdfDocument::identity() const {
    // The core's address is unique while the core lives; once it is freed, a later document may
    // get the same number.
    return reinterpret_cast<std::uintptr_t>(core_.get());
}

void PdfDocument::setSharedRenderingForBenchmark(bool shared) {
    const std::lock_guard lock(core_->poolMutex);
    core_->sharedRendering = shared;
}

std::shared_ptr<Image> PdfDocument::renderPage(int number, double pixelsPerPoint, int x, int y,
                                               int width, int height, double imageScale) const {
    // The negated comparison also refuses NaN, for which a plain "less than or equal" test would
    // be false.
    if (!(pixelsPerPoint > 0) || !std::isfinite(pixelsPerPoint) || pixelsPerPoint > 1000) {
        return nullptr;
    }
    auto image = Image::create(width, height, imageScale);
    if (!image) {
        return nullptr;
    }
    std::optional<std::string> password;
    {
        const std::lock_guard lock(core_->mutex);
        if (!core_->doc || number < 1 || number > core_->doc->getNumPages()) {
            return nullptr;
        }
        // Copied out so that the document lock is free again before the slow parsing and drawing,
        // and structure reads can go on meanwhile.
        password = core_->password;
    }

    // Borrow a parsed copy (or, for the benchmark's comparison, the one shared copy).
    bool shared = false;
    {
        const std::lock_guard lock(core_->poolMutex);
        shared = core_->sharedRendering;
    }
    // Declared outside the branch so that the lock, when taken, lasts through the whole render,
    // early returns included, and shared renders take turns.
    std::unique_lock<std::mutex> sharedLock;
    if (shared) {
        sharedLock = std::unique_lock(core_->sharedRenderMutex);
    }
    PdfRenderEngine engine;
    {
        const std::lock_guard lock(core_->poolMutex);
        // The engine is moved out, so no other thread can reach it while this render draws. With
        // an empty pool engine.doc stays null and a copy is parsed below, outside the pool lock.
        if (!core_->pool.empty()) {
            engine = std::move(core_->pool.back());
            core_->pool.pop_back();
        }
    }
    if (!engine.doc) {
        engine.doc = openPdfDoc(core_->path, password, nullptr);
        if (!engine.doc) {
            return nullptr;
        }
        SplashColor white = {0xFF, 0xFF, 0xFF, 0xFF};
        engine.output = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, white);
        engine.output->startDoc(engine.doc.get());
    }

    // A rectangle that starts above or left of the page (a centred page's margin) is
    // rendered from the page's edge and placed that far into the bitmap, which stays
    // white there.
    const int skipX = x < 0 ? std::min(width, -x) : 0;
    // With y = -50 and height 400, skipY is 50: drawing starts at page row 0, covers 350 rows and
    // lands in image rows 50 to 399.
    const int skipY = y < 0 ? std::min(height, -y) : 0;
    const double dpi = 72.0 * pixelsPerPoint;
    bool drawn = false;
    if (skipX < width && skipY < height) {
        // The 0 adds no turn to the page's own rotation, which poppler applies itself; the flags
        // choose the crop box over the media box and screen over print.
        engine.doc->displayPageSlice(engine.output.get(), number, dpi, dpi, 0, false, true, false,
                                     x + skipX, y + skipY, width - skipX, height - skipY);
    }
    SplashBitmap* bitmap = skipX < width && skipY < height ? engine.output->getBitmap() : nullptr;
    if (bitmap != nullptr && bitmap->getDataPtr() != nullptr) {
        const int rows = std::min(bitmap->getHeight(), height - skipY);
        const int columns = std::min(bitmap->getWidth(), width - skipX);
        const int rowSize = bitmap->getRowSize();
        const SplashColorConstPtr source = bitmap->getDataPtr();
        for (int row = 0; row < rows; ++row) {
            const auto* in = source + static_cast<std::ptrdiff_t>(row) * rowSize;
            auto* out = image->data() + static_cast<std::ptrdiff_t>(row + skipY) * image->stride() +
                        static_cast<std::ptrdiff_t>(skipX) * 4;
            // The rasteriser's XBGR words are the image's 0x00RRGGBB words; only the
            // padding byte is set, to opaque.
            std::memcpy(out, in, static_cast<std::size_t>(columns) * 4);
            for (int column = 0; column < columns; ++column) {
                out[column * 4 + 3] = 0xFF;
            }
        }
        drawn = rows > 0 && columns > 0;
    }
    {
        // The pixels must be copied before this point: the bitmap belongs to the engine, and once
        // that is back in the pool another thread may draw over it. Beyond the limit the engine is
        // destroyed on return instead.
        const std::lock_guard lock(core_->poolMutex);
        if (core_->pool.size() < poolLimit()) {
            core_->pool.push_back(std::move(engine));
        }
    }
    // Released after the engine is back, so that the next shared render finds it in the pool
    // instead of parsing another copy.
    sharedLock = {};
    return drawn ? image : nullptr;
}

std::shared_ptr<Image> PdfDocument::renderPageToFit(int number, int pixelWidth, int pixelHeight,
                                                    double imageScale) const {
    const auto facts = page(number);
    if (!facts || pixelWidth <= 0 || pixelHeight <= 0) {
        return nullptr;
    }
    double pw = facts->cropBox.width();
    double ph = facts->cropBox.height();
    // The crop box is stored unrotated, while renderPage draws the page turned, so a quarter turn
    // swaps the sides before fitting.
    if (facts->rotation == 90 || facts->rotation == 270) {
        std::swap(pw, ph);
    }
    if (!(pw > 0) || !(ph > 0)) {
        return nullptr;
    }
    // The smaller ratio makes both sides fit: a 600 by 800 page in a 400 by 400 bitmap gets scale
    // 0.5 and covers 300 by 400 pixels. Then x is (300 - 400) / 2 = -50, a white margin of 50
    // pixels on the left, and y is 0.
    const double scale = std::min(pixelWidth / pw, pixelHeight / ph);
    // Centred, as the page's drawing transform centres it in the bitmap.
    const int x = static_cast<int>(std::lround((pw * scale - pixelWidth) / 2));
    const int y = static_cast<int>(std::lround((ph * scale - pixelHeight) / 2));
    return renderPage(number, scale, x, y, pixelWidth, pixelHeight, imageScale);
}

}  // namespace vellora::platform
