#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewChange.h"

namespace vellora::platform {

class GtkFocusRing;
class GtkInputSurface;
class GtkLayerWidget;
class GtkStatusBarPainter;
class View;
class Window;

// One model window shown as a GTK window: the phone's screen (painted layers of the view
// tree with native widgets embedded between them) and a bar of simulator controls. It
// listens to every view of the window and redraws in a later turn, or on each frame
// while an animation runs. Platform internal; GtkPresenter makes and ends mirrors.
class GtkWindowMirror : public std::enable_shared_from_this<GtkWindowMirror> {
  public:
    using CloseHandler = std::function<void(GtkWindowMirror&)>;

    // Presents the GTK window. The handler hears the user's request to close it.
    static std::shared_ptr<GtkWindowMirror> create(const std::shared_ptr<Window>& window,
                                                   CloseHandler onCloseRequest);
    ~GtkWindowMirror();
    GtkWindowMirror(const GtkWindowMirror&) = delete;
    GtkWindowMirror& operator=(const GtkWindowMirror&) = delete;

    std::shared_ptr<Window> window() const { return window_.lock(); }
    GtkWindow* gtkWindow() const { return GTK_WINDOW(gtkWindow_); }
    // The phone's screen, one GTK pixel per point in its own coordinates; drawn smaller
    // by zoom() where the device does not fit on the monitor.
    GtkWidget* screenWidget() const { return screen_; }
    // How much smaller than a GTK pixel per point the device is shown (1: not at all),
    // as a simulator zooms out a device taller than the monitor.
    double zoom() const { return zoom_; }
    // The widget over the screen that takes the pointer wherever the model does.
    GtkWidget* inputWidget() const;
    // Where the ring around the focused control is drawn, in screen coordinates; none
    // while no control of this window has the keyboard focus.
    std::optional<Rect> focusRing() const;
    // The simulator's controls beside the screen; null when the window has none.
    GtkWidget* controlsWidget() const { return controls_; }
    GtkWidget* pauseButton() const { return pauseButton_; }
    GtkWidget* memoryWarningButton() const { return memoryWarningButton_; }
    GtkWidget* rotateButton() const { return rotateButton_; }
    // The network switch (GtkNetworkControl).
    GtkWidget* networkControl() const { return networkControl_; }
    // The simulated status bar over the screen; null on the desktop.
    GtkStatusBarPainter* statusBar() const { return statusBar_.get(); }
    // Shows or hides the simulated on-screen keyboard.
    GtkWidget* keyboardButton() const { return keyboardButton_; }
    // Pieces of layers painted so far: a redraw shows as a rise.
    std::uint64_t drawCount() const { return drawCount_; }

    // The pointer on the screen, in its coordinates; the key window's touches. Two
    // touches stand for a secondary click (a touchpad's two-finger tap).
    void pointerPressed(Point point, int touches = 1);
    void pointerMoved(Point point);
    void pointerReleased(Point point);

    // Brings size, embedded widgets and drawing in line with the model now.
    void refresh();

  private:
    struct Embedded;

    GtkWindowMirror(const std::shared_ptr<Window>& window, CloseHandler onCloseRequest);

    void build();
    void setIcon(const std::filesystem::path& file);
    void observeTree(View& root);
    void viewChanged(View& view, ViewChange change);
    void scheduleRefresh();
    void resizeScreen();
    double fittingZoom() const;
    void layoutEmbedded();
    void setLayerCount(std::size_t count);
    bool hasAnimations() const;
    void updateTicking();
    void updatePauseLabel();
    Point toWindow(Point screenPoint) const;
    bool isNative(const View& view) const;
    bool modelTakes(Point screenPoint) const;
    void placeFocusRing();
    // Whether the view lies in the topmost presented controller's view (or nothing is
    // presented), so no native screen covers it.
    bool isInFront(const View& view) const;
    // Where GTK's keyboard focus is: in none of the embedded widgets, in one a native
    // screen covers, or in one of the screen in front.
    enum class WidgetFocus { None, Covered, InFront };
    WidgetFocus widgetFocus() const;
    static void onFocusWidgetChanged(GObject* window, GParamSpec*, gpointer self);
    static void measureFrame(GtkWidget* frame, GtkOrientation orientation, int forSize,
                             int* minimum, int* natural, int* minimumBaseline,
                             int* naturalBaseline);
    static void allocateFrame(GtkWidget* frame, int width, int height, int baseline);
    static gboolean onScreenResize(gpointer self);
    static void onRealizeWithIcon(GtkWidget* window, gpointer texture);
    static void releaseIcon(gpointer texture, GClosure* closure);
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    static gboolean onRefresh(gpointer self);
    static gboolean onCloseRequest(GtkWindow* window, gpointer self);
    static gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                                 GdkModifierType state, gpointer self);
    static void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void onDragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer self);
    static void onDragCancel(GtkGesture* gesture, GdkEventSequence* sequence, gpointer self);
    static void onPauseClicked(GtkButton* button, gpointer self);
    static void onMemoryWarningClicked(GtkButton* button, gpointer self);
    static void onRotateClicked(GtkButton* button, gpointer self);
    void addKeyboardControl();
    static void onKeyboardClicked(GtkButton* button, gpointer self);

    std::weak_ptr<Window> window_;
    CloseHandler onCloseRequest_;
    GtkWidget* gtkWindow_ = nullptr;
    GtkWidget* frame_ = nullptr;   // holds the screen at the model's size, whatever it holds
    GtkWidget* screen_ = nullptr;  // a GtkFixed: layers and embedded widgets
    GtkWidget* controls_ = nullptr;
    GtkWidget* pauseButton_ = nullptr;
    GtkWidget* memoryWarningButton_ = nullptr;
    GtkWidget* rotateButton_ = nullptr;
    GtkWidget* networkControl_ = nullptr;
    GtkWidget* keyboardButton_ = nullptr;
    GtkGesture* drag_ = nullptr;
    std::vector<std::unique_ptr<GtkLayerWidget>> layers_;  // back to front
    std::vector<std::unique_ptr<Embedded>> embedded_;
    std::unique_ptr<GtkInputSurface> input_;
    std::unique_ptr<GtkFocusRing> focusRing_;
    std::unique_ptr<GtkStatusBarPainter> statusBar_;
    guint tickId_ = 0;
    guint refreshId_ = 0;
    guint screenResizeId_ = 0;
    Size allocatedScreen_;
    double zoom_ = 1;
    bool touching_ = false;
    Point dragStart_;
    Point lastPoint_;
    std::uint64_t drawCount_ = 0;
};

}  // namespace vellora::platform
