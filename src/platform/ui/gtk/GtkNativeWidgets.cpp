/*
 * Keeps one program-wide list of provider callbacks and asks them in order of registration which
 * widget belongs to a view.
 */
#include "platform/ui/gtk/GtkNativeWidgets.h"

#include <utility>
#include <vector>

namespace vellora::platform {
namespace {

struct Entry {
    GtkNativeWidgets::ProviderId id;
    GtkNativeWidgets::Provider provider;
};

std::vector<Entry>& providers() {
    static std::vector<Entry> list;
    return list;
}

}  // namespace

GtkNativeWidgets::ProviderId GtkNativeWidgets::registerProvider(Provider provider) {
    // Ids start at 1 and are not reused after a provider is removed.
    static ProviderId nextId = 1;
    const ProviderId id = nextId++;
    providers().push_back(Entry{id, std::move(provider)});
    return id;
}

void GtkNativeWidgets::unregisterProvider(ProviderId id) {
    std::erase_if(providers(), [id](const Entry& e) { return e.id == id; });
}

GtkWidget* GtkNativeWidgets::widgetFor(View& view) {
    for (const auto& entry : providers()) {
        // Calling an empty std::function would throw, so such an entry is passed over.
        if (!entry.provider) {
            continue;
        }
        if (GtkWidget* widget = entry.provider(view)) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace vellora::platform
