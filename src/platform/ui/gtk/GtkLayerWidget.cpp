/*
 * Draws one layer of the model's views as a list of render nodes and reuses them between frames.
 * GTK reaches snapshot() through the widget class; it asks GtkViewPainter for the layer's pieces,
 * gets a node for each from nodeFor, and stores the new list in kept_. viewChanged takes outdated
 * nodes out of that list, so the next snapshot paints those pieces again.
 */
#include "platform/ui/gtk/GtkLayerWidget.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/View.h"

namespace vellora::platform {
namespace {

// The parent struct must stay first: GObject treats the same address as a GtkWidget and as this
// instance.
struct LayerInstance {
    GtkWidget parent;
    GtkLayerWidget* owner;  // null once the layer has gone
};

struct LayerClass {
    GtkWidgetClass parent;
};

void snapshotLayer(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* layer = reinterpret_cast<LayerInstance*>(widget)->owner;
    if (layer == nullptr) {
        return;
    }
    // GTK calls into the model from here; nothing may escape into GTK.
    try {
        layer->snapshot(snapshot);
    } catch (const std::exception& e) {
        Log::format("GtkPresenter: drawing failed: {}", e.what());
    } catch (...) {
        Log::format("GtkPresenter: drawing failed");
    }
}

void initLayerClass(gpointer klass, gpointer) {
    GTK_WIDGET_CLASS(klass)->snapshot = snapshotLayer;
}

GType layerType() {
    // A type name can be registered once per process, so the static keeps the result for later
    // layers.
    static const GType type =
        g_type_register_static_simple(GTK_TYPE_WIDGET, "VelloraLayerWidget", sizeof(LayerClass),
                                      initLayerClass, sizeof(LayerInstance), nullptr, GTypeFlags{});
    return type;
}

graphene_rect_t toGraphene(Rect r) {
    // Not GRAPHENE_RECT_INIT: a compound literal, which C++ does not have.
    graphene_rect_t rect;
    graphene_rect_init(&rect, static_cast<float>(r.minX()), static_cast<float>(r.minY()),
                       static_cast<float>(r.width()), static_cast<float>(r.height()));
    return rect;
}

// A view does not count as within itself, which is why viewChanged compares for equality
// separately.
bool isWithin(const View& view, const View& ancestor) {
    for (auto superview = view.superview(); superview; superview = superview->superview()) {
        if (superview.get() == &ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

GtkLayerWidget::GtkLayerWidget(std::size_t index, Source source)
    : index_(index), source_(std::move(source)) {
    widget_ = GTK_WIDGET(g_object_ref_sink(g_object_new(layerType(), nullptr)));
    reinterpret_cast<LayerInstance*>(widget_)->owner = this;
    // Painted layers never take the pointer: it reaches the widgets below or the screen.
    gtk_widget_set_can_target(widget_, FALSE);
}

GtkLayerWidget::~GtkLayerWidget() {
    // The widget may outlive this object through another reference; with no owner, snapshotLayer
    // then draws nothing.
    reinterpret_cast<LayerInstance*>(widget_)->owner = nullptr;
    clearKept();
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
        if (GTK_IS_FIXED(parent)) {
            gtk_fixed_remove(GTK_FIXED(parent), widget_);
        } else {
            gtk_widget_unparent(widget_);
        }
    }
    g_object_unref(widget_);
}

void GtkLayerWidget::setScreenSize(int width, int height) {
    width_ = width;
    height_ = height;
    gtk_widget_set_size_request(widget_, width, height);
}

void GtkLayerWidget::viewChanged(const View& view) {
    // With a button in a bar in a window, a change to the bar drops the pieces of the bar and the
    // button. The window's piece goes too unless it is marked alone. The predicate runs once per
    // entry, so releasing the node inside it is balanced.
    std::erase_if(kept_, [&view](Kept& kept) {
        const auto shown = kept.view.lock();
        const bool stale = !shown || shown.get() == &view || isWithin(*shown, view) ||
                           (!kept.alone && isWithin(view, *shown));
        if (stale) {
            gsk_render_node_unref(kept.node);
        }
        return stale;
    });
}

void GtkLayerWidget::queueDraw() {
    gtk_widget_queue_draw(widget_);
}

void GtkLayerWidget::clearKept() {
    for (auto& kept : kept_) {
        gsk_render_node_unref(kept.node);
    }
    kept_.clear();
}

// Returns a reference the caller must release, whether the node is kept or new. A piece without a
// view is built anew.
GskRenderNode* GtkLayerWidget::nodeFor(const GtkViewPainter::Piece& piece, View& root, double now,
                                       bool reuse) {
    if (reuse && piece.view) {
        for (const auto& kept : kept_) {
            // The same view can have an alone piece and another one, and its bounds can move, so
            // all three must match.
            if (kept.alone == piece.alone && kept.bounds == piece.bounds &&
                kept.view.lock() == piece.view) {
                return gsk_render_node_ref(kept.node);
            }
        }
    }
    const graphene_rect_t bounds = toGraphene(piece.bounds);
    GskRenderNode* node = nullptr;
    if (piece.fill) {
        const GdkRGBA color{
            static_cast<float>(piece.fill->red), static_cast<float>(piece.fill->green),
            static_cast<float>(piece.fill->blue), static_cast<float>(piece.fill->alpha)};
        node = gsk_color_node_new(&color, &bounds);
    } else {
        node = gsk_cairo_node_new(&bounds);
        cairo_t* cr = gsk_cairo_node_get_draw_context(node);
        GtkViewPainter::paintPiece(cr, root, now, index_, source_.isNative, piece);
        // The drawing context is released here, before the node goes into a snapshot.
        cairo_destroy(cr);
    }
    if (source_.painted) {
        source_.painted(piece);
    }
    return node;
}

void GtkLayerWidget::snapshot(GtkSnapshot* snapshot) {
    const auto root = source_.root ? source_.root() : nullptr;
    const Rect screen{{0, 0}, {static_cast<double>(width_), static_cast<double>(height_)}};
    const double now = AnimationClock::now();
    // Without a root the list is empty, so the loop below never dereferences it and the old nodes
    // are released.
    const auto pieces = root ? GtkViewPainter::pieces(*root, now, index_, source_.isNative, screen)
                             : std::vector<GtkViewPainter::Piece>{};
    // Black is left out just when one opaque fill has exactly the screen's bounds; a full-screen
    // fill with alpha 0.5 still gets black beneath it.
    const bool screenCovered = std::any_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
        return piece.fill && piece.fill->alpha >= 1 && piece.bounds == screen;
    });
    if (index_ == 0 && !screenCovered) {
        const GdkRGBA dark{0, 0, 0, 1};
        const graphene_rect_t bounds = toGraphene(screen);
        gtk_snapshot_append_color(snapshot, &dark, &bounds);
    }
    const bool reuse = !(source_.animating && source_.animating());
    std::vector<Kept> kept;
    for (const auto& piece : pieces) {
        GskRenderNode* node = nodeFor(piece, *root, now, reuse);
        gtk_snapshot_append_node(snapshot, node);
        // The snapshot takes its own reference, so the one from nodeFor passes to this entry.
        kept.push_back(Kept{piece.view, piece.alone, piece.bounds, node});
    }
    // The old list must last until the loop ends, because nodeFor searches it. A reused node holds
    // a second reference by now and survives; nodes of pieces no longer present are freed.
    clearKept();
    kept_ = std::move(kept);
}

}  // namespace vellora::platform
