#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace vellora::platform {

class GtkWindowMirror;
class Window;

// Mirrors the UI model into real GTK 4 windows: one GTK window per visible model window,
// sized by the screen in points, with a bar of simulator controls beside it. Views are
// drawn from the model on every change; pointer input goes back to the model as touches.
// The model stays the truth: the presenter never changes a view on its own. Main thread only.
class GtkPresenter {
  public:
    static GtkPresenter& shared();
    GtkPresenter(const GtkPresenter&) = delete;
    GtkPresenter& operator=(const GtkPresenter&) = delete;

    // Starts GTK (once), installs the application's URL opener and mirrors the
    // application's windows from now on. False, with nothing changed, when there is no
    // display to start GTK on.
    bool start();
    // Closes every GTK window and stops following the model.
    void stop();
    bool isRunning() const;

    // Brings the GTK windows in line with the model's visible windows now. The
    // presenter does this by itself in the main-loop turn after a window shows or hides.
    void synchronize();
    std::size_t windowCount() const;
    // The mirror of a model window, or null.
    GtkWindowMirror* mirrorFor(const Window& window) const;

    // Writes a PNG picture of the window's screen as GTK draws it now, embedded widgets
    // included; false with the reason when the window is not shown or the file fails.
    bool writeScreenshot(const Window& window, const std::filesystem::path& file,
                         std::string* error = nullptr) const;

  private:
    struct Impl;

    GtkPresenter();
    ~GtkPresenter();

    std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::platform
