#include "platform/ui/gtk/GtkWindowMirror.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkFocusRing.h"
#include "platform/ui/gtk/GtkInputSurface.h"
#include "platform/ui/gtk/GtkLayerWidget.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkNetworkControl.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkScrollInput.h"
#include "platform/ui/gtk/GtkStatusBarPainter.h"
#include "platform/ui/gtk/GtkViewPainter.h"
#include "platform/ui/gtk/GtkX11FrameSync.h"

namespace vellora::platform {
namespace {

constexpr char kMirrorKey[] = "vellora-mirror";
// On an embedded widget: whether it takes input of its own (1) or not (2), as its
// provider made it, before the mirror switched its targeting.
constexpr char kTakesInputKey[] = "vellora-takes-input";

// The smallest a resizable desktop window's screen may become.
constexpr int kDesktopMinimumWidth = 320;
constexpr int kDesktopMinimumHeight = 240;

bool isDesktop() {
    return Screen::main().profile().idiom == UserInterfaceIdiom::Desktop;
}

// GTK calls into the model from here; nothing may escape into GTK.
template <typename F>
void guarded(const char* what, F&& f) {
    // A failure is logged and swallowed. Results set inside the callable then keep what they had,
    // so callers start from the value that suits a failure: false for a handled key, false for
    // more animation frames.
    try {
        f();
    } catch (const std::exception& e) {
        Log::format("GtkPresenter: {} failed: {}", what, e.what());
    } catch (...) {
        Log::format("GtkPresenter: {} failed", what);
    }
}

GtkWindowMirror* mirrorOf(gpointer self) {
    return static_cast<GtkWindowMirror*>(self);
}

template <typename F>
void forEachView(View& view, F&& f) {
    // Parents come before their subviews, and siblings in model order. The subview list is walked
    // live, so the callable must not add or remove subviews.
    f(view);
    for (const auto& subview : view.subviews()) {
        forEachView(*subview, f);
    }
}

// Rounds to whole GTK units and turns negatives into 0: 10.5 becomes 11, -3 becomes 0.
int points(double value) {
    return static_cast<int>(std::lround(std::max(0.0, value)));
}

}  // namespace

// A toolkit widget embedded for a view; the pointer clears itself if GTK finalises it.
struct GtkWindowMirror::Embedded {
    std::weak_ptr<View> view;
    // The view's address, compared by isNative without locking the weak pointer and never
    // dereferenced.
    const View* key = nullptr;
    GtkWidget* widget = nullptr;
    // The model's touches never reach an embedded widget, so a long-press recognizer in
    // its view's tree (the long-press suppressor on a web view) is given a toolkit
    // gesture on the widget itself, which takes the press from the widget.
    GtkGesture* longPress = nullptr;
    // Found anew by each syncLongPress; weak, so the gesture does not keep a removed recognizer
    // alive.
    std::weak_ptr<LongPressGestureRecognizer> recognizer;
    // True from a recognised long press until its gesture ends.
    bool pressing = false;

    // A widget its provider made untargetable (a video picture) is painted only: the model
    // takes the pointer over it.
    bool takesInput = true;

    Embedded(const std::shared_ptr<View>& v, GtkWidget* w) : view(v), key(v.get()), widget(w) {
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
        gpointer known = g_object_get_data(G_OBJECT(widget), kTakesInputKey);
        if (known == nullptr) {
            known = GINT_TO_POINTER(gtk_widget_get_can_target(widget) ? 1 : 2);
            g_object_set_data(G_OBJECT(widget), kTakesInputKey, known);
        }
        takesInput = GPOINTER_TO_INT(known) == 1;
    }
    ~Embedded() {
        if (widget) {
            if (longPress) {
                g_signal_handlers_disconnect_by_data(longPress, this);
                gtk_widget_remove_controller(widget, GTK_EVENT_CONTROLLER(longPress));
            }
            g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
        }
    }

