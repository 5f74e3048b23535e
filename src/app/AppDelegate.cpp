#include "app/AppDelegate.h"

#include "app/MainViewController.h"
#include "platform/media/MediaPlayer.h"

namespace vellora {

bool AppDelegate::didFinishLaunchingWithOptions(const Json& launchOptions) {
    viewController = VLRViewController::create<MainViewController>();
    const bool launched = VLRAppDelegate::didFinishLaunchingWithOptions(launchOptions);
    // An application with the media player gets the media library ready while it starts,
    // so its first play does not wait for it on the main thread.
    if (viewController && viewController->pluginsMap().count("streamingmedia") > 0) {
        platform::MediaPlayer::prepareInBackground();
    }
    return launched;
}

}  // namespace vellora
