/*
 * Wraps a GModule: open loads the file and hands out an object only on success, so symbol and the
 * destructor can rely on a module being there.
 */
#include "platform/system/SharedObject.h"

#include <gmodule.h>

namespace vellora::platform {

struct SharedObject::Impl {
    GModule* module = nullptr;
};

std::unique_ptr<SharedObject> SharedObject::open(const std::filesystem::path& file,
                                                 std::string* error) {
    // Symbols stay local to the object: two plug-ins may use the same names inside.
    GModule* module = g_module_open(file.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LOCAL));
    if (module == nullptr) {
        if (error != nullptr) {
            *error = g_module_error();
        }
        return nullptr;
    }
    // From here on, closing the module only gives up the handle; the code stays mapped, and
    // pointers obtained through symbol remain usable after the destructor.
    g_module_make_resident(module);
    auto impl = std::make_unique<Impl>();
    impl->module = module;
    return std::unique_ptr<SharedObject>(new SharedObject(std::move(impl)));
}

SharedObject::SharedObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
}

SharedObject::~SharedObject() {
    g_module_close(impl_->module);
}

void* SharedObject::symbol(const std::string& name) const {
    gpointer address = nullptr;
    // A missing name gives null, as does an exported symbol whose address is itself null.
    if (g_module_symbol(impl_->module, name.c_str(), &address) == FALSE) {
        return nullptr;
    }
    return address;
}

}  // namespace vellora::platform
