#pragma once

#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

// What script learns of a file or directory.
struct VLRFileEntry {
    bool isDirectory = false;
    std::string name;
    std::string fullPath;  // inside the file system; a directory's ends with "/"
    std::string filesystemName;
    std::string nativeURL;  // after the file system's URL transformer

    // The six keys script reads: "isFile", "isDirectory", "name", "fullPath",
    // "filesystemName", "nativeURL".
    Json dictionary() const;
};

}  // namespace vellora
