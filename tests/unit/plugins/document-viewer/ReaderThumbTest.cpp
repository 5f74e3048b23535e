/*
 * Follows a thumbnail from request to screen. A request names a page, size and document and marks
 * its view with a tag; the cache answers from memory, or stores a placeholder and queues a load
 * that reads a PNG file. If there is no usable file, a render is added to a second queue, and it
 * fills the cache and writes the file. Images reach the view on the main thread if the tag still
 * matches, so tests must turn the run loop to see them. The cache and queues are shared by the
 * process, which is why the fixture empties them around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "PdfBuilder.h"
#include "SandboxHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbFetch.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/model/ReaderThumbRender.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::Image;
using platform::RunLoop;
using platform::Size;
using test::SimpleDocument;
using test::SimplePage;

// Written as 0xRRGGBB, the form in which rgbAt returns a pixel. They match the page fills set in
// SetUp, so a colour tells which page was drawn.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// A thumbnail view that remembers every image it was asked to show.
class RecordingThumbView : public ReaderThumbView {
  public:
    static std::shared_ptr<RecordingThumbView> make() {
        auto view = std::make_shared<RecordingThumbView>();
        // The image view is added here and not in the constructor, so that a shared pointer
        // already owns the view when its child is attached.
        view->addSubview(view->imageView());
        return view;
    }
    RecordingThumbView() : ReaderThumbView(platform::Rect{{0, 0}, {144, 144}}) {}
    void showImage(std::shared_ptr<const Image> image) override {
        // The pointer is copied into the list before it is moved on to the base class; after the
        // move it would be empty.
        shown.push_back(image);
        ReaderThumbView::showImage(std::move(image));
    }
    std::vector<std::shared_ptr<const Image>> shown;
};

std::uint32_t centreColour(const Image& image) {
    return image.rgbAt(image.pixelWidth() / 2, image.pixelHeight() / 2);
}

class ReaderThumbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An image left by an earlier test would answer from memory and hide a missing load or
        // render.
        ReaderThumbCache::sharedInstance().removeAllObjects();
        std::vector<SimplePage> pages;
        // Pages 1, 2 and 3 are red, green and blue portrait pages. Page 4, added below, is
        // landscape and red again, so it is told apart by its shape.
        for (const char* fill : {"1 0 0", "0 1 0", "0 0 1"}) {
            pages.emplace_back("[0 0 612 792]", "", fill);
        }
        pages.emplace_back("[0 0 792 612]", "", "1 0 0");  // landscape
        pdf = platform::PdfDocument::open(SimpleDocument(pages).write(home / "doc.pdf"));
        ASSERT_TRUE(pdf);
    }
    void TearDown() override {
        auto& queue = ReaderThumbQueue::sharedInstance();
        // Both queues are resumed first, because a test may have left one suspended, and waiting
        // for a suspended queue that still holds operations would not end.
        queue.loadQueue().setSuspended(false);
        queue.workQueue().setSuspended(false);
        queue.cancelOperationsWithGUID(guid);
        // The load queue is waited for before the work queue, since a running load can still add a
        // render. In the other order that render could outlive the test.
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        // Deliveries already posted to the main thread run before the next test.
        RunLoop::runOneTurn(false);
        ReaderThumbCache::sharedInstance().removeAllObjects();
    }

    // Making a request already changes the view: it stores the request's tag there, before the
    // cache has been asked for anything. The default size and scale give a box of 288 pixels a
    // side.
    std::shared_ptr<ReaderThumbRequest> request(const std::shared_ptr<ReaderThumbView>& view,
                                                std::int64_t page, Size size = {144, 144},
                                                double scale = 2) {
        return std::make_shared<ReaderThumbRequest>(view, pdf, guid, page, size, scale);
    }
    static bool waitForImage(const RecordingThumbView& view, std::size_t count = 1) {
        // The image is shown on this same thread, so blocking here would keep it from ever
        // arriving; the run loop has to turn while the test waits.
        return RunLoop::runUntil([&] { return view.shown.size() >= count; });
    }
    static void waitUntilQueuesAreIdle() {
        auto& queue = ReaderThumbQueue::sharedInstance();
        // Both counts are checked together because finishing a load may put a render in the other
        // queue. The extra turn afterwards runs deliveries that the last operation posted. Neither
        // queue may be suspended with work in it when this is called.
        RunLoop::runUntil([&] {
            return queue.loadQueue().operationCount() == 0 &&
                   queue.workQueue().operationCount() == 0;
        });
        RunLoop::runOneTurn(false);
    }
    fs::path fileFor(const std::string& name) const {
        return ReaderThumbCache::thumbCachePathForGUID(guid) / (name + ".png");
    }

    // Declared first, so the temporary home exists before the other members are made and is
    // destroyed after them.
    test::SandboxHome home;
    // A new GUID for each test gives new cache keys and a folder of its own for the stored files.
    std::string guid = ReaderDocument::GUID();
    std::shared_ptr<platform::PdfDocument> pdf;
};

TEST(ReaderThumbRequest, NamesKeysAndTags) {
    const std::string guid = "0F1E2D3C-4B5A-4978-8897-A6B5C4D3E2F1";
    const struct {
        std::int64_t page;
        Size size;
        // The page is padded to seven digits and each side to four, with fractions cut off and not
        // rounded: 32.9 x 42.2 becomes 0032x0042.
        const char* name;
    } cases[] = {
        {12, {144, 144}, "0000012-0144x0144"},
        {1, {32.9, 42.2}, "0000001-0032x0042"},
        {1234567, {22, 28}, "1234567-0022x0028"},
        {3, {240, 240}, "0000003-0240x0240"},
    };
    for (const auto& c : cases) {
        auto view = ReaderThumbView::initWithFrame({});
        // No document is needed here, because names, keys and tags come from the GUID, page and
        // size alone.
        const auto request = ReaderThumbRequest::newForView(view, nullptr, guid, c.page, c.size);
        EXPECT_EQ(request->thumbName(), c.name);
        EXPECT_EQ(request->cacheKey(), std::string(c.name) + "+" + guid);
        EXPECT_EQ(view->targetTag(), request->targetTag());
        // Zero is kept for a view that wants nothing, as after reuse, so a real request must not
        // get it.
        EXPECT_NE(request->targetTag(), 0u);
        EXPECT_EQ(request->targetTag(), ReaderThumbRequest::tagFor(request->cacheKey()));
        EXPECT_EQ(request->scale(), platform::Screen::main().scale());
    }
    // Neighbouring pages of one document differ in a single character of the key, and delivery
    // depends on their tags being different.
    EXPECT_NE(ReaderThumbRequest::tagFor("0000001-0144x0144+A"),
              ReaderThumbRequest::tagFor("0000002-0144x0144+A"));
}

TEST(ReaderThumbRender, FitsThePageToTheBoxInEvenPoints) {
    const struct {
        Size page;
        Size box;
        // The smaller of the two ratios sets the scale. For 612 x 792 in 144 x 144 it is 144 /
        // 792, giving a width of 111.3, which becomes 111 and then the even 110. In 22 x 28 the
        // width is 21.6, which becomes 22. Small pages are enlarged too: 100 x 100 fills 240 x
        // 240. A side of zero, or a result under one point, gives no size.
        std::optional<Size> thumb;
    } cases[] = {
        {{612, 792}, {144, 144}, Size{110, 144}},
        {{792, 612}, {144, 144}, Size{144, 110}},
        {{612, 792}, {22, 28}, Size{22, 28}},
        {{612, 792}, {32, 42}, Size{32, 40}},
        {{100, 100}, {240, 240}, Size{240, 240}},
        {{612, 792}, {0, 144}, std::nullopt},
        {{0, 792}, {144, 144}, std::nullopt},
        {{10000, 1}, {144, 144}, std::nullopt},  // less than a point high
    };
    for (const auto& c : cases) {
        const auto thumb = ReaderThumbRender::thumbSizeForPage(c.page, c.box);
        ASSERT_EQ(thumb.has_value(), c.thumb.has_value()) << c.page.width << "x" << c.page.height;
        if (thumb) {
            EXPECT_EQ(thumb->width, c.thumb->width);
            EXPECT_EQ(thumb->height, c.thumb->height);
        }
    }
}

TEST_F(ReaderThumbTest, RendersThenAnswersFromMemoryThenFromDisk) {
    auto view = RecordingThumbView::make();
    const auto first = request(view, 1);
    auto& cache = ReaderThumbCache::sharedInstance();

    // Render: a placeholder now, the image later, and a PNG file.
    EXPECT_FALSE(cache.thumbRequest(first, true));
    ASSERT_TRUE(waitForImage(*view));
    const auto rendered = view->shown[0];
    // Pixels are points times the scale of 2: 110 x 144 points make 220 x 288 pixels.
    EXPECT_EQ(rendered->pixelWidth(), 220);
    EXPECT_EQ(rendered->pixelHeight(), 288);
    EXPECT_EQ(rendered->size().width, 110);
    EXPECT_EQ(centreColour(*rendered), kRed);
    EXPECT_EQ(view->imageView()->image(), rendered);
    // The image may reach the view before the render operation has ended, so the test waits for
    // the queues before it looks at the file and at the view's operation.
    waitUntilQueuesAreIdle();
    EXPECT_EQ(view->operation(), nullptr);
    const auto file = fileFor("0000001-0144x0144");
    const auto stored = platform::ImageView::pngPixelSize(file);
    ASSERT_TRUE(stored) << file;
    EXPECT_EQ(stored->width, 220);
    EXPECT_EQ(stored->height, 288);

    // Memory: answered at once, nothing queued.
    auto again = RecordingThumbView::make();
    // A hit comes back as the return value, as the very same image object, and the caller can show
    // it without waiting for a delivery.
    EXPECT_EQ(cache.thumbRequest(request(again, 1), true), rendered);
    EXPECT_EQ(ReaderThumbQueue::sharedInstance().loadQueue().operationCount(), 0u);

    // Disk: with memory emptied, the stored file is read (here replaced by a blue one,
    // so a render would show).
    cache.removeAllObjects();
    const auto blue = Image::create(220, 288, 2);
    for (int y = 0; y < 288; ++y) {
        for (int x = 0; x < 220; ++x) {
            // Four bytes a pixel with blue first, so FF 00 00 is blue here. Rows are reached
            // through the stride because they may be longer than 220 * 4 bytes.
            std::uint8_t* p = blue->data() + y * blue->stride() + x * 4;
            p[0] = 0xFF;
            p[1] = 0;
            p[2] = 0;
        }
    }
    ASSERT_TRUE(blue->writePNG(file));
    auto fromDisk = RecordingThumbView::make();
    // Page 1 renders red, so a blue centre can come only from the file. Its width of 110 points
    // also shows that the request's scale was applied to the 220 pixels read.
    EXPECT_FALSE(cache.thumbRequest(request(fromDisk, 1), false));
    ASSERT_TRUE(waitForImage(*fromDisk));
    EXPECT_EQ(centreColour(*fromDisk->shown[0]), kBlue);
    EXPECT_EQ(fromDisk->shown[0]->size().width, 110);
}

TEST_F(ReaderThumbTest, AStoredFileThatDoesNotDecodeIsRenderedAgain) {
    fs::create_directories(fileFor("x").parent_path());
    const auto file = fileFor("0000002-0144x0144");
    // The file begins with a proper PNG signature, so it is found and opened and fails later,
    // while decoding. The load then has to fall back to a render and not give up.
    std::ofstream(file, std::ios::binary) << "\x89PNG\r\n\x1a\n but then nothing";
    auto view = RecordingThumbView::make();
    EXPECT_FALSE(ReaderThumbCache::sharedInstance().thumbRequest(request(view, 2), true));
    ASSERT_TRUE(waitForImage(*view));
    EXPECT_EQ(centreColour(*view->shown[0]), kGreen);
    waitUntilQueuesAreIdle();
    EXPECT_TRUE(Image::readPNG(file, 2)) << "the damaged file is replaced";
}

TEST_F(ReaderThumbTest, ASecondRequestWhileLoadingQueuesNothing) {
    auto& queue = ReaderThumbQueue::sharedInstance();
    // Suspending the load queue holds the first request in its loading state while the second one
    // is made.
    queue.loadQueue().setSuspended(true);
    auto& cache = ReaderThumbCache::sharedInstance();
    auto one = RecordingThumbView::make();
    auto two = RecordingThumbView::make();
    EXPECT_FALSE(cache.thumbRequest(request(one, 3), true));
    EXPECT_FALSE(cache.thumbRequest(request(two, 3), true));
    EXPECT_EQ(queue.loadQueue().operationCount(), 1u);
    // The result has two levels: an empty optional means no entry, while an entry holding a null
    // image is a placeholder. The placeholder is what tells the second request that a load is
    // already on its way.
    ASSERT_TRUE(cache.objectForKey(request(nullptr, 3)->cacheKey()));
    EXPECT_EQ(*cache.objectForKey(request(nullptr, 3)->cacheKey()), nullptr);  // placeholder
    queue.loadQueue().setSuspended(false);
    ASSERT_TRUE(waitForImage(*one));
    EXPECT_EQ(centreColour(*one->shown[0]), kBlue);
}

// A view reused for another page before its first image arrives must never show the
// first page: delivery checks the view's tag on the main thread.
TEST_F(ReaderThumbTest, AReusedViewNeverShowsTheStaleImage) {
    auto& queue = ReaderThumbQueue::sharedInstance();
    // Held back so that the view can change pages before the load for page 1 gets to run;
    // otherwise the outcome would depend on timing.
    queue.loadQueue().setSuspended(true);
    auto& cache = ReaderThumbCache::sharedInstance();
    auto view = RecordingThumbView::make();
    cache.thumbRequest(request(view, 1), true);
    ASSERT_NE(view->operation(), nullptr);
    // Reuse clears the tag and lets go of the operation, so the view is free for page 2 while the
    // old load may still be in the queue.
    view->reuse();
    EXPECT_EQ(view->targetTag(), 0u);
    EXPECT_EQ(view->operation(), nullptr);
    cache.thumbRequest(request(view, 2), true);
    queue.loadQueue().setSuspended(false);
    ASSERT_TRUE(waitForImage(*view));
    waitUntilQueuesAreIdle();
    ASSERT_EQ(view->shown.size(), 1u);
    EXPECT_EQ(centreColour(*view->shown[0]), kGreen);

    // The same when the view's tag changed without a reuse: the stale image is cached
    // but not shown.
    cache.removeAllObjects();
    auto other = RecordingThumbView::make();
    const auto stale = request(other, 3, {60, 60});
    // The returned request is dropped on purpose. Making it retags the view, so when the page 3
    // image arrives its tag no longer matches, although nothing was cancelled.
    request(other, 2, {60, 60});  // the view now wants page 2 at 60 x 60
    cache.thumbRequest(stale, true);
    waitUntilQueuesAreIdle();
    EXPECT_TRUE(other->shown.empty());
    EXPECT_TRUE(*cache.objectForKey(stale->cacheKey())) << "the image is still cached";
}

TEST_F(ReaderThumbTest, RemovingAViewCancelsItsOperation) {
    auto& queue = ReaderThumbQueue::sharedInstance();
    queue.loadQueue().setSuspended(true);
    auto parent = std::make_shared<platform::View>();
    auto view = RecordingThumbView::make();
    parent->addSubview(view);
    const auto wanted = request(view, 1);
    ReaderThumbCache::sharedInstance().thumbRequest(wanted, true);
    // Kept in a local variable because the removal makes the view forget its operation, and the
    // test still has to see that it was cancelled.
    const auto operation = view->operation();
    ASSERT_NE(operation, nullptr);
    view->removeFromSuperview();
    EXPECT_EQ(view->targetTag(), 0u);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(wanted->thumbView(), nullptr);
    // The placeholder must go with the cancelled load. If it stayed, later requests for this page
    // would find it and queue nothing, and the thumbnail would never appear.
    EXPECT_FALSE(ReaderThumbCache::sharedInstance().objectForKey(wanted->cacheKey()));
    queue.loadQueue().setSuspended(false);
    waitUntilQueuesAreIdle();
    EXPECT_TRUE(view->shown.empty());
}

TEST_F(ReaderThumbTest, CancellingADocumentCancelsOnlyItsOperations) {
    auto& queue = ReaderThumbQueue::sharedInstance();
    auto& cache = ReaderThumbCache::sharedInstance();
    // With renders held back, each load can run to its end and leave its render waiting, so the
    // cancellation meets a full queue.
    queue.workQueue().setSuspended(true);
    const std::string otherGuid = ReaderDocument::GUID();
    std::vector<std::shared_ptr<RecordingThumbView>> mine;
    std::vector<std::shared_ptr<RecordingThumbView>> theirs;
    std::vector<std::string> myKeys;
    for (int page = 1; page <= 3; ++page) {
        mine.push_back(RecordingThumbView::make());
        const auto wanted = request(mine.back(), page);
        myKeys.push_back(wanted->cacheKey());
        cache.thumbRequest(wanted, true);
        theirs.push_back(RecordingThumbView::make());
        cache.thumbRequest(std::make_shared<ReaderThumbRequest>(theirs.back(), pdf, otherGuid, page,
                                                                Size{144, 144}, 2),
                           true);
    }
    // Every fetch finds no file and queues a render.
    ASSERT_TRUE(RunLoop::runUntil([&] { return queue.workQueue().operationCount() == 6; }));
    queue.cancelOperationsWithGUID(guid);
    // The cancellation resumes the work queue itself, so the other document's renders go on
    // without further help.
    EXPECT_FALSE(queue.workQueue().isSuspended());
    waitUntilQueuesAreIdle();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(mine[i]->shown.empty());
        EXPECT_FALSE(cache.objectForKey(myKeys[i]));
        ASSERT_EQ(theirs[i]->shown.size(), 1u);
    }
    // The folder for a document is absent because none of its renders got as far as writing a
    // file.
    EXPECT_FALSE(fs::exists(ReaderThumbCache::thumbCachePathForGUID(guid)));
    EXPECT_TRUE(fs::exists(ReaderThumbCache::thumbCachePathForGUID(otherGuid)));
}

TEST_F(ReaderThumbTest, PagesThatDoNotExistLeaveNoEntry) {
    auto& cache = ReaderThumbCache::sharedInstance();
    // The document has four pages, so these lie just outside and far outside on either side. The
    // loads do start and put placeholders in the cache, which have to be removed again when no
    // page is found.
    for (const std::int64_t page : {0, -1, 5, 99}) {
        auto view = RecordingThumbView::make();
        const auto wanted = request(view, page);
        EXPECT_FALSE(cache.thumbRequest(wanted, true));
        waitUntilQueuesAreIdle();
        EXPECT_FALSE(cache.objectForKey(wanted->cacheKey())) << page;
        EXPECT_TRUE(view->shown.empty()) << page;
        EXPECT_FALSE(fs::exists(fileFor(wanted->thumbName()))) << page;
    }
    // Nor does a request without a document, or with a GUID that is not one.
    auto view = RecordingThumbView::make();
    const auto noDocument =
        std::make_shared<ReaderThumbRequest>(view, nullptr, guid, 1, Size{144, 144}, 2);
    cache.thumbRequest(noDocument, true);
    // The GUID becomes a folder name under the caches directory, so this one would point one level
    // above it. The check at the end looks in exactly that place.
    const auto badGuid =
        std::make_shared<ReaderThumbRequest>(view, pdf, "../escape", 1, Size{144, 144}, 2);
    cache.thumbRequest(badGuid, true);
    waitUntilQueuesAreIdle();
    EXPECT_FALSE(cache.objectForKey(noDocument->cacheKey()));
    EXPECT_FALSE(fs::exists(ReaderThumbCache::appCachesPath().parent_path() / "escape"));
}

TEST_F(ReaderThumbTest, TwoSizesOfOnePageAreTwoThumbnails) {
    auto& cache = ReaderThumbCache::sharedInstance();
    auto big = RecordingThumbView::make();
    auto small = RecordingThumbView::make();
    // The size is part of the key, so the second request does not meet the placeholder of the
    // first and gets an image and a file of its own. For the small box, 32 / 792 gives a height of
    // 24.7, which becomes 25 and then the even 24.
    cache.thumbRequest(request(big, 4), true);
    cache.thumbRequest(request(small, 4, {32, 42}), false);
    ASSERT_TRUE(waitForImage(*big));
    ASSERT_TRUE(waitForImage(*small));
    // The landscape page fits its width.
    EXPECT_EQ(big->shown[0]->size().width, 144);
    EXPECT_EQ(big->shown[0]->size().height, 110);
    EXPECT_EQ(small->shown[0]->size().width, 32);
    EXPECT_EQ(small->shown[0]->size().height, 24);
    waitUntilQueuesAreIdle();
    EXPECT_TRUE(fs::exists(fileFor("0000004-0144x0144")));
    EXPECT_TRUE(fs::exists(fileFor("0000004-0032x0042")));
}

TEST(ReaderThumbCache, KeepsWithinItsCostLimitDroppingTheLeastRecentlyUsedImages) {
    // A cache of its own, so the eviction counts are not disturbed by images from other tests.
    ReaderThumbCache cache;
    // 110 x 144 points: cost 63,360; 33 of them fit in 2,097,152.
    const auto image = [] { return Image::create(220, 288, 2); };
    auto view = ReaderThumbView::initWithFrame({});
    for (int i = 0; i < 40; ++i) {
        cache.setObject(image(), "key" + std::to_string(i));
        if (i >= 1) {
            // If looking counted as use, key0 would survive the later insertions. It is expected
            // to be dropped first all the same.
            cache.objectForKey("key0");  // looking does not count as use
        }
    }
    EXPECT_LE(cache.totalCost(), ReaderThumbCache::kTotalCostLimit);
    // The cost of an image is its pixel count, 220 * 288 = 63,360. Of 40 images 33 stay, at
    // 2,090,880, so the oldest seven, key0 to key6, are dropped and key7 is the first one kept.
    EXPECT_EQ(cache.totalCost(), 33u * 63360u);
    EXPECT_FALSE(cache.objectForKey("key0"));
    EXPECT_FALSE(cache.objectForKey("key6"));
    EXPECT_TRUE(cache.objectForKey("key7"));
    EXPECT_TRUE(cache.objectForKey("key39"));

    // Placeholders cost 2 and are never evicted.
    cache.removeAllObjects();
    EXPECT_EQ(cache.totalCost(), 0u);
    // The queue is suspended so that the load cannot run and take the placeholder away while it is
    // being examined.
    ReaderThumbQueue::sharedInstance().loadQueue().setSuspended(true);
    const auto wanted = std::make_shared<ReaderThumbRequest>(view, nullptr, "G", 1, Size{1, 1}, 1);
    cache.thumbRequest(wanted, true);
    EXPECT_EQ(cache.totalCost(), 2u);
    for (int i = 0; i < 40; ++i) {
        cache.setObject(image(), "key" + std::to_string(i));
    }
    // The 40 new images pass the limit again, and yet the older placeholder is still there.
    // Dropping it would make a second request queue the same load twice.
    EXPECT_TRUE(cache.objectForKey(wanted->cacheKey()));
    cache.removeNullForKey("key39");  // an image is not a placeholder
    EXPECT_TRUE(cache.objectForKey("key39"));
    cache.removeNullForKey(wanted->cacheKey());
    EXPECT_FALSE(cache.objectForKey(wanted->cacheKey()));
    // The load is cancelled before the queue resumes, so that it is gone before the queue could
    // start it.
    ReaderThumbQueue::sharedInstance().cancelOperationsWithGUID("G");
    ReaderThumbQueue::sharedInstance().loadQueue().setSuspended(false);
}

TEST(ReaderThumbCache, TouchingAThumbnailFolderMarksItUsedNow) {
    test::SandboxHome home;
    const std::string guid = ReaderDocument::GUID();
    const auto folder = ReaderThumbCache::thumbCachePathForGUID(guid);
    EXPECT_EQ(folder, platform::Sandbox::current().caches() / guid);
    // Touching must not create the folder, or documents without any thumbnails would get empty
    // ones.
    ReaderThumbCache::touchThumbCacheWithGUID(guid);  // no folder: nothing happens
    EXPECT_FALSE(fs::exists(folder));

    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(folder, old);
    ReaderThumbCache::touchThumbCacheWithGUID(guid);
    // The folder was set back by 48 hours. Asking for more than 47 hours of progress, and not for
    // an exact time, leaves room for coarse file times.
    EXPECT_GT(fs::last_write_time(folder), old + std::chrono::hours(47));
    // A name that is not a GUID gives an empty path, so callers get no folder to read or write.
    EXPECT_TRUE(ReaderThumbCache::thumbCachePathForGUID("../x").empty());
}

TEST(ReaderThumbQueue, AcceptsOnlyThumbnailOperations) {
    // An ordinary operation with no link to thumbnails. The flag is atomic because main would run
    // on a queue's thread while the test reads it from its own.
    class Other : public platform::Operation {
      public:
        void main() override { ran = true; }
        std::atomic<bool> ran{false};
    };
    auto other = std::make_shared<Other>();
    auto& queue = ReaderThumbQueue::sharedInstance();
    queue.addLoadOperation(other);
    queue.addWorkOperation(other);
    // Null is ignored in the same way. Since nothing was accepted, the waits below have no
    // operation from this test to wait for, and the flag stays false.
    queue.addLoadOperation(nullptr);
    queue.loadQueue().waitUntilAllOperationsAreFinished();
    queue.workQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(other->ran);
}

}  // namespace
}  // namespace vellora
