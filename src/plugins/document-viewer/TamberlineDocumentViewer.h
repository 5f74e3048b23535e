#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "plugins/document-viewer/model/TDVLinkHandlerInfo.h"
#include "plugins/document-viewer/screens/TDVReaderViewController.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Shows PDF files full screen in the native viewer for the page: whether a document can
// be shown, showing it with the page's options and link handlers, and closing it. The
// viewDocument callback stays open while the viewer is: it hears tapped links that
// matched a handler (status 2) and, last, the closing (status 0).
class TamberlineDocumentViewer : public VLRPlugin, public ReaderViewControllerDelegate {
  public:
    static constexpr const char* kContentType = "application/pdf";

    void getSupportInfo(const VLRInvokedUrlCommand& command);
    void canViewDocument(const VLRInvokedUrlCommand& command);
    void viewDocument(const VLRInvokedUrlCommand& command);
    void appPaused(const VLRInvokedUrlCommand& command);
    void appResumed(const VLRInvokedUrlCommand& command);
    void close(const VLRInvokedUrlCommand& command);

    void dismissReaderViewController(ReaderViewController& viewController) override;
    // The page that opened the viewer is gone: the viewer closes without telling the next.
    void onReset() override;

    const std::optional<std::string>& tmpCommandCallbackID() const { return tmpCommandCallbackID_; }
    const std::shared_ptr<TDVReaderViewController>& readerViewController() const {
        return readerViewController_;
    }
    bool autoCloseOnPause() const { return autoCloseOnPause_; }

    // The file a page's "url" names, resolved against the page's address; nothing when
    // it names no file the application may read.
    std::optional<std::filesystem::path> documentPath(const std::string& url) const;

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void replyStatus(const VLRInvokedUrlCommand& command, int status);
    void linkTapped(const std::string& callbackId, const std::vector<TDVLinkHandlerInfo>& handlers,
                    const std::string& linkText, const std::function<void()>& defaultAction);
    static std::vector<TDVLinkHandlerInfo> linkHandlersFrom(const platform::Json& list);

    std::optional<std::string> tmpCommandCallbackID_;
    std::shared_ptr<TDVReaderViewController> readerViewController_;
    bool autoCloseOnPause_ = false;
};

}  // namespace vellora
