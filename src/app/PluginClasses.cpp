/*
 * Fills the table that turns a class name into a plug-in class. Each line pairs a C++ type with
 * the string it is looked up by, the same string config.xml gives as a service's class. run() in
 * main.cpp calls this before the application delegate starts and before StartupAdvice::forBundle
 * checks the bundle's class names, which would otherwise be reported as absent.
 */
#include "app/PluginClasses.h"

#include "plugins/browser-sheet/SafariViewController.h"
#include "plugins/device/AppVersion.h"
#include "plugins/device/VLRConnection.h"
#include "plugins/device/VLRDevice.h"
#include "plugins/device/VLRStatusBar.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/echo/BridgeEcho.h"
#include "plugins/file-opener/FileOpener2.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
#include "plugins/file/VLRFile.h"
#include "plugins/http/VelloraHttpPlugin.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "plugins/keyboard/VLRKestuKeyboard.h"
#include "plugins/media/StreamingMedia.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"
#include "shell/VLRGestureHandler.h"
#include "shell/VLRHandleOpenURL.h"
#include "shell/VLRLaunchScreen.h"
#include "shell/VLRLogger.h"
#include "shell/VLRPluginClasses.h"
#include "webview/VLRIntentAndNavigationFilter.h"
#include "webview/VLRWKWebViewEngine.h"
#include "webview/VLRWebViewEngine.h"

namespace vellora {

// The compiler does not compare the string with the type, so a misspelt string still builds and
// the plug-in is then not found under its real name. Renaming a C++ class should leave its string
// alone, because existing config.xml files refer to it.
void registerPluginClasses() {
    VLRPluginClasses::registerClass<VLRLogger>("VLRLogger");
    VLRPluginClasses::registerClass<VLRLaunchScreen>("VLRLaunchScreen");
    VLRPluginClasses::registerClass<VLRGestureHandler>("VLRGestureHandler");
    // openWithURL() in main.cpp compares config.xml's class names with this same string to decide
    // whether to warn; change both together.
    VLRPluginClasses::registerClass<VLRHandleOpenURL>("VLRHandleOpenURL");
    VLRPluginClasses::registerClass<BridgeEcho>("BridgeEcho");
    VLRPluginClasses::registerClass<VLRFile>("VLRFile");
    VLRPluginClasses::registerClass<VLRFileTransfer>("VLRFileTransfer");
    VLRPluginClasses::registerClass<NativeStorage>("NativeStorage");
    VLRPluginClasses::registerClass<VelloraHttpPlugin>("VelloraHttpPlugin");
    VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
    VLRPluginClasses::registerClass<VLRDevice>("VLRDevice");
    VLRPluginClasses::registerClass<AppVersion>("AppVersion");
    VLRPluginClasses::registerClass<VLRConnection>("VLRConnection");
    VLRPluginClasses::registerClass<VLRStatusBar>("VLRStatusBar");
    VLRPluginClasses::registerClass<StreamingMedia>("StreamingMedia");
    VLRPluginClasses::registerClass<VLRKestuKeyboard>("VLRKestuKeyboard");
    VLRPluginClasses::registerClass<FileOpener2>("FileOpener2");
    VLRPluginClasses::registerClass<SafariViewController>("SafariViewController");
    VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
    VLRPluginClasses::registerClass<VLRWKInAppBrowser>("VLRWKInAppBrowser");
    VLRPluginClasses::registerClass<VLRIntentAndNavigationFilter>("VLRIntentAndNavigationFilter");
    VLRPluginClasses::registerClass<VLRWebViewEngine>("VLRWebViewEngine");
    VLRPluginClasses::registerClass<VLRWKWebViewEngine>("VLRWKWebViewEngine");
}

}  // namespace vellora
