#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vellora::platform {

// Code loaded from a shared object at run time. Once loaded it stays for the rest of the
// process: objects made by its code may outlive any owner of this handle.
class SharedObject {
  public:
    // Loads the object, resolving all its symbols at once; null with the loader's reason.
    static std::unique_ptr<SharedObject> open(const std::filesystem::path& file,
                                              std::string* error);

    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // The address of an exported symbol, or null.
    void* symbol(const std::string& name) const;

  private:
    struct Impl;
    explicit SharedObject(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::platform
