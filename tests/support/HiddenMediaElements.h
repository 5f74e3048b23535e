#pragma once

#include <gst/gst.h>

#include <vector>

namespace vellora::test {

// Takes the demuxers, parsers and decoders that accept the given caps out of GStreamer's
// registry for the life of the object, so a test sees a machine without them whatever
// plug-ins are installed; they are put back after.
class HiddenMediaElements {
  public:
    explicit HiddenMediaElements(const char* caps) {
        gst_init(nullptr, nullptr);
        GstCaps* wanted = gst_caps_from_string(caps);
        GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER |
                                                               GST_ELEMENT_FACTORY_TYPE_PARSER |
                                                               GST_ELEMENT_FACTORY_TYPE_DECODER,
                                                           GST_RANK_NONE);
        GList* taking = gst_element_factory_list_filter(all, wanted, GST_PAD_SINK, FALSE);
        for (GList* item = taking; item != nullptr; item = item->next) {
            if (takesAnything(GST_ELEMENT_FACTORY(item->data))) {
                continue;  // a generic bin such as decodebin, not a reader of these caps
            }
            auto* feature = GST_PLUGIN_FEATURE(item->data);
            hidden_.push_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)));
            // Bumps the registry's cookie, so decoding bins read their lists again.
            gst_registry_remove_feature(gst_registry_get(), feature);
        }
        gst_plugin_feature_list_free(taking);
        gst_plugin_feature_list_free(all);
        gst_caps_unref(wanted);
    }
    ~HiddenMediaElements() {
        for (auto* feature : hidden_) {
            gst_registry_add_feature(gst_registry_get(), feature);
            gst_object_unref(feature);
        }
    }
    HiddenMediaElements(const HiddenMediaElements&) = delete;
    HiddenMediaElements& operator=(const HiddenMediaElements&) = delete;

    std::size_t count() const { return hidden_.size(); }

  private:
    static bool takesAnything(GstElementFactory* factory) {
        for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t != nullptr;
             t = t->next) {
            auto* pad = static_cast<GstStaticPadTemplate*>(t->data);
            if (pad->direction != GST_PAD_SINK) {
                continue;
            }
            GstCaps* caps = gst_static_caps_get(&pad->static_caps);
            const bool any = gst_caps_is_any(caps);
            gst_caps_unref(caps);
            if (any) {
                return true;
            }
        }
        return false;
    }

    std::vector<GstPluginFeature*> hidden_;
};

}  // namespace vellora::test
