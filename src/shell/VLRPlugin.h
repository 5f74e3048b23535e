#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/VLRActionTable.h"

namespace vellora {

namespace platform {
struct Notification;
class View;
}  // namespace platform

class VLRCommandDelegate;
class VLRInvokedUrlCommand;
class VLRPluginResult;
class VLRViewController;
class VLRWebViewEngineProtocol;

extern const char VLRPageDidLoadNotification[];
extern const char VLRPluginHandleOpenURLNotification[];
extern const char VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification[];
extern const char VLRPluginResetNotification[];
// Posted by the view controller after the platform's matching callback.
extern const char VLRViewWillAppearNotification[];
extern const char VLRViewDidAppearNotification[];
extern const char VLRViewWillDisappearNotification[];
extern const char VLRViewDidDisappearNotification[];
extern const char VLRViewWillLayoutSubviewsNotification[];
extern const char VLRViewDidLayoutSubviewsNotification[];
// Carries the new size (a platform::Size) as its payload.
extern const char VLRViewWillTransitionToSizeNotification[];

// Base of every plug-in. A subclass lists its script actions by overriding
// actionTable() and overrides the hooks it needs. Plug-ins live in shared
// pointers: create one, then call initWithWebViewEngine() before anything else.
class VLRPlugin : public std::enable_shared_from_this<VLRPlugin> {
  public:
    VLRPlugin() = default;
    virtual ~VLRPlugin() = default;
    VLRPlugin(const VLRPlugin&) = delete;
    VLRPlugin& operator=(const VLRPlugin&) = delete;

    // Stores the engine and subscribes to the application's notifications; the
    // subscriptions end with the object.
    void initWithWebViewEngine(const std::shared_ptr<VLRWebViewEngineProtocol>& engine);

    // Once, after the registry set the view controller and the command delegate.
    virtual void pluginInitialize() {}
    // When the view controller goes away.
    virtual void dispose();
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    // A main-frame navigation is starting: the page is being replaced.
    virtual void onReset() {}
    virtual void handleOpenURL(const platform::Notification&) {}
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification&) {}

    // Text of the default localisation table of the bundle "<class name>.bundle".
    std::string pluginLocalizedString(std::string_view key) const;
    // Path of the image "<class name>.bundle/<name>" in the application bundle.
    std::optional<std::string> pluginImageResource(std::string_view name) const;

    // Whether the class has an operation for this script action.
    bool hasAction(std::string_view action) const { return actionTable().find(action) != nullptr; }
    // Runs the action's operation; false when the class has none.
    bool performAction(std::string_view action, const VLRInvokedUrlCommand& command);

    bool hasPendingOperation() const { return hasPendingOperation_; }
    void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

    std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine() const {
        return webViewEngine_.lock();
    }
    void setWebViewEngine(std::weak_ptr<VLRWebViewEngineProtocol> engine) {
        webViewEngine_ = std::move(engine);
    }
    std::shared_ptr<VLRViewController> viewController() const { return viewController_.lock(); }
    void setViewController(std::weak_ptr<VLRViewController> viewController) {
        viewController_ = std::move(viewController);
    }
    std::shared_ptr<VLRCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    void setCommandDelegate(std::weak_ptr<VLRCommandDelegate> delegate) {
        commandDelegate_ = std::move(delegate);
    }
    // The engine's web view, or nothing without engine.
    std::shared_ptr<platform::View> webView() const;

    // The name the class was created under (set by the registry).
    const std::string& className() const { return className_; }
    void setClassName(std::string className) { className_ = std::move(className); }

  protected:
    virtual const VLRActionTable& actionTable() const;
    // Sends the result to the command's callback; nothing when the command has no
    // callback id or the delegate is gone.
    void reply(const VLRInvokedUrlCommand& command, const VLRPluginResult& result) const;

  private:
    bool hasPendingOperation_ = false;
    std::weak_ptr<VLRWebViewEngineProtocol> webViewEngine_;
    std::weak_ptr<VLRViewController> viewController_;
    std::weak_ptr<VLRCommandDelegate> commandDelegate_;
    std::string className_;
};

}  // namespace vellora
