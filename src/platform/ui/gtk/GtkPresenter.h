#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

class GtkWindowMirror;
class Window;

// How the application's windows look to the desktop.
struct WindowAppearance {
    // The window title; empty gives "Vellora — " and the device model.
    std::string title;
    // The program name GTK gives the desktop (X11 class, Wayland application id); it
    // takes effect when GTK starts, so it is set before start(). Empty leaves GTK's own.
    std::string applicationId;
    // A PNG or SVG file for the window icon; empty for none.
    std::filesystem::path iconFile;
    // The simulator's controls beside the screen; never for the desktop profile.
    bool showsControls = true;
};

// Mirrors the UI model into real GTK 4 windows: one GTK window per visible model window,
// sized by the screen in points, with a bar of simulator controls beside it. Views are
// drawn from the model on every change; pointer input goes back to the model as touches.
// The model stays the truth: the presenter never changes a view on its own. Main thread only.
class GtkPresenter {
  public:
    static GtkPresenter& shared();
    GtkPresenter(const GtkPresenter&) = delete;
    GtkPresenter& operator=(const GtkPresenter&) = delete;

    // Windows mirrored from now on look so.
    void setWindowAppearance(WindowAppearance appearance);
    const WindowAppearance& windowAppearance() const;

    // Starts GTK (once), installs the application's URL opener and mirrors the
    // application's windows from now on. False, with nothing changed, when there is no
    // display to start GTK on. With the desktop profile the model's screen is first made
    // to fit the display's monitor.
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
    // included, with that many pixels a point (the device's scale factor, say; the zoom
    // the window is shown at does not count); false with the reason when the window is
    // not shown or the file fails.
    bool writeScreenshot(const Window& window, const std::filesystem::path& file,
                         std::string* error = nullptr, double pixelsPerPoint = 1) const;
    // Calls back once the window's GTK window has painted that many more frames; false
    // at once when the window is not shown.
    void afterFrames(const Window& window, int frames, std::function<void(bool painted)> done);
    // The room a window has on the first monitor, in GTK's pixels (which GDK_SCALE
    // enlarges): its size less a title bar and a desktop panel. Empty without a monitor.
    static Size monitorRoom();

  private:
    struct Impl;

    GtkPresenter();
    ~GtkPresenter();

    void fitDesktopScreen();

    std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::platform
