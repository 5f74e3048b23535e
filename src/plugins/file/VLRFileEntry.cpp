/*
 * Flattens a file entry into JSON for script, deriving isFile from isDirectory so the two flags
 * cannot disagree.
 */
#include "plugins/file/VLRFileEntry.h"

namespace vellora {

Json VLRFileEntry::dictionary() const {
    return Json{
        {"isFile", !isDirectory}, {"isDirectory", isDirectory},       {"name", name},
        {"fullPath", fullPath},   {"filesystemName", filesystemName}, {"nativeURL", nativeURL}};
}

}  // namespace vellora
