#include "platform/ui/gtk/GtkPresenter.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkAlertWidget.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkProgramClass.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::platform {
namespace {

// Without a GPU render node, GTK's GL renderers run on GL emulated in software: slower to
// start and heavier than drawing with cairo, which then becomes the default. A renderer the
// user chose is kept.
void chooseRenderer() {
    if (g_getenv("GSK_RENDERER") != nullptr) {
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return;
        }
    }
    g_setenv("GSK_RENDERER", "cairo", FALSE);
}

// What a link to another application does in a window: the desktop's default handler
// for the URL's scheme, as xdg-open would choose it.
bool openWithSystem(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        return true;
    }
    Log::format("GtkPresenter: cannot open {}: {}", url,
                error ? error->message : "no application for it");
    g_clear_error(&error);
    return false;
}

}  // namespace

struct GtkPresenter::Impl {
    // Looks at the model's windows before every main-loop wait: a window shown or hidden
    // in any callback is mirrored in the next turn, with no timer and no hook in the model.
    struct WindowWatch {
        GSource source;
        Impl* impl;
    };

    bool running = false;
    WindowAppearance appearance;
    GSource* watch = nullptr;
    std::vector<std::shared_ptr<GtkWindowMirror>> mirrors;

    bool windowsChanged() const {
        const auto windows = Application::shared().windows();
        if (windows.size() != mirrors.size()) {
            return true;
        }
        return !std::all_of(windows.begin(), windows.end(), [this](const auto& window) {
            return std::any_of(mirrors.begin(), mirrors.end(),
                               [&window](const auto& m) { return m->window() == window; });
        });
    }

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return reinterpret_cast<WindowWatch*>(source)->impl->windowsChanged();
    }
    static gboolean check(GSource* source) {
        return reinterpret_cast<WindowWatch*>(source)->impl->windowsChanged();
    }
    static gboolean dispatch(GSource*, GSourceFunc, gpointer) {
        GtkPresenter::shared().synchronize();
        return G_SOURCE_CONTINUE;
    }
};

GtkPresenter& GtkPresenter::shared() {
    // Never destroyed: GTK is gone by the time static destructors run.
    static auto* presenter = new GtkPresenter();
    return *presenter;
}

GtkPresenter::GtkPresenter() : impl_(std::make_unique<Impl>()) {
}

GtkPresenter::~GtkPresenter() = default;

void GtkPresenter::setWindowAppearance(WindowAppearance appearance) {
    impl_->appearance = std::move(appearance);
}

const WindowAppearance& GtkPresenter::windowAppearance() const {
    return impl_->appearance;
}

bool GtkPresenter::start() {
    if (impl_->running) {
        return true;
    }
    const std::string& applicationId = impl_->appearance.applicationId;
    if (!applicationId.empty()) {
        // The desktop groups windows and finds launchers by this name.
        g_set_prgname(applicationId.c_str());
    }
    static const bool gtkStarted = [] {
        chooseRenderer();
        return gtk_init_check() != FALSE;
    }();
    if (!gtkStarted) {
        Log::write(LogLevel::Info, "GtkPresenter: no display to show windows on");
        return false;
    }
    if (!applicationId.empty()) {
        setX11ProgramClass(applicationId.c_str());
    }
    fitDesktopScreen();
    Application::shared().setURLOpener(openWithSystem);
    GtkAlertWidget::offerToThePresenter();
    static GSourceFuncs funcs = {Impl::prepare, Impl::check, Impl::dispatch,
                                 nullptr,       nullptr,     nullptr};
    impl_->watch = g_source_new(&funcs, sizeof(Impl::WindowWatch));
    reinterpret_cast<Impl::WindowWatch*>(impl_->watch)->impl = impl_.get();
    g_source_set_name(impl_->watch, "vellora window watch");
    g_source_attach(impl_->watch, nullptr);
    impl_->running = true;
    synchronize();
    return true;
}

void GtkPresenter::stop() {
    if (!impl_->running) {
        return;
    }
    impl_->running = false;
    g_source_destroy(impl_->watch);
    g_source_unref(impl_->watch);
    impl_->watch = nullptr;
    impl_->mirrors.clear();
    Application::shared().setURLOpener({});
}

void GtkPresenter::fitDesktopScreen() {
    auto& screen = Screen::main();
    if (screen.profile().idiom != UserInterfaceIdiom::Desktop) {
        return;
    }
    const Size room = monitorRoom();
    if (!(room.width > 0) || !(room.height > 0)) {
        return;
    }
    const Size size = screen.bounds().size;
    const Size fitted{std::min(size.width, room.width), std::min(size.height, room.height)};
    if (fitted != size) {
        screen.setSize(fitted);
    }
}

Size GtkPresenter::monitorRoom() {
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = display != nullptr ? gdk_display_get_monitors(display) : nullptr;
    if (monitors == nullptr || g_list_model_get_n_items(monitors) == 0) {
        return {};
    }
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    g_object_unref(monitor);
    // Room for the window's title bar and a desktop panel.
    constexpr int kDecorations = 64;
    return Size{static_cast<double>(std::max(0, area.width)),
                static_cast<double>(std::max(0, area.height - kDecorations))};
}

