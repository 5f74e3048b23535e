/*
 * Builds a drop-down that both sets and shows the forced network state. A user's choice goes from
 * onSelected to Reachability; a state change comes back as a notification, and show selects the
 * matching entry. A flag on the widget keeps that second path from feeding the first.
 */
#include "platform/ui/gtk/GtkNetworkControl.h"

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace vellora::platform {
namespace {

// Both tables share one index, so entries are added or moved in both together; the closing null
// ends the loop and GTK's reading of the labels.
constexpr const char* kChoices[] = {
    "", "none", "wifi", "cellular:2g", "cellular:3g", "cellular:4g", "cellular:5g", nullptr};
constexpr const char* kLabels[] = {"Network: machine", "Network: none", "Network: Wi-Fi",
                                   "Network: 2G",      "Network: 3G",   "Network: 4G",
                                   "Network: 5G",      nullptr};

// The observer's owner: it ends with the widget.
constexpr char kOwnerKey[] = "vellora-network-owner";
// Set while the control shows a state it did not choose, so showing it forces nothing.
constexpr char kSyncingKey[] = "vellora-network-syncing";

guint choiceOf(const std::optional<NetworkState>& forced) {
    const std::string name = forced ? forced->name() : "";
    for (guint i = 0; kChoices[i] != nullptr; ++i) {
        if (name == kChoices[i]) {
            return i;
        }
    }
    // A forced state that is not in the table leaves the drop-down with nothing selected.
    return GTK_INVALID_LIST_POSITION;
}

void show(GtkWidget* dropDown, const std::optional<NetworkState>& forced) {
    // The notify signal runs inside the set call, so the flag needs to stand only around it.
    g_object_set_data(G_OBJECT(dropDown), kSyncingKey, GINT_TO_POINTER(1));
    gtk_drop_down_set_selected(GTK_DROP_DOWN(dropDown), choiceOf(forced));
    g_object_set_data(G_OBJECT(dropDown), kSyncingKey, nullptr);
}

void onSelected(GtkDropDown* dropDown, GParamSpec*, gpointer) {
    if (g_object_get_data(G_OBJECT(dropDown), kSyncingKey) != nullptr) {
        return;
    }
    const guint selected = gtk_drop_down_get_selected(dropDown);
    // The array has 8 elements with its null, so 0 to 6 pass; GTK's invalid position is far above
    // and is dropped too.
    if (selected >= G_N_ELEMENTS(kChoices) - 1) {
        return;
    }
    Reachability::shared().forceState(NetworkState::parse(kChoices[selected]));
}

void releaseOwner(gpointer owner) {
    delete static_cast<std::shared_ptr<int>*>(owner);
}

}  // namespace

const char* const* GtkNetworkControl::choices() {
    return kChoices;
}

GtkWidget* GtkNetworkControl::create() {
    GtkWidget* dropDown = gtk_drop_down_new_from_strings(kLabels);
    gtk_widget_set_tooltip_text(dropDown, "The network the application sees");
    show(dropDown, Reachability::shared().forcedState());
    g_signal_connect(dropDown, "notify::selected", G_CALLBACK(onSelected), nullptr);

    // The widget's data holds the only strong reference; when the widget is finalized,
    // releaseOwner drops it and the observer's weak pointer expires.
    auto* owner = new std::shared_ptr<int>(std::make_shared<int>(0));
    g_object_set_data_full(G_OBJECT(dropDown), kOwnerKey, owner, releaseOwner);
    NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(*owner), NetworkStateDidChangeNotification,
        &Reachability::shared(),
        [dropDown](const Notification&) { show(dropDown, Reachability::shared().forcedState()); });
    return dropDown;
}

}  // namespace vellora::platform
