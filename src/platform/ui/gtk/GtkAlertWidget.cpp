/*
 * Builds a GTK card for an alert view, keeps it in a table under the view's address, and sends
 * clicks and typing back to the view. The registered provider calls widgetFor, which clears out
 * departed views, then returns the stored widget or builds one. Signals travel the other way: each
 * handler gets a Target, and toModel turns it into a live AlertView before calling it. Table and
 * targets hold the view weakly, so a widget never keeps its alert alive.
 */
#include "platform/ui/gtk/GtkAlertWidget.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/RunGuarded.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"

namespace vellora::platform {
namespace {

constexpr char kStyle[] = R"(
.vellora-alert {
  background-color: #f7f7f7;
  color: #1c1c1e;
  border-radius: 14px;
  padding: 18px 16px 12px 16px;
  box-shadow: 0 4px 18px rgba(0, 0, 0, 0.35);
}
.vellora-alert-title { font-weight: bold; font-size: 1.1em; }
)";

struct Entry {
    std::weak_ptr<View> view;
    GtkWidget* widget;  // one reference of ours
};

// Widgets by view; entries of views that are gone are dropped on the next lookup.
std::map<const View*, Entry>& widgets() {
    static std::map<const View*, Entry> table;
    return table;
}

// Must run before a lookup: a new view can be allocated at the address of a dead one, and would
// otherwise be given the dead view's widget. The unref gives up only the table's reference, so a
// widget still in a container lives on until that lets go.
void forgetDeparted() {
    std::erase_if(widgets(), [](auto& item) {
        if (!item.second.view.expired()) {
            return false;
        }
        g_object_unref(item.second.widget);
        return true;
    });
}

void addStyleOnce() {
    static bool added = false;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display nothing is marked as added, so a later call tries again.
    if (added || display == nullptr) {
        return;
    }
    added = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStyle, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider.
    g_object_unref(provider);
}

// What a signal needs to reach the model view; freed with the signal's widget.
struct Target {
    std::weak_ptr<View> view;
    std::size_t index = 0;
};

void freeTarget(gpointer data, GClosure*) {
    delete static_cast<Target*>(data);
}

// GTK calls into the model from here; nothing may escape into GTK.
template <typename F>
void toModel(const char* what, const Target& target, F&& f) {
    // The locked pointer keeps the view alive through the call, even if the choice makes its owner
    // drop it. If the view is gone, the signal is ignored.
    const auto view = std::dynamic_pointer_cast<AlertView>(target.view.lock());
    if (view) {
        runGuarded(what, [&] { f(*view); });
    }
}

void onClicked(GtkButton*, gpointer data) {
    const auto& target = *static_cast<Target*>(data);
    toModel("an alert button", target, [&](AlertView& view) { view.chooseButton(target.index); });
}

void onChanged(GtkEditable* editable, gpointer data) {
    // Copied because GTK owns the returned text, which is valid only until the field next changes.
    const std::string text = gtk_editable_get_text(editable);
    toModel("an alert text field", *static_cast<Target*>(data),
            [&](AlertView& view) { view.editText(text); });
}

GtkWidget* build(AlertView& view) {
    addStyleOnce();
    const std::weak_ptr<View> weakView = view.shared_from_this();

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_add_css_class(card, "vellora-alert");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    // A minimum width of 270; -1 leaves the height to the content.
    gtk_widget_set_size_request(card, 270, -1);
    gtk_widget_set_margin_start(card, 24);
    gtk_widget_set_margin_end(card, 24);

    if (!view.title().empty()) {
        GtkWidget* title = gtk_label_new(view.title().c_str());
        gtk_widget_add_css_class(title, "vellora-alert-title");
        gtk_label_set_wrap(GTK_LABEL(title), TRUE);
        gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
        gtk_box_append(GTK_BOX(card), title);
    }
    GtkWidget* message = gtk_label_new(view.message().c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    // Without a limit, a wrapping label asks for the width of its whole text on one line, and a
    // long message would stretch the card.
    gtk_label_set_max_width_chars(GTK_LABEL(message), 36);
    gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    gtk_box_append(GTK_BOX(card), message);

    // An empty text still gets a field; only an absent one leaves it out.
    if (view.fieldText()) {
        GtkWidget* field = gtk_entry_new();
        // Set before the handler is connected, so the initial text is not reported to the view as
        // an edit.
        gtk_editable_set_text(GTK_EDITABLE(field), view.fieldText()->c_str());
        g_signal_connect_data(field, "changed", G_CALLBACK(onChanged), new Target{weakView, 0},
                              freeTarget, GConnectFlags{});
        gtk_box_append(GTK_BOX(card), field);
    }

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gtk_widget_set_margin_top(buttons, 6);
    for (std::size_t i = 0; i < view.buttonTitles().size(); ++i) {
        GtkWidget* button = gtk_button_new_with_label(view.buttonTitles()[i].c_str());
        gtk_widget_set_hexpand(button, TRUE);
        // The index is the button's place in buttonTitles, which chooseButton receives. GTK calls
        // freeTarget when the connection goes away, so each connection needs a Target of its own.
        g_signal_connect_data(button, "clicked", G_CALLBACK(onClicked), new Target{weakView, i},
                              freeTarget, GConnectFlags{});
        gtk_box_append(GTK_BOX(buttons), button);
    }
    gtk_box_append(GTK_BOX(card), buttons);

    // The whole screen is the dialog's: clicks beside the card go nowhere.
    GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(backdrop), card);
    // The card is given the backdrop's full height, and its centre alignment then places it in the
    // middle at its natural size.
    gtk_widget_set_vexpand(card, TRUE);
    return backdrop;
}

}  // namespace

void GtkAlertWidget::offerToThePresenter() {
    // The static's initialiser runs once, which is what makes repeated calls harmless. The
    // provider answers null for views that are not alerts.
    static const GtkNativeWidgets::ProviderId provider =
        GtkNativeWidgets::registerProvider([](View& view) -> GtkWidget* {
            auto* alert = dynamic_cast<AlertView*>(&view);
            return alert != nullptr ? widgetFor(*alert) : nullptr;
        });
    (void)provider;
}

GtkWidget* GtkAlertWidget::widgetFor(AlertView& view) {
    forgetDeparted();
    auto& table = widgets();
    const auto found = table.find(&view);
    if (found != table.end()) {
        return found->second.widget;
    }
    GtkWidget* widget = build(view);
    // A new widget's reference is floating, and the first container would take it over. Sinking it
    // makes it the table's, so the widget outlives removal from a container. Callers get a
    // borrowed pointer.
    g_object_ref_sink(widget);
    table.emplace(&view, Entry{view.shared_from_this(), widget});
    return widget;
}

}  // namespace vellora::platform
