/*
 * Builds metadata JSON in which size, fullPath and name appear even when zero or empty, unlike the
 * optional fields.
 */
#include "plugins/file/VLRFileMetadata.h"

namespace vellora {

Json VLRFileMetadata::dictionary() const {
    Json result{{"size", size}, {"fullPath", fullPath}, {"name", name}};
    if (type) {
        result["type"] = *type;
    }
    if (lastModifiedDate) {
        result["lastModifiedDate"] = *lastModifiedDate;
    }
    return result;
}

}  // namespace vellora
