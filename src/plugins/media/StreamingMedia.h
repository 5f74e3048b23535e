#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/ui/Geometry.h"
#include "shell/VLRPlugin.h"

namespace vellora {

namespace platform {
class MediaPlayer;
class PlayerViewController;
class Image;
}  // namespace platform

class BackgroundImageView;
class VLRPluginResult;

// Plays a video or an audio stream, given by URL, in a full-screen player presented over
// the web view, and answers the call once: when playback reaches its end (and the player
// closes itself), when the viewer closes the player, or when playback fails. Audio shows
// a background colour and picture. Main thread only.
//
// Every call is answered exactly once: a call whose playback a later call takes over
// (another play, or stopAudio) is answered OK true at that moment.
class StreamingMedia : public VLRPlugin {
  public:
    ~StreamingMedia() override;

    void playVideo(const VLRInvokedUrlCommand& command);
    void playAudio(const VLRInvokedUrlCommand& command);
    void stopAudio(const VLRInvokedUrlCommand& command);

    void pluginInitialize() override;
    void dispose() override;
    void onReset() override;

    // State, read by tests.
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::shared_ptr<platform::PlayerViewController>& moviePlayer() const {
        return moviePlayer_;
    }
    const std::shared_ptr<platform::MediaPlayer>& movie() const { return movie_; }
    bool shouldAutoClose() const { return shouldAutoClose_; }
    bool controls() const { return controls_; }
    const std::optional<platform::Color>& backgroundColor() const { return backgroundColor_; }
    const std::shared_ptr<BackgroundImageView>& imageView() const { return imageView_; }
    const std::string& mOrientation() const { return mOrientation_; }
    const std::string& videoType() const { return videoType_; }

    // "#" and hexadecimal digits (red in bits 16-23, green 8-15, blue 0-7), or a one-word
    // colour name in any letter case; black otherwise.
    static platform::Color colorFromString(const Json& text);

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void play(const VLRInvokedUrlCommand& command, const std::string& type);
    void parseOptions(const Json& options, const std::string& type);
    void setImage(const Json& source, const Json& scaleType);
    // Whether the source gives a picture (an http one arrives later).
    bool getImage(const std::string& source);
    void startPlayer(const std::string& uri);
    void moviePlayBackDidFinish(const std::optional<std::string>& errorText);
    void closedByViewer();
    void cleanup();
    void appDidEnterBackground();
    void appDidBecomeActive();

    // The URL the player may open, or the failure text: http and https as given, files
    // only inside what the sandbox lets the application read.
    std::optional<std::string> playableURI(const Json& text, std::string& failure) const;
    // The image file a source names, when the sandbox lets the application read it.
    std::optional<std::string> readablePath(const std::string& path) const;
    void showImage(const std::shared_ptr<BackgroundImageView>& view,
                   const std::shared_ptr<const platform::Image>& image);
    void takeCallback(const std::optional<std::string>& callbackId);
    void sendFinal(const VLRPluginResult& result);

    std::optional<std::string> callbackId_;
    std::shared_ptr<platform::PlayerViewController> moviePlayer_;
    bool shouldAutoClose_ = true;
    std::optional<platform::Color> backgroundColor_;
    std::shared_ptr<BackgroundImageView> imageView_;
    std::string mOrientation_ = "default";
    std::string videoType_;
    std::shared_ptr<platform::MediaPlayer> movie_;
    bool controls_ = true;
    std::uint64_t movieObserver_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace vellora