bool GtkPresenter::isRunning() const {
    return impl_->running;
}

void GtkPresenter::synchronize() {
    if (!impl_->running) {
        return;
    }
    const auto windows = Application::shared().windows();
    std::erase_if(impl_->mirrors, [&windows](const auto& mirror) {
        const auto window = mirror->window();
        return !window || std::find(windows.begin(), windows.end(), window) == windows.end();
    });
    for (const auto& window : windows) {
        if (mirrorFor(*window)) {
            continue;
        }
        impl_->mirrors.push_back(GtkWindowMirror::create(window, [this](GtkWindowMirror& mirror) {
            // Closing the last window ends the application, as quitting would; closing
            // another one hides its model window, and the mirror follows.
            if (impl_->mirrors.size() <= 1) {
                Application::shared().simulateTerminate();
                RunLoop::quit();
            } else if (const auto closed = mirror.window()) {
                closed->setHidden(true);
            }
        }));
    }
}

std::size_t GtkPresenter::windowCount() const {
    return impl_->mirrors.size();
}

GtkWindowMirror* GtkPresenter::mirrorFor(const Window& window) const {
    for (const auto& mirror : impl_->mirrors) {
        if (mirror->window().get() == &window) {
            return mirror.get();
        }
    }
    return nullptr;
}

void GtkPresenter::afterFrames(const Window& window, int frames,
                               std::function<void(bool painted)> done) {
    GtkWindowMirror* mirror = mirrorFor(window);
    if (mirror == nullptr) {
        done(false);
        return;
    }
    struct Wait {
        int framesLeft;
        std::function<void(bool)> done;
    };
    auto* wait = new Wait{std::max(frames, 1), std::move(done)};
    // Each tick is one frame of the window's frame clock; the tick callback also makes
    // the clock run while nothing else asks for frames.
    gtk_widget_add_tick_callback(
        GTK_WIDGET(mirror->gtkWindow()),
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            gtk_widget_queue_draw(widget);
            if (--w->framesLeft > 0) {
                return G_SOURCE_CONTINUE;
            }
            auto callback = std::move(w->done);
            w->done = nullptr;
            if (callback) {
                callback(true);
            }
            return G_SOURCE_REMOVE;
        },
        wait,
        [](gpointer data) {
            // The window went before the frames came: the wait ends unpainted.
            auto* w = static_cast<Wait*>(data);
            auto callback = std::move(w->done);
            delete w;
            if (callback) {
                callback(false);
            }
        });
}

bool GtkPresenter::writeScreenshot(const Window& window, const std::filesystem::path& file,
                                   std::string* error, double pixelsPerPoint) const {
    const auto fail = [error](std::string reason) {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return false;
    };
    GtkWindowMirror* mirror = mirrorFor(window);
    if (mirror == nullptr) {
        return fail("the window is not shown");
    }
    GtkWidget* screen = mirror->screenWidget();
    const int width = gtk_widget_get_width(screen);
    const int height = gtk_widget_get_height(screen);
    if (width <= 0 || height <= 0) {
        return fail("the window has no size yet");
    }
    // Bounded so a picture stays a picture (a tablet at 2 is 1640 by 2360).
    constexpr double kLargestScale = 4;
    const auto scale = static_cast<float>(std::clamp(pixelsPerPoint, 1.0, kLargestScale));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, scale, scale);
    graphene_rect_t area;
    graphene_rect_init(&area, 0, 0, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_push_clip(snapshot, &area);
    // Children back to front, as GTK draws them; a widget whose content handed over a
    // picture of its latest rendering is drawn from that picture (the widget may still
    // show an older frame while the new one travels from another process).
    for (GtkWidget* child = gtk_widget_get_first_child(screen); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        auto* picture = static_cast<GdkTexture*>(
            g_object_get_data(G_OBJECT(child), GtkNativeWidgets::kPaintedPictureKey));
        graphene_rect_t bounds;
        if (picture != nullptr && gtk_widget_get_mapped(child) &&
            gtk_widget_compute_bounds(child, screen, &bounds)) {
            gtk_snapshot_push_opacity(snapshot, gtk_widget_get_opacity(child));
            gtk_snapshot_append_texture(snapshot, picture, &bounds);
            gtk_snapshot_pop(snapshot);
        } else {
            gtk_widget_snapshot_child(screen, child, snapshot);
        }
    }
    gtk_snapshot_pop(snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) {
        return fail("nothing is drawn yet");
    }
    // The window's own renderer draws it, so embedded widgets that hand GTK textures
    // (a web view's page) come out as they show on screen.
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(screen));
    graphene_rect_t viewport;
    graphene_rect_init(&viewport, 0, 0, std::round(width * scale), std::round(height * scale));
    GdkTexture* texture =
        renderer != nullptr ? gsk_renderer_render_texture(renderer, node, &viewport) : nullptr;
    gsk_render_node_unref(node);
    if (texture == nullptr) {
        return fail("the window cannot be drawn off screen");
    }
    const bool saved = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    if (!saved) {
        return fail("cannot write " + file.string());
    }
    return true;
}

}  // namespace vellora::platform