    void syncLongPress() {
        const auto v = view.lock();
        std::shared_ptr<LongPressGestureRecognizer> found;
        if (v) {
            // The first long-press recognizer in tree order wins: one on the view itself comes
            // before one on a subview.
            forEachView(*v, [&found](View& each) {
                for (const auto& r : each.gestureRecognizers()) {
                    if (!found) {
                        found = std::dynamic_pointer_cast<LongPressGestureRecognizer>(r);
                    }
                }
            });
        }
        recognizer = found;
        if (!found || !widget) {
            return;
        }
        // The gesture is made once and kept for later calls; the delay below is set again each
        // time, so a changed duration takes effect at the next layout.
        if (!longPress) {
            longPress = gtk_gesture_long_press_new();
            // In the capture phase the gesture sees the press before the widget's own children and
            // handlers do.
            gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(longPress),
                                                       GTK_PHASE_CAPTURE);
            g_signal_connect(longPress, "pressed", G_CALLBACK(onPressed), this);
            g_signal_connect(longPress, "end", G_CALLBACK(onEnd), this);
            gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(longPress));
        }
        // The 500 is a starting value that g_object_get replaces with the user's setting.
        int pressMilliseconds = 500;
        g_object_get(gtk_widget_get_settings(widget), "gtk-long-press-time", &pressMilliseconds,
                     nullptr);
        if (pressMilliseconds > 0) {
            // GTK takes the delay as a multiple of its own setting: a minimum of 0.8 s against 500
            // ms gives 1.6. The floor of 0.01 keeps a duration of zero from making the factor
            // zero.
            gtk_gesture_long_press_set_delay_factor(
                GTK_GESTURE_LONG_PRESS(longPress),
                std::max(0.01, found->minimumPressDuration() * 1000.0 / pressMilliseconds));
        }
    }

    static void onPressed(GtkGestureLongPress* gesture, double, double, gpointer data) {
        auto* self = static_cast<Embedded*>(data);
        // Claimed: the widget's own handling of the press (menus, selection) stops here.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        self->pressing = true;
        if (const auto r = self->recognizer.lock()) {
            guarded("a long press", [&r] { r->nativePressBegan(); });
        }
    }
    static void onEnd(GtkGesture*, GdkEventSequence*, gpointer data) {
        auto* self = static_cast<Embedded*>(data);
        // The end signal also comes for presses too short to be recognised; the recognizer must
        // not hear of an end without a beginning.
        if (!self->pressing) {
            return;
        }
        self->pressing = false;
        if (const auto r = self->recognizer.lock()) {
            guarded("a long press", [&r] { r->nativePressEnded(); });
        }
    }
    Embedded(const Embedded&) = delete;
    Embedded& operator=(const Embedded&) = delete;
};

std::shared_ptr<GtkWindowMirror> GtkWindowMirror::create(const std::shared_ptr<Window>& window,
                                                         CloseHandler onCloseRequest) {
    // Built in two steps because build calls weak_from_this, which works only once a shared_ptr
    // owns the mirror, so not yet in the constructor.
    std::shared_ptr<GtkWindowMirror> mirror(new GtkWindowMirror(window, std::move(onCloseRequest)));
    mirror->build();
    return mirror;
}

GtkWindowMirror::GtkWindowMirror(const std::shared_ptr<Window>& window, CloseHandler onCloseRequest)
    : window_(window), onCloseRequest_(std::move(onCloseRequest)) {
}

GtkWindowMirror::~GtkWindowMirror() {
    statusBar_.reset();
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    if (const auto window = window_.lock()) {
        forEachView(*window, [](View& v) { v.setChangeObserver({}); });
    }
    if (refreshId_ != 0) {
        g_source_remove(refreshId_);
    }
    if (screenResizeId_ != 0) {
        g_source_remove(screenResizeId_);
    }
    g_object_set_data(G_OBJECT(frame_), kMirrorKey, nullptr);
    if (tickId_ != 0) {
        gtk_widget_remove_tick_callback(screen_, tickId_);
    }
    // Widgets belong to their views: take them out before the window goes.
    for (const auto& entry : embedded_) {
        if (entry->widget && gtk_widget_get_parent(entry->widget) == screen_) {
            gtk_fixed_remove(GTK_FIXED(screen_), entry->widget);
        }
    }
    embedded_.clear();
    // Someone may still hold a widget of ours (a paintable): it must not call back here.
    layers_.clear();
    g_signal_handlers_disconnect_by_data(gtkWindow_, this);
    g_signal_handlers_disconnect_by_data(drag_, this);
    input_.reset();
    focusRing_.reset();
    if (pauseButton_ != nullptr) {
        g_signal_handlers_disconnect_by_data(pauseButton_, this);
        g_signal_handlers_disconnect_by_data(memoryWarningButton_, this);
        g_signal_handlers_disconnect_by_data(rotateButton_, this);
        g_signal_handlers_disconnect_by_data(keyboardButton_, this);
    }
    gtk_window_destroy(GTK_WINDOW(gtkWindow_));
}

