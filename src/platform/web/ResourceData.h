#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// An immutable block of bytes for a custom scheme answer: owned, or a read-only memory
// mapping of a file, so a large media file reaches the web engine without a copy. Shared
// between the task and the engine, which may still be reading it after the task is gone.
class ResourceData {
  public:
    enum class Reading { Ordinary, MappedIfPossible };

    static std::shared_ptr<const ResourceData> withBytes(Bytes bytes);
    // Bytes that another object owns, kept alive with it: a result already in memory is
    // served without a copy.
    static std::shared_ptr<const ResourceData> withOwner(std::shared_ptr<const void> owner,
                                                         std::span<const std::uint8_t> bytes);
    // The whole file, or nothing when it cannot be read (missing, a folder, no permission).
    // MappedIfPossible falls back to an ordinary read when the file cannot be mapped.
    static std::shared_ptr<const ResourceData> withContentsOfFile(const std::filesystem::path& path,
                                                                  Reading reading);
    // Bytes [offset, offset + length) of another block (clamped to it), sharing its memory:
    // a range of a mapped media file is answered without a copy.
    static std::shared_ptr<const ResourceData> subdata(std::shared_ptr<const ResourceData> whole,
                                                       std::size_t offset, std::size_t length);

    ~ResourceData();
    ResourceData(const ResourceData&) = delete;
    ResourceData& operator=(const ResourceData&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool isMapped() const { return mapping_ != nullptr || (whole_ && whole_->isMapped()); }

  private:
    ResourceData() = default;

    Bytes owned_;
    void* mapping_ = nullptr;                    // the file mapping when mapped
    std::shared_ptr<const ResourceData> whole_;  // what a subdata block points into
    std::shared_ptr<const void> owner_;          // who owns the bytes, when another does
    std::span<const std::uint8_t> bytes_;
};

}  // namespace vellora::platform
