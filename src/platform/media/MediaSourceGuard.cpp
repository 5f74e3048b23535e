/*
 * Puts one GStreamer source element in front of the library's own for "file" and for the other
 * non-web schemes that registered sources offer, so a URL is checked before it is opened.
 * install() gathers those schemes and registers the element, which needs an initialised GStreamer.
 * After that the library drives it: setURI() stores the text, start() asks refusal() and opens the
 * file, fill() reads blocks by offset, and stop() closes it. The access rule is shared by all
 * sources and guarded by a lock; it is read at each start, so a changed rule leaves files that are
 * already open alone.
 */
#include "platform/media/MediaSourceGuard.h"

#include <fcntl.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

// Above any rank a plug-in gives its sources, so the lookup by scheme finds this first.
constexpr guint kRank = GST_RANK_PRIMARY + 0x10000;

std::mutex accessLock;
// Callers hold accessLock for as long as they use the reference. Empty until setAccess() or the
// first file check fills it.
std::optional<SandboxAccess>& currentAccess() {
    static std::optional<SandboxAccess> access;
    return access;
}

// Returns a copy made under the lock, so the path check that follows runs without holding it.
SandboxAccess accessNow() {
    std::lock_guard guard(accessLock);
    if (!currentAccess()) {
        currentAccess() = SandboxAccess::current();
    }
    return *currentAccess();
}

// The schemes the source takes over, NULL-terminated: fixed at registration.
std::vector<std::string> protocolNames;
// Points into the strings of protocolNames, which must not change once this is filled.
std::vector<const gchar*> protocolList;

// GLib allocates this by size and runs no C++ constructor, so it holds only plain members. The
// parent has to come first for the casts between the types to work.
struct GuardedSource {
    GstBaseSrc parent;
    gchar* uri;  // under the object lock
    // Open from a successful start() until stop(), otherwise -1.
    int fd;
};

struct GuardedSourceClass {
    GstBaseSrcClass parent;
};

GstBaseSrcClass* parentClass = nullptr;

GuardedSource* self(gpointer object) {
    return static_cast<GuardedSource*>(object);
}

// Copies under the object lock, so callers can use the text while setURI() replaces the original.
std::string uriOf(GuardedSource* source) {
    GST_OBJECT_LOCK(source);
    std::string uri = source->uri != nullptr ? source->uri : "";
    GST_OBJECT_UNLOCK(source);
    return uri;
}

// A bin in between may handle its children's errors its own way (an adaptive demuxer
// retries a failed fragment, then fails with a text of its own): the pipeline the source
// runs in hears the refusal directly, at once and in its own words.
void tellThePipeline(GuardedSource* source, const std::string& text, const std::string& uri) {
    auto* top = static_cast<GstObject*>(gst_object_ref(source));
    // gst_object_get_parent returns a new reference, so the lower object is released at each step
    // up and exactly one reference is held when the loop ends.
    while (GstObject* parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    if (top != GST_OBJECT(source) && GST_IS_PIPELINE(top)) {
        GError* error =
            g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, text.c_str());
        // Posting on the bus itself skips the message handling of the bins in between. The message
        // copies the error, and the bus takes over the message.
        GstBus* bus = gst_element_get_bus(GST_ELEMENT(top));
        gst_bus_post(bus, gst_message_new_error(GST_OBJECT(source), error, uri.c_str()));
        gst_object_unref(bus);
        g_error_free(error);
    }
    gst_object_unref(top);
}

// The ordinary route: the message climbs through the parent bins, any of which may change or hold
// it. The URI travels as the debug text.
void postError(GuardedSource* source, GstResourceError code, const std::string& text,
               const std::string& uri) {
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, code, text.c_str());
    gst_element_post_message(GST_ELEMENT(source),
                             gst_message_new_error(GST_OBJECT(source), error, uri.c_str()));
    g_error_free(error);
}