void GtkWindowMirror::build() {
    const WindowAppearance& appearance = GtkPresenter::shared().windowAppearance();
    const bool desktop = isDesktop();
    gtkWindow_ = gtk_window_new();
    spareX11FrameSyncWithoutCompositor(gtkWindow_);
    const std::string title =
        appearance.title.empty() ? "Vellora — " + Screen::main().profile().model : appearance.title;
    gtk_window_set_title(GTK_WINDOW(gtkWindow_), title.c_str());
    setIcon(appearance.iconFile);
    // A phone's or tablet's screen has one size; a desktop application's window is the
    // user's to size.
    gtk_window_set_resizable(GTK_WINDOW(gtkWindow_), desktop ? TRUE : FALSE);
    g_signal_connect(gtkWindow_, "close-request", G_CALLBACK(onCloseRequest), this);
    g_signal_connect(gtkWindow_, "notify::focus-widget", G_CALLBACK(onFocusWidgetChanged), this);
    // Before the focused web view: a native screen over the page gets its keys first;
    // keys it does not use go on to the page.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
    gtk_widget_add_controller(gtkWindow_, keys);

    screen_ = gtk_fixed_new();
    gtk_widget_set_overflow(screen_, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_halign(screen_, GTK_ALIGN_START);
    gtk_widget_set_valign(screen_, GTK_ALIGN_START);
    // The model's input: wherever the model takes the pointer, this widget is GTK's target,
    // so a press on a native screen never reaches an embedded web view below it.
    input_ = std::make_unique<GtkInputSurface>([this](Point point) { return modelTakes(point); });
    gtk_fixed_put(GTK_FIXED(screen_), input_->widget(), 0, 0);
    focusRing_ = std::make_unique<GtkFocusRing>(screen_);
    drag_ = gtk_gesture_drag_new();
    // Any button: the secondary one (a touchpad's two-finger tap) is a two-finger touch.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag_), 0);
    g_signal_connect(drag_, "drag-begin", G_CALLBACK(onDragBegin), this);
    g_signal_connect(drag_, "drag-update", G_CALLBACK(onDragUpdate), this);
    g_signal_connect(drag_, "drag-end", G_CALLBACK(onDragEnd), this);
    g_signal_connect(drag_, "cancel", G_CALLBACK(onDragCancel), this);
    gtk_widget_add_controller(input_->widget(), GTK_EVENT_CONTROLLER(drag_));
    GtkScrollInput::attach(input_->widget(), window_);
    if (!desktop) {
        statusBar_ = std::make_unique<GtkStatusBarPainter>(screen_);
    }

    // The screen keeps the model's size: a page taller than the screen must not make
    // the window grow with it.
    frame_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_overflow(frame_, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_layout_manager(frame_,
                                  gtk_custom_layout_new(nullptr, measureFrame, allocateFrame));
    g_object_set_data(G_OBJECT(frame_), kMirrorKey, this);
    gtk_box_append(GTK_BOX(frame_), screen_);
    if (desktop) {
        gtk_widget_set_hexpand(frame_, TRUE);
        gtk_widget_set_vexpand(frame_, TRUE);
    }

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(row), frame_);
    if (appearance.showsControls && !desktop) {
        controls_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_widget_set_margin_start(controls_, 6);
        gtk_widget_set_margin_end(controls_, 6);
        gtk_widget_set_margin_top(controls_, 6);
        pauseButton_ = gtk_button_new_with_label("Pause");
        memoryWarningButton_ = gtk_button_new_with_label("Memory warning");
        rotateButton_ = gtk_button_new_with_label("Rotate");
        g_signal_connect(pauseButton_, "clicked", G_CALLBACK(onPauseClicked), this);
        g_signal_connect(memoryWarningButton_, "clicked", G_CALLBACK(onMemoryWarningClicked), this);
        g_signal_connect(rotateButton_, "clicked", G_CALLBACK(onRotateClicked), this);
        gtk_box_append(GTK_BOX(controls_), pauseButton_);
        gtk_box_append(GTK_BOX(controls_), memoryWarningButton_);
        gtk_box_append(GTK_BOX(controls_), rotateButton_);
        networkControl_ = GtkNetworkControl::create();
        gtk_box_append(GTK_BOX(controls_), networkControl_);
        addKeyboardControl();
        gtk_box_append(GTK_BOX(row), controls_);
    }
    gtk_window_set_child(GTK_WINDOW(gtkWindow_), row);

    // The pause button names what it will do, so it follows the application's state.
    std::weak_ptr<GtkWindowMirror> weak = weak_from_this();
    NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(weak), "", &Application::shared(), [weak](const Notification&) {
            if (const auto mirror = weak.lock()) {
                mirror->updatePauseLabel();
            }
        });
    updatePauseLabel();

    if (const auto window = window_.lock()) {
        observeTree(*window);
    }
    setLayerCount(1);
    refresh();
    gtk_window_present(GTK_WINDOW(gtkWindow_));
}

void GtkWindowMirror::observeTree(View& root) {
    std::weak_ptr<GtkWindowMirror> weak = weak_from_this();
    forEachView(root, [&weak](View& view) {
        // Replaces whatever observer the view had, so calling this again on a tree already
        // observed does no harm. The weak capture lets a view outlive the mirror and still report
        // changes.
        view.setChangeObserver([weak](View& v, ViewChange change) {
            if (const auto mirror = weak.lock()) {
                mirror->viewChanged(v, change);
            }
        });
    });
}

void GtkWindowMirror::viewChanged(View& view, ViewChange change) {
    const auto window = window_.lock();
    // A view that has left this window may still name us as its observer.
    if (!window || view.window() != window) {
        return;
    }
    switch (change) {
        case ViewChange::UserInteractionEnabled:
        case ViewChange::FocusedControl:
            // Nothing to draw on the layers, but an embedded widget may take the pointer
            // or give it up, and the focus ring may move.
            scheduleRefresh();
            return;
        case ViewChange::Tag:
        case ViewChange::GestureRecognizers:
        case ViewChange::AutoresizingMask:
        case ViewChange::AutoresizesSubviews:
        case ViewChange::KeyWindow:
            return;
        case ViewChange::Subviews:
            observeTree(view);
            break;
        case ViewChange::Animations:
            updateTicking();
            break;
        default:
            break;
    }
    for (const auto& layer : layers_) {
        layer->viewChanged(view);
    }
    scheduleRefresh();
}

