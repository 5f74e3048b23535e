#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Hands a local file of the application to another application of the desktop: the
// preview becomes the default application for the file's type, the menu of applications
// GTK's application chooser. Only files the application may read are handed over.
// Main thread only.
class FileOpener2 : public VLRPlugin {
  public:
    // Script actions.
    void open(const VLRInvokedUrlCommand& command);
    // The chooser for arguments 0 and 1 of open.
    void showOpenWithDialog(const VLRInvokedUrlCommand& command);
    // Whether the desktop lists the application (its desktop id): OK {"status": 1 or 0}.
    void appIsInstalled(const VLRInvokedUrlCommand& command);
    // Removing the desktop's applications is not the application's to do: always an error.
    void uninstall(const VLRInvokedUrlCommand& command);

    // The platform path of the file last opened.
    const std::string& localFile() const { return localFile_; }

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void openFile(const VLRInvokedUrlCommand& command, bool preview, platform::Rect anchor);

    std::string localFile_;
};

}  // namespace vellora
