/*
 * Wraps a run of read-only bytes behind one span, whether they sit in an owned buffer, a file
 * mapping, a caller's object or another ResourceData. Each factory sets the span together with
 * whatever keeps its storage alive, so slices and mappings need no copying.
 */
#include "platform/web/ResourceData.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vellora::platform {

std::shared_ptr<const ResourceData> ResourceData::withBytes(Bytes bytes) {
    std::shared_ptr<ResourceData> data(new ResourceData());
    // The move comes first because the span must point into the buffer this object keeps.
    data->owned_ = std::move(bytes);
    data->bytes_ = std::span<const std::uint8_t>(data->owned_.data(), data->owned_.size());
    return data;
}

std::shared_ptr<const ResourceData> ResourceData::withOwner(std::shared_ptr<const void> owner,
                                                            std::span<const std::uint8_t> bytes) {
    std::shared_ptr<ResourceData> data(new ResourceData());
    // The owner is never read; holding it must be enough to keep the span's memory valid.
    data->owner_ = std::move(owner);
    data->bytes_ = bytes;
    return data;
}

std::shared_ptr<const ResourceData> ResourceData::withContentsOfFile(
    const std::filesystem::path& path, Reading reading) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    if (reading == Reading::MappedIfPossible) {
        // A failed mapping is not an error: control falls through to reading the file into memory.
        if (GMappedFile* mapping = g_mapped_file_new(path.c_str(), FALSE, nullptr)) {
            std::shared_ptr<ResourceData> data(new ResourceData());
            data->mapping_ = mapping;
            // An empty file maps to no contents at all.
            const auto* contents =
                reinterpret_cast<const std::uint8_t*>(g_mapped_file_get_contents(mapping));
            data->bytes_ =
                std::span<const std::uint8_t>(contents, g_mapped_file_get_length(mapping));
            return data;
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return nullptr;
    }
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return nullptr;
    }
    return withBytes(std::move(bytes));
}

std::shared_ptr<const ResourceData> ResourceData::subdata(std::shared_ptr<const ResourceData> whole,
                                                          std::size_t offset, std::size_t length) {
    std::shared_ptr<ResourceData> data(new ResourceData());
    if (whole) {
        // Clamping the offset first keeps the subtraction below from wrapping. With 10 bytes,
        // offset 8 and length 5 give 2 bytes; offset 12 gives none.
        offset = std::min(offset, whole->size());
        length = std::min(length, whole->size() - offset);
        data->bytes_ = whole->bytes().subspan(offset, length);
        data->whole_ = std::move(whole);
    }
    return data;
}

ResourceData::~ResourceData() {
    // Null unless the bytes were mapped; slices hold their whole, so the mapping outlasts them.
    if (mapping_ != nullptr) {
        g_mapped_file_unref(static_cast<GMappedFile*>(mapping_));
    }
}

}  // namespace vellora::platform