void GtkWindowMirror::scheduleRefresh() {
    // Merges changes: ten views altered in one turn of the main loop lead to one refresh. The
    // priority puts it ahead of GTK's own resizing and redrawing, so the next frame shows the new
    // state.
    if (refreshId_ == 0) {
        refreshId_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, onRefresh, this, nullptr);
    }
}

gboolean GtkWindowMirror::onRefresh(gpointer self) {
    auto* mirror = mirrorOf(self);
    // Cleared before the work, so a change made during the refresh can schedule another. The
    // source ends on return, and the destructor must not remove it a second time.
    mirror->refreshId_ = 0;
    guarded("refresh", [mirror] { mirror->refresh(); });
    return G_SOURCE_REMOVE;
}

void GtkWindowMirror::refresh() {
    resizeScreen();
    layoutEmbedded();
    placeFocusRing();
    for (const auto& layer : layers_) {
        layer->queueDraw();
    }
    if (statusBar_) {
        statusBar_->update();
    }
}

double GtkWindowMirror::fittingZoom() const {
    if (isDesktop()) {
        return 1;  // the desktop's screen fits itself to the monitor
    }
    const Size room = GtkPresenter::monitorRoom();
    const Size size = Screen::main().bounds().size;
    if (!(room.width > 0) || !(room.height > 0) || !(size.width > 0) || !(size.height > 0)) {
        return 1;
    }
    int controls = 0;
    if (controls_ != nullptr) {
        gtk_widget_measure(controls_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &controls, nullptr,
                           nullptr);
        controls += gtk_widget_get_margin_start(controls_) + gtk_widget_get_margin_end(controls_);
    }
    // Never larger than one pixel a point, nor so small that nothing can be read.
    constexpr double kSmallest = 0.25;
    const double zoom =
        std::min({1.0, (room.width - controls) / size.width, room.height / size.height});
    return std::max(kSmallest, zoom);
}

void GtkWindowMirror::resizeScreen() {
    const Size size = Screen::main().bounds().size;
    const int width = points(size.width);
    const int height = points(size.height);
    const double zoom = fittingZoom();
    if (zoom != zoom_) {
        zoom_ = zoom;
        gtk_widget_queue_resize(frame_);
    }
    gtk_widget_set_size_request(screen_, width, height);
    input_->setScreenSize(width, height);
    for (const auto& layer : layers_) {
        layer->setScreenSize(width, height);
    }
}

bool GtkWindowMirror::isNative(const View& view) const {
    // An entry whose widget GTK has finalised no longer counts, so its view is painted like an
    // ordinary one.
    return std::any_of(embedded_.begin(), embedded_.end(),
                       [&view](const auto& e) { return e->key == &view && e->widget; });
}

GtkWidget* GtkWindowMirror::inputWidget() const {
    return input_ ? input_->widget() : nullptr;
}

bool GtkWindowMirror::modelTakes(Point screenPoint) const {
    const auto window = window_.lock();
    if (!window || window->isHidden()) {
        return true;
    }
    // The phone's hit test: the topmost view that is shown and takes touches.
    const auto hit = window->hitTest(toWindow(screenPoint));
    if (!hit) {
        return true;
    }
    const auto found = std::find_if(embedded_.begin(), embedded_.end(), [&hit](const auto& e) {
        return e->key == hit.get() && e->widget && e->takesInput;
    });
    if (found == embedded_.end()) {
        return true;
    }
    // GTK picks the topmost widget below that takes the point: it must be this one. A
    // widget not yet moved, sized or made targetable where the model now has it would let
    // the point fall through to another one, the page below a native screen.
    graphene_point_t at;
    graphene_point_init(&at, static_cast<float>(screenPoint.x), static_cast<float>(screenPoint.y));
    for (GtkWidget* child = gtk_widget_get_last_child(screen_); child != nullptr;
         child = gtk_widget_get_prev_sibling(child)) {
        graphene_rect_t bounds;
        if (child == input_->widget() || !gtk_widget_get_can_target(child) ||
            !gtk_widget_get_mapped(child) || !gtk_widget_compute_bounds(child, screen_, &bounds) ||
            !graphene_rect_contains_point(&bounds, &at)) {
            continue;
        }
        return child != (*found)->widget;
    }
    return true;
}

void GtkWindowMirror::placeFocusRing() {
    const auto window = window_.lock();
    std::optional<Rect> at;
    if (window && !window->isHidden() && window->isKeyWindow()) {
        if (const auto control = window->focusedControl()) {
            const Rect inWindow = control->convertRectToView(control->bounds(), nullptr);
            at = inWindow.offsetBy(window->frame().minX(), window->frame().minY());
        }
    }
    focusRing_->place(at, Screen::main().bounds().size);
}

std::optional<Rect> GtkWindowMirror::focusRing() const {
    return focusRing_ ? focusRing_->placed() : std::nullopt;
}

bool GtkWindowMirror::isInFront(const View& view) const {
    const auto window = window_.lock();
    if (!window) {
        return false;
    }
    // What a controller presents covers everything below it.
    auto top = window->rootViewController();
    if (!top || !top->presentedViewController()) {
        return true;
    }
    while (top->presentedViewController()) {
        top = top->presentedViewController();
    }
    return top->isViewLoaded() && view.isDescendantOfView(top->view().get());
}