// The base class calls this before any fill(). After FALSE it does not call stop(), so each
// failing path must leave source->fd at -1 and nothing open.
gboolean start(GstBaseSrc* base) {
    auto* source = self(base);
    const std::string uri = uriOf(source);
    if (const auto why = MediaSourceGuard::refusal(uri)) {
        Log::info("media: refused to open {}: {}", uri, *why);
        // A refusal is posted twice, straight to the pipeline and then through the parents, so a
        // listener may see both.
        tellThePipeline(source, *why, uri);
        postError(source, GST_RESOURCE_ERROR_OPEN_READ, *why, uri);
        return FALSE;
    }
    // refusal() also passes http and https, but those give no file name here and so end in the
    // open error below.
    gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    const auto path = name != nullptr ? SandboxAccess::resolve(name) : std::nullopt;
    g_free(name);
    // Not blocking: a pipe or device would hold the streaming thread forever. The path is
    // resolved, so a link in its last place now is one put there since the check.
    const int fd =
        path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
             : -1;
    struct stat info {};
    // The open descriptor is examined rather than the path, so the file tested is the one read. A
    // directory or a pipe can open without waiting, then fails S_ISREG and is closed again.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool missing = fd < 0 && errno == ENOENT;
        if (fd >= 0) {
            ::close(fd);
        }
        // The library's own texts, as its file source gives them.
        postError(source, missing ? GST_RESOURCE_ERROR_NOT_FOUND : GST_RESOURCE_ERROR_OPEN_READ,
                  missing ? "Resource not found." : "Could not open resource for reading.", uri);
        return FALSE;
    }
    source->fd = fd;
    return TRUE;
}

gboolean stop(GstBaseSrc* base) {
    auto* source = self(base);
    if (source->fd >= 0) {
        ::close(source->fd);
        source->fd = -1;
    }
    return TRUE;
}

gboolean getSize(GstBaseSrc* base, guint64* size) {
    struct stat info {};
    if (self(base)->fd < 0 || ::fstat(self(base)->fd, &info) != 0) {
        return FALSE;
    }
    *size = static_cast<guint64>(info.st_size);
    return TRUE;
}

// Holds because start() accepts only regular files, which pread can read at any offset.
gboolean isSeekable(GstBaseSrc*) {
    return TRUE;
}

// Fills the block as far as the file reaches. Asked for 4096 bytes at offset 8192 of a 10000-byte
// file, it reads 1808, then 0, and delivers a 1808-byte buffer ending at 10000; the next call, at
// 10000, reads nothing and reports the end.
GstFlowReturn fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
    auto* source = self(base);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE) == FALSE) {
        return GST_FLOW_ERROR;
    }
    gsize filled = 0;
    while (filled < length) {
        // pread leaves the file position alone, so each block depends only on its offset and a
        // seek needs no work here.
        const ssize_t n = ::pread(source->fd, map.data + filled, length - filled,
                                  static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            gst_buffer_unmap(buffer, &map);
            postError(source, GST_RESOURCE_ERROR_READ, "Could not read from resource.",
                      uriOf(source));
            return GST_FLOW_ERROR;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<gsize>(n);
    }
    gst_buffer_unmap(buffer, &map);
    // The end is reported only when nothing was read; a short last block has to go out first.
    if (filled == 0) {
        return GST_FLOW_EOS;
    }
    // The buffer was allocated for the full length, so the unwritten tail is cut off.
    gst_buffer_resize(buffer, 0, static_cast<gssize>(filled));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + filled;
    return GST_FLOW_OK;
}

// The parent's finalize goes last because it frees the instance. The descriptor is not closed
// here: an element must be back in the NULL state, and so through stop(), before its last
// reference goes.
void finalize(GObject* object) {
    g_free(self(object)->uri);
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void classInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstBaseSrcClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = &finalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    // The base class builds its pad from the template named "src". Any caps are allowed, since the
    // kind of media is found out downstream.
    static GstStaticPadTemplate sourcePad =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &sourcePad);
    gst_element_class_set_static_metadata(element, "Checked media source", "Source/File",
                                          "Reads the media files the application may read",
                                          "Vellora");
    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = &start;
    base->stop = &stop;
    base->get_size = &getSize;
    base->is_seekable = &isSeekable;
    base->fill = &fill;
}

void instanceInit(GTypeInstance* instance, gpointer) {
    auto* source = self(instance);
    source->uri = nullptr;
    // GLib zero-fills the instance, and 0 is a valid descriptor that stop() would close.
    source->fd = -1;
}

GstURIType uriType(GType) {
    return GST_URI_SRC;
}

// Asked of the type, without an instance, while the element is being registered, so install()
// fills the list first.
const gchar* const* uriProtocols(GType) {
    return protocolList.data();
}

