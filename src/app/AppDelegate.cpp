/*
 * Gives the application a MainViewController, then lets the base class finish launching and
 * returns its result.
 */
#include "app/AppDelegate.h"

#include "app/MainViewController.h"

namespace vellora {

bool AppDelegate::didFinishLaunchingWithOptions(const Json& launchOptions) {
    viewController = VLRViewController::create<MainViewController>();
    return VLRAppDelegate::didFinishLaunchingWithOptions(launchOptions);
}

}  // namespace vellora