void GtkWindowMirror::layoutEmbedded() {
    struct Placement {
        std::shared_ptr<View> view;
        GtkWidget* widget;
        Rect rect;  // screen coordinates
        double alpha;
        bool shown;
        bool interactive;  // the model's hit test may find it
    };
    std::vector<Placement> placements;
    const auto window = window_.lock();
    const double now = AnimationClock::now();
    if (window) {
        // Same order and same rule for "shown" as the painter, so the layers split where
        // the widgets lie.
        auto walk = [&](auto&& self, View& view, Point parentOrigin, double alpha, bool shown,
                        bool interactive) -> void {
            const Rect frame = GtkViewPainter::presentedFrame(view, now);
            const Rect rect = frame.offsetBy(parentOrigin.x, parentOrigin.y);
            shown = shown && !view.isHidden();
            alpha *= GtkViewPainter::presentedAlpha(view, now);
            interactive = interactive && view.isUserInteractionEnabled() && view.alpha() > 0.01;
            GtkWidget* widget = nullptr;
            guarded("a native widget provider",
                    [&widget, &view] { widget = GtkNativeWidgets::widgetFor(view); });
            if (widget) {
                placements.push_back(
                    Placement{view.shared_from_this(), widget, rect, alpha, shown, interactive});
            }
            const Point origin{rect.minX() - view.bounds().origin.x,
                               rect.minY() - view.bounds().origin.y};
            for (const auto& subview : view.subviews()) {
                self(self, *subview, origin, alpha, shown, interactive);
            }
        };
        walk(walk, *window, Point{}, 1.0, true, true);
    }

    // Forget widgets whose views left, and take them out of the screen.
    std::erase_if(embedded_, [&](const std::unique_ptr<Embedded>& entry) {
        const auto view = entry->view.lock();
        const bool kept =
            entry->widget && view &&
            std::any_of(placements.begin(), placements.end(), [&](const Placement& p) {
                return p.view == view && p.widget == entry->widget;
            });
        if (!kept && entry->widget && gtk_widget_get_parent(entry->widget) == screen_) {
            gtk_fixed_remove(GTK_FIXED(screen_), entry->widget);
        }
        return !kept;
    });

    std::vector<GtkWidget*> shownWidgets;
    std::vector<GtkWidget*> hiddenWidgets;
    for (const auto& p : placements) {
        if (!isNative(*p.view)) {
            if (GtkWidget* parent = gtk_widget_get_parent(p.widget); parent && parent != screen_) {
                gtk_widget_unparent(p.widget);
            }
            embedded_.push_back(std::make_unique<Embedded>(p.view, p.widget));
        }
        if (gtk_widget_get_parent(p.widget) != screen_) {
            gtk_fixed_put(GTK_FIXED(screen_), p.widget, p.rect.minX(), p.rect.minY());
        }
        // A move lays the whole window out again, even to where the widget already is,
        // and the window's layout asks the X server where its monitor is: only real moves.
        double x = 0;
        double y = 0;
        gtk_fixed_get_child_position(GTK_FIXED(screen_), p.widget, &x, &y);
        if (x != p.rect.minX() || y != p.rect.minY()) {
            gtk_fixed_move(GTK_FIXED(screen_), p.widget, p.rect.minX(), p.rect.minY());
        }
        gtk_widget_set_size_request(p.widget, points(p.rect.width()), points(p.rect.height()));
        // A hidden view's widget keeps its place and size, drawn fully transparent and
        // out of the pointer's way: a web view hidden until its first page has loaded
        // must give that page its real size from the start.
        gtk_widget_set_visible(p.widget, TRUE);
        gtk_widget_set_opacity(p.widget, p.shown ? p.alpha : 0.0);
        (p.shown ? shownWidgets : hiddenWidgets).push_back(p.widget);
    }
    // A widget takes the pointer only where the input surface lets it through, and only
    // the widget the model's hit test would find: not one hidden, painted only, or in a
    // tree that takes no touches.
    for (const auto& p : placements) {
        const auto entry = std::find_if(embedded_.begin(), embedded_.end(),
                                        [&p](const auto& e) { return e->widget == p.widget; });
        const bool takes =
            p.shown && p.interactive && entry != embedded_.end() && (*entry)->takesInput;
        gtk_widget_set_can_target(p.widget, takes ? TRUE : FALSE);
    }
    for (const auto& entry : embedded_) {
        entry->syncLongPress();
    }

    setLayerCount(shownWidgets.size() + 1);
    // Back to front: layer 0, widget 1, layer 1, widget 2, ... then the hidden widgets.
    std::vector<GtkWidget*> order;
    order.push_back(layers_[0]->widget());
    for (std::size_t i = 0; i < shownWidgets.size(); ++i) {
        order.push_back(shownWidgets[i]);
        order.push_back(layers_[i + 1]->widget());
    }
    order.insert(order.end(), hiddenWidgets.begin(), hiddenWidgets.end());
    order.push_back(focusRing_->widget());
    order.push_back(input_->widget());
    GtkWidget* previous = nullptr;
    for (GtkWidget* child : order) {
        if (gtk_widget_get_prev_sibling(child) != previous) {
            gtk_widget_insert_after(child, screen_, previous);
        }
        previous = child;
    }
}