// The caller frees the copy; it is null while no URI is set.
gchar* getURI(GstURIHandler* handler) {
    auto* source = self(handler);
    GST_OBJECT_LOCK(source);
    gchar* uri = g_strdup(source->uri);
    GST_OBJECT_UNLOCK(source);
    return uri;
}

// Every URI is taken, so the lookup stops here: the rule is applied when the source
// starts, also each time a demuxer reuses it for the next fragment.
gboolean setURI(GstURIHandler* handler, const gchar* uri, GError** error) {
    auto* source = self(handler);
    // Above READY, start() has already used the old URI, and a new one would no longer match the
    // open file.
    if (GST_STATE(source) > GST_STATE_READY) {
        g_set_error_literal(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE,
                            "The source is already open.");
        return FALSE;
    }
    GST_OBJECT_LOCK(source);
    g_free(source->uri);
    source->uri = g_strdup(uri);
    GST_OBJECT_UNLOCK(source);
    return TRUE;
}

void uriHandlerInit(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = &uriType;
    handler->get_protocols = &uriProtocols;
    handler->get_uri = &getURI;
    handler->set_uri = &setURI;
}

GType guardedSourceType() {
    // The static local registers the type once, even with several threads calling; GLib refuses a
    // second type of the same name.
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            GST_TYPE_BASE_SRC, "VelloraGuardedSource", sizeof(GuardedSourceClass), &classInit,
            sizeof(GuardedSource), &instanceInit, GTypeFlags{});
        const GInterfaceInfo handler{&uriHandlerInit, nullptr, nullptr};
        g_type_add_interface_static(registered, GST_TYPE_URI_HANDLER, &handler);
        return registered;
    }();
    return type;
}

// install() leaves these schemes to the library's own sources and refusal() lets them pass; both
// must use the same test.
bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return text;
}

}  // namespace

void MediaSourceGuard::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // "file" is taken even if no registered source offers it; the set drops schemes that
        // several sources share.
        std::set<std::string> schemes{"file"};
        GList* features =
            gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
        for (GList* item = features; item != nullptr; item = item->next) {
            auto* factory = GST_ELEMENT_FACTORY(item->data);
            // Sinks can handle URIs too, and elements without a URI handler report an unknown
            // type; both are skipped.
            if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) {
                continue;
            }
            const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
            for (; protocols != nullptr && *protocols != nullptr; ++protocols) {
                if (std::string scheme = lowered(*protocols); !isWebScheme(scheme)) {
                    schemes.insert(std::move(scheme));
                }
            }
        }
        gst_plugin_feature_list_free(features);
        // All names are in place before their pointers are taken, as a growing vector could move
        // the strings.
        protocolNames.assign(schemes.begin(), schemes.end());
        for (const auto& name : protocolNames) {
            protocolList.push_back(name.c_str());
        }
        protocolList.push_back(nullptr);
        if (gst_element_register(nullptr, elementName(), kRank, guardedSourceType()) == FALSE) {
            Log::error("media: cannot register the checked media source");
        }
    });
}

void MediaSourceGuard::setAccess(SandboxAccess access) {
    std::lock_guard guard(accessLock);
    currentAccess() = std::move(access);
}

// No value means the URI may be opened; otherwise the text is the reason shown for the failure.
// The scheme is compared in lower case, so FILE and file are treated alike.
std::optional<std::string> MediaSourceGuard::refusal(const std::string& uri) {
    gchar* protocol =
        gst_uri_is_valid(uri.c_str()) != FALSE ? gst_uri_get_protocol(uri.c_str()) : nullptr;
    if (protocol == nullptr) {
        return "The media URL is not valid.";
    }
    const std::string scheme = lowered(protocol);
    g_free(protocol);
    if (isWebScheme(scheme)) {
        return std::nullopt;
    }
    if (scheme != "file") {
        return "Media URLs of the scheme \"" + scheme + "\" cannot be played.";
    }
    gchar* host = nullptr;
    gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    const auto path = name != nullptr && local ? SandboxAccess::resolve(name) : std::nullopt;
    g_free(host);
    g_free(name);
    if (!path) {
        return "The media URL is not valid.";
    }
    // The rule is applied to the resolved path, not to the name as written in the URL.
    if (!accessNow().mayRead(*path)) {
        return "The application may not read the media file.";
    }
    return std::nullopt;
}

const char* MediaSourceGuard::elementName() {
    return "vellorasrc";
}

}  // namespace vellora::platform
