#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRScreenOrientationDelegate.h"

namespace vellora {

class VLRCommandDelegateImpl;
class VLRConfigParser;
class VLRPlugin;

namespace platform {
class XmlParserDelegate;
}

// The application's one screen: owns the bridge, the plug-ins and the web view
// engine, loads the configuration and the start page, covers the page with a
// launch view until it has loaded, and relays application events to the page.
// Create it with create<T>(), which runs the shared initialisation once.
class VLRViewController : public platform::ViewController,
                          public VLRBridgeHost,
                          public VLRScreenOrientationDelegate {
  public:
    // When init() runs, the object is fully constructed and owned by a shared_ptr, so virtual
    // calls reach the overrides of Controller; inside a constructor neither would hold. init() is
    // not virtual and is looked up in Controller, so a derived class that declares its own init()
    // hides this one and has to call it itself.
    template <typename Controller = VLRViewController>
    static std::shared_ptr<Controller> create() {
        auto controller = std::make_shared<Controller>();
        controller->init();
        return controller;
    }

    VLRViewController() = default;
    ~VLRViewController() override;

    // The shared initialisation: bridge, subscriptions, orientations, start-up lines.
    void init();
    bool initialized() const { return initialized_; }

    void viewDidLoad() override;
    // Each posts its VLRView...Notification after the platform's own callback, for
    // plug-ins that follow the screen (status bar, keyboard).
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size) override;
    void loadSettings();
    std::optional<std::string> configFilePath() const;
    // The start page as a file of the www folder: "/", "./" and "" are its index page.
    static std::string startPageInsideWww(const std::string& startPage);
    void parseSettingsWithParser(platform::XmlParserDelegate& delegate);

    std::optional<platform::URL> appUrl();
    std::optional<platform::URL> errorURL();
    std::shared_ptr<platform::View> newVelloraViewWithFrame(const platform::Rect& bounds);
    void createLaunchView();
    void createGapView();
    void showLaunchScreen(bool visible);
    void onWebViewPageDidLoad();
    static bool isUrlEmpty(const std::optional<platform::URL>& url);
    bool checkAndReinitViewUrl();

    static std::vector<int> parseInterfaceOrientations(const Json& orientations);
    bool supportsOrientation(int orientation) const;
    unsigned supportedInterfaceOrientations() const override;
    // The first orientation the information list names: the one the application starts
    // in when the device is held in one it does not take.
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotate() const override { return true; }
    void didReceiveMemoryWarning() override;

    // The status bar plug-in's values, kept with the controller: the platform asks the
    // controller for the status bar's hidden state and style (unset: shown, style 0).
    std::optional<bool> sb_hideStatusBar() const { return sb_hideStatusBar_; }
    // Only stores the value and does not tell the platform to ask again.
    void setSb_hideStatusBar(bool hidden) { sb_hideStatusBar_ = hidden; }
    std::optional<int> sb_statusBarStyle() const { return sb_statusBarStyle_; }
    void setSb_statusBarStyle(int style) { sb_statusBarStyle_ = style; }
    bool prefersStatusBarHidden() const override { return sb_hideStatusBar_.value_or(false); }
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        // The stored int is cast without a check, so setSb_statusBarStyle must be given a value
        // the platform's enum has.
        return static_cast<platform::StatusBarStyle>(sb_statusBarStyle_.value_or(0));
    }

    static std::optional<platform::Color> colorFromColorString(std::string_view colorString);
    static std::optional<std::string> appURLScheme();

    // Registry.
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view pluginName) override;
    void registerPluginWithClassName(const std::shared_ptr<VLRPlugin>& plugin,
                                     const std::string& className);
    void registerPluginWithPluginName(const std::shared_ptr<VLRPlugin>& plugin,
                                      const std::string& pluginName);

    // Application notifications.
    void onAppWillResignActive();
    void onAppDidEnterBackground();
    void onAppWillEnterForeground();
    void onAppDidBecomeActive();
    void onAppWillTerminate();

    // Bridge host.
    std::shared_ptr<VLRCommandDelegate> commandDelegate() override;
    std::shared_ptr<VLRCommandQueue> commandQueue() override { return commandQueue_; }
    std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine() override { return webViewEngine_; }
    std::string wwwFolderName() const override { return wwwFolderName_; }
    // Returned by value: changes made to the result do not reach the controller. Use
    // mutableSettings() to edit the settings themselves.
    Json settings() const override { return settings_; }

    std::shared_ptr<platform::View> webView() const;
    const std::shared_ptr<platform::View>& launchView() const { return launchView_; }
    // A reference to the live map, not a snapshot: later changes show through it, and it must not
    // be used after the controller is gone.
    const std::map<std::string, std::shared_ptr<VLRPlugin>>& pluginObjects() const {
        return pluginObjects_;
    }
    const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    Json& mutableSettings() { return settings_; }

    void setWwwFolderName(std::string folder) { wwwFolderName_ = std::move(folder); }
    const std::string& startPage() const { return startPage_; }
    void setStartPage(std::string page) { startPage_ = std::move(page); }
    void setConfigFile(std::string file) { configFile_ = std::move(file); }
    const std::optional<std::string>& appScheme() const { return appScheme_; }
    void setAppScheme(std::optional<std::string> scheme) { appScheme_ = std::move(scheme); }

  protected:
    std::shared_ptr<platform::View> launchView_;

  private:
    void subscribeToApplicationNotifications();
    void loadStartPage();
    void loadURL(const platform::URL& url);
    void removeTemporaryFiles();
    static void removeContentsOf(const std::filesystem::path& folder);

    // Members are destroyed in reverse order of declaration. Unless the destructor has released
    // them earlier, the timer goes first, then the plug-in objects, the queue, the delegate and
    // last the engine, so keep this order in mind when moving fields.
    std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine_;
    std::shared_ptr<VLRCommandDelegateImpl> commandDelegate_;
    std::shared_ptr<VLRCommandQueue> commandQueue_;
    bool initialized_ = false;
    std::vector<int> supportedOrientations_;
    std::map<std::string, std::shared_ptr<VLRPlugin>> pluginObjects_;
    std::map<std::string, std::string> pluginsMap_;
    std::vector<std::string> startupPluginNames_;
    // Starts as an empty object, not as null, so a reader that comes before the configuration is
    // loaded sees an object without keys.
    Json settings_ = Json::object();
    std::string wwwFolderName_;
    std::string startPage_;
    std::optional<std::string> appScheme_;
    // Unset and empty are different states here: setConfigFile takes a plain string, so even an
    // empty one counts as set, and it cannot clear the field again.
    std::optional<std::string> configFile_;
    // Held by this controller alone, so resetting or replacing the pointer destroys the timer.
    std::unique_ptr<platform::Timer> splashTimer_;
    // Optional so that "never set" can be told from false: sb_hideStatusBar() passes the
    // difference on, while prefersStatusBarHidden() treats both as shown.
    std::optional<bool> sb_hideStatusBar_;
    std::optional<int> sb_statusBarStyle_;
};

}  // namespace vellora