void GtkWindowMirror::setLayerCount(std::size_t count) {
    layers_.resize(std::min(layers_.size(), count));
    const Size size = Screen::main().bounds().size;
    while (layers_.size() < count) {
        GtkLayerWidget::Source source;
        source.root = [this]() -> std::shared_ptr<View> { return window_.lock(); };
        source.isNative = [this](const View& view) { return isNative(view); };
        source.animating = [this] { return hasAnimations(); };
        source.painted = [this](const GtkViewPainter::Piece&) { ++drawCount_; };
        auto layer = std::make_unique<GtkLayerWidget>(layers_.size(), std::move(source));
        layer->setScreenSize(points(size.width), points(size.height));
        gtk_fixed_put(GTK_FIXED(screen_), layer->widget(), 0, 0);
        layers_.push_back(std::move(layer));
    }
}

void GtkWindowMirror::setIcon(const std::filesystem::path& file) {
    std::error_code missing;
    // The error_code form reports an unreadable path as "not a regular file" instead of throwing;
    // the window then goes without an icon.
    if (file.empty() || !std::filesystem::is_regular_file(file, missing)) {
        return;
    }
    GError* error = nullptr;
    // The reference returned here passes to the signal connection, and releaseIcon drops it when
    // that connection goes.
    GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
    if (texture == nullptr) {
        Log::format("GtkPresenter: the icon {} cannot be read: {}", file.string(),
                    error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    // GTK 4 only takes icon names from the theme; the picture itself goes to the window's
    // surface once it exists (the X11 window's icon property).
    g_signal_connect_data(gtkWindow_, "realize", G_CALLBACK(onRealizeWithIcon), texture,
                          releaseIcon, G_CONNECT_AFTER);
}

void GtkWindowMirror::onRealizeWithIcon(GtkWidget* window, gpointer texture) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface != nullptr && GDK_IS_TOPLEVEL(surface)) {
        // A single list node on the stack (data, next, previous) describes one icon and leaves
        // nothing to free.
        GList icons = {texture, nullptr, nullptr};
        gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), &icons);
    }
}

void GtkWindowMirror::releaseIcon(gpointer texture, GClosure*) {
    g_object_unref(texture);
}

void GtkWindowMirror::measureFrame(GtkWidget* frame, GtkOrientation orientation, int, int* minimum,
                                   int* natural, int* minimumBaseline, int* naturalBaseline) {
    const Size size = Screen::main().bounds().size;
    const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
    const auto* mirror =
        static_cast<const GtkWindowMirror*>(g_object_get_data(G_OBJECT(frame), kMirrorKey));
    const double zoom = mirror != nullptr ? mirror->zoom_ : 1;
    const int wanted = points((horizontal ? size.width : size.height) * zoom);
    *natural = wanted;
    *minimum = isDesktop()
                   ? std::min(wanted, horizontal ? kDesktopMinimumWidth : kDesktopMinimumHeight)
                   : wanted;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
    // Children are measured before they are allocated, as GTK requires.
    for (GtkWidget* child = gtk_widget_get_first_child(frame); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        int childMinimum = 0;
        gtk_widget_measure(child, orientation, -1, &childMinimum, nullptr, nullptr, nullptr);
    }
}

void GtkWindowMirror::allocateFrame(GtkWidget* frame, int width, int height, int) {
    auto* mirror = static_cast<GtkWindowMirror*>(g_object_get_data(G_OBJECT(frame), kMirrorKey));
    const double zoom = mirror != nullptr ? mirror->zoom_ : 1;
    // Zoomed, the whole device is drawn smaller: the screen keeps its size in points, so
    // the model, its hit tests and the embedded widgets never see the zoom; GTK maps the
    // pointer back through the transform.
    const bool zoomed = zoom != 1;
    for (GtkWidget* child = gtk_widget_get_first_child(frame); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        int minimumWidth = 0;
        int minimumHeight = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimumWidth, nullptr, nullptr,
                           nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minimumHeight, nullptr, nullptr,
                           nullptr);
        if (zoomed) {
            gtk_widget_allocate(
                child, minimumWidth, minimumHeight, -1,
                gsk_transform_scale(nullptr, static_cast<float>(zoom), static_cast<float>(zoom)));
        } else {
            gtk_widget_allocate(child, std::max(width, minimumWidth),
                                std::max(height, minimumHeight), -1, nullptr);
        }
    }
    if (zoomed) {
        return;
    }
    if (mirror == nullptr || !isDesktop()) {
        return;
    }
    // The user resized the desktop window: the model's screen follows in a later turn,
    // never in the middle of GTK's layout.
    mirror->allocatedScreen_ = Size{static_cast<double>(width), static_cast<double>(height)};
    if (mirror->allocatedScreen_ != Screen::main().bounds().size && mirror->screenResizeId_ == 0) {
        mirror->screenResizeId_ = g_idle_add(onScreenResize, mirror);
    }
}

