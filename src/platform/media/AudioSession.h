#pragma once

namespace vellora::platform {

// How the application's sound behaves among the machine's. A phone silences ambient
// sound with its mute switch and in the background; a desktop has neither, so here the
// category is what the application asked for, kept for whoever reads it, and every
// category plays. Main thread only.
class AudioSession {
  public:
    enum class Category { SoloAmbient, Ambient, Playback };

    static AudioSession& sharedInstance();

    Category category() const { return category_; }
    void setCategory(Category category) { category_ = category; }

  private:
    AudioSession() = default;

    Category category_ = Category::SoloAmbient;
};

}  // namespace vellora::platform
