#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PdfBuilder.h"
#include "SandboxHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"

namespace vellora::test {

// A fresh application, sandbox and thumbnail cache for each test of the viewer's
// chrome; the desktop services all present unless a test says otherwise. Thumbnail
// work the views queued is finished before the sandbox goes.
class ReaderChromeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Application::shared().resetForTesting();
        platform::SystemServices::setCanSendMailForTesting(true);
        platform::SystemServices::setCanPrintForTesting(true);
        platform::SystemServices::setCanExportPdfForTesting(true);
        ReaderThumbCache::sharedInstance().removeAllObjects();
    }

    void TearDown() override {
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::RunLoop::runOneTurn(false);
        ReaderThumbCache::sharedInstance().removeAllObjects();
        platform::Application::shared().resetForTesting();
        platform::Timer::setTimeScale(1.0);
        platform::SystemServices::setCanSendMailForTesting(std::nullopt);
        platform::SystemServices::setCanPrintForTesting(std::nullopt);
        platform::SystemServices::setCanExportPdfForTesting(std::nullopt);
    }

    // A document of that many white pages; catalog entries may add an outline.
    std::shared_ptr<ReaderDocument> document(
        int pages, const std::string& name = "Report.pdf",
        const std::function<std::string(SimpleDocument&)>& catalog = {}) {
        SimpleDocument pdf(pages);
        const std::string entries = catalog ? catalog(pdf) : std::string();
        const auto path = pdf.write(home / name, entries);
        auto doc = ReaderDocument::withDocumentFilePath(path.string(), std::nullopt);
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    // Runs the main loop until a timer of this many seconds (scaled) fires.
    static void runPast(double seconds) {
        bool fired = false;
        platform::Timer marker(std::chrono::milliseconds(std::llround(seconds * 1000)), false,
                               [&] { fired = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return fired; }));
    }

    SandboxHome home;
};

}  // namespace vellora::test