gboolean GtkWindowMirror::onScreenResize(gpointer self) {
    auto* mirror = mirrorOf(self);
    mirror->screenResizeId_ = 0;
    guarded("resizing the screen", [mirror] {
        // The refresh follows only when the application reports that it took the new size.
        if (Application::shared().simulateScreenResize(mirror->allocatedScreen_)) {
            mirror->refresh();
        }
    });
    return G_SOURCE_REMOVE;
}

bool GtkWindowMirror::hasAnimations() const {
    const auto window = window_.lock();
    if (!window) {
        return false;
    }
    bool any = false;
    forEachView(*window, [&any](View& view) {
        const auto* scroll = dynamic_cast<const ScrollView*>(&view);
        // A scroll view's offset animation is kept apart from the view's list of animations, so it
        // is asked for separately.
        any = any || !view.activeAnimations().empty() || (scroll && scroll->offsetAnimation());
    });
    return any;
}

void GtkWindowMirror::updateTicking() {
    // Does nothing while a tick is already running, so repeated animation changes do not add
    // further callbacks.
    if (tickId_ == 0 && hasAnimations()) {
        tickId_ = gtk_widget_add_tick_callback(screen_, onTick, this, nullptr);
    }
}

gboolean GtkWindowMirror::onTick(GtkWidget*, GdkFrameClock*, gpointer self) {
    auto* mirror = mirrorOf(self);
    // Stays false if the refresh throws, so a failing animation stops the tick instead of failing
    // again on each frame.
    bool more = false;
    guarded("an animation frame", [&] {
        mirror->refresh();
        more = mirror->hasAnimations();
    });
    if (!more) {
        // Returning G_SOURCE_REMOVE ends the callback; the zero lets updateTicking start a new one
        // and keeps the destructor from removing a dead one.
        mirror->tickId_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void GtkWindowMirror::updatePauseLabel() {
    if (pauseButton_ == nullptr) {
        return;
    }
    const bool paused = Application::shared().state() == ApplicationState::Background;
    gtk_button_set_label(GTK_BUTTON(pauseButton_), paused ? "Resume" : "Pause");
}

Point GtkWindowMirror::toWindow(Point screenPoint) const {
    const auto window = window_.lock();
    if (!window) {
        return screenPoint;
    }
    // With a window at (0, 20), screen point (100, 120) becomes (100, 100).
    return Point{screenPoint.x - window->frame().minX(), screenPoint.y - window->frame().minY()};
}

void GtkWindowMirror::pointerPressed(Point point, int touches) {
    const auto window = window_.lock();
    if (!window) {
        return;
    }
    // The application sends touches to the key window: the one under the pointer becomes it.
    if (!window->isKeyWindow()) {
        window->makeKeyWindow();
    }
    touching_ = true;
    lastPoint_ = point;
    // From a web view of the screen in front back to the screen's controls: the keys
    // follow the pointer. (A covered page keeps its focus for when the screen has gone.)
    if (widgetFocus() == WidgetFocus::InFront) {
        gtk_widget_grab_focus(input_->widget());
    }
    Application::shared().simulateTouchDown(toWindow(point), touches);
}

void GtkWindowMirror::pointerMoved(Point point) {
    if (touching_) {
        lastPoint_ = point;
        Application::shared().simulateTouchMove(toWindow(point));
    }
}

void GtkWindowMirror::pointerReleased(Point point) {
    if (touching_) {
        // Closing the touch first makes a second release do nothing, so a cancel and an end for
        // the same drag lift the finger once.
        touching_ = false;
        Application::shared().simulateTouchUp(toWindow(point));
    }
}

void GtkWindowMirror::onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer self) {
    auto* mirror = mirrorOf(self);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != GDK_BUTTON_PRIMARY && button != GDK_BUTTON_SECONDARY) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    mirror->dragStart_ = Point{x, y};
    const int touches = button == GDK_BUTTON_SECONDARY ? 2 : 1;
    guarded("a touch", [&] { mirror->pointerPressed(Point{x, y}, touches); });
}

void GtkWindowMirror::onDragUpdate(GtkGestureDrag*, double dx, double dy, gpointer self) {
    auto* mirror = mirrorOf(self);
    const Point p{mirror->dragStart_.x + dx, mirror->dragStart_.y + dy};
    guarded("a touch", [&] { mirror->pointerMoved(p); });
}

void GtkWindowMirror::onDragEnd(GtkGestureDrag*, double dx, double dy, gpointer self) {
    auto* mirror = mirrorOf(self);
    const Point p{mirror->dragStart_.x + dx, mirror->dragStart_.y + dy};
    guarded("a touch", [&] { mirror->pointerReleased(p); });
}

void GtkWindowMirror::onDragCancel(GtkGesture*, GdkEventSequence*, gpointer self) {
    // GTK took the pointer away (a grab, the window closing): the finger lifts where it was,
    // so the model holds no touch that never ends.
    auto* mirror = mirrorOf(self);
    guarded("a touch", [mirror] { mirror->pointerReleased(mirror->lastPoint_); });
}

GtkWindowMirror::WidgetFocus GtkWindowMirror::widgetFocus() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(gtkWindow_));
    if (focus == nullptr) {
        return WidgetFocus::None;
    }
    for (const auto& entry : embedded_) {
        if (entry->widget &&
            (focus == entry->widget || gtk_widget_is_ancestor(focus, entry->widget))) {
            const auto view = entry->view.lock();
            if (!view) {
                return WidgetFocus::None;
            }
            return isInFront(*view) ? WidgetFocus::InFront : WidgetFocus::Covered;
        }
    }
    return WidgetFocus::None;
}

void GtkWindowMirror::onFocusWidgetChanged(GObject*, GParamSpec*, gpointer self) {
    auto* mirror = mirrorOf(self);
    guarded("the keyboard focus", [mirror] {
        // A web view of the screen in front took the keys: no control keeps the ring.
        const auto window = mirror->window_.lock();
        if (window && mirror->widgetFocus() == WidgetFocus::InFront) {
            window->setFocusedControl(nullptr);
        }
    });
}

gboolean GtkWindowMirror::onKeyPressed(GtkEventControllerKey*, guint keyval, guint,
                                       GdkModifierType state, gpointer self) {
    auto* mirror = mirrorOf(self);
    WidgetFocus focus = WidgetFocus::None;
    guarded("a key press", [&] { focus = mirror->widgetFocus(); });
    const bool behind = focus == WidgetFocus::Covered;
    if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0) {
        // A web view a native screen covers keeps its focus but gets no keys.
        return behind ? TRUE : FALSE;
    }
    std::optional<Key> key;
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            key = Key::Left;
            break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            key = Key::Right;
            break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            key = Key::Up;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            key = Key::Down;
            break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            key = Key::PageUp;
            break;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            key = Key::PageDown;
            break;
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            key = Key::Plus;
            break;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            key = Key::Minus;
            break;
        case GDK_KEY_Escape:
            key = Key::Escape;
            break;
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            key = Key::Space;
            break;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            key = Key::Return;
            break;
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            key = (state & GDK_SHIFT_MASK) != 0 ? Key::BackTab : Key::Tab;
            break;
        case GDK_KEY_ISO_Left_Tab:
            key = Key::BackTab;
            break;
        default:
            break;
    }
    bool handled = false;
    guarded("a key press", [&] {
        const auto window = mirror->window_.lock();
        if (!key || (window && !window->isKeyWindow())) {
            return;
        }
        // A web view in front (the in-app browser's page) moves its own focus and types
        // its own spaces; the screen's controls get them once the user is back on them.
        if (focus == WidgetFocus::InFront && (*key == Key::Tab || *key == Key::BackTab ||
                                              *key == Key::Space || *key == Key::Return)) {
            return;
        }
        handled = Application::shared().simulateKeyPress(*key);
    });
    return handled || behind ? TRUE : FALSE;
}

gboolean GtkWindowMirror::onCloseRequest(GtkWindow*, gpointer self) {
    auto* mirror = mirrorOf(self);
    guarded("closing a window", [mirror] {
        // The handler is optional; without one a close request has no effect.
        if (mirror->onCloseRequest_) {
            mirror->onCloseRequest_(*mirror);
        }
    });
    // The model decides whether the window goes.
    return TRUE;
}

void GtkWindowMirror::onPauseClicked(GtkButton*, gpointer self) {
    guarded("pause or resume", [self] {
        auto& app = Application::shared();
        // Decided from the application's state, not the button's label, so the click does the
        // right thing even if the state changed by another route.
        if (app.state() == ApplicationState::Background) {
            app.simulateBecomeActive();
        } else {
            app.simulateEnterBackground();
        }
        mirrorOf(self)->updatePauseLabel();
    });
}

void GtkWindowMirror::onMemoryWarningClicked(GtkButton*, gpointer) {
    guarded("a memory warning", [] { Application::shared().simulateMemoryWarning(); });
}

// Needs controls_ to exist already; build calls it while filling that box, after the network
// control.
void GtkWindowMirror::addKeyboardControl() {
    keyboardButton_ = gtk_button_new_with_label("Keyboard");
    g_signal_connect(keyboardButton_, "clicked", G_CALLBACK(onKeyboardClicked), this);
    gtk_box_append(GTK_BOX(controls_), keyboardButton_);
}

void GtkWindowMirror::onKeyboardClicked(GtkButton*, gpointer) {
    guarded("the keyboard", [] { Keyboard::shared().toggle(); });
}

void GtkWindowMirror::onRotateClicked(GtkButton*, gpointer) {
    guarded("rotating", [] {
        auto& app = Application::shared();
        // A quarter turn: to the first landscape (or portrait) orientation the app allows.
        const bool landscape = isLandscape(app.interfaceOrientation());
        const InterfaceOrientation candidates[] = {
            landscape ? InterfaceOrientation::Portrait : InterfaceOrientation::LandscapeLeft,
            landscape ? InterfaceOrientation::PortraitUpsideDown
                      : InterfaceOrientation::LandscapeRight};
        for (const auto orientation : candidates) {
            // Stops at the first orientation accepted; if both are refused, the screen stays as it
            // is.
            if (app.simulateRotate(orientation)) {
                return;
            }
        }
    });
}

}  // namespace vellora::platform
