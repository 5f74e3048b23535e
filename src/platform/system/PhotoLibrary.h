#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

// One picture or video of the photo library.
struct PhotoAsset {
    std::string identifier;                     // upper-case UUID text
    std::string extension;                      // as the file had it ("JPG", "png")
    std::string fileName;                       // identifier "." extension
    std::optional<std::string> typeIdentifier;  // registry type of the extension
    std::optional<std::string> mimeType;        // preferred MIME type of that type
    std::uint64_t size = 0;
    double date = 0;  // milliseconds since 1970 UTC (the file's modification time)
    std::filesystem::path path;

    // "assets-library://asset/asset.EXT?id=ID&ext=EXT", the URL pages use for it.
    std::string assetURL() const;
};

// The photo library of the application: a folder of the sandbox,
// home/Media/PhotoLibrary, holding one file per picture or video named by its
// identifier with its own extension ("3F2A…-….JPG"). The type comes from the
// extension, the size and the date from the file.
//
// Look-ups answer as a phone's library does: on the main queue, in a later turn,
// whichever thread asked.
class PhotoLibrary {
  public:
    // Answered with the asset, or nothing when there is none; error holds the
    // system's description when the library itself could not be read.
    using AssetCompletion =
        std::function<void(std::optional<PhotoAsset> asset, std::optional<std::string> error)>;

    // The library of the current sandbox.
    PhotoLibrary();
    explicit PhotoLibrary(std::filesystem::path folder);

    static std::filesystem::path defaultFolder();  // Sandbox::current().home()/Media/PhotoLibrary
    const std::filesystem::path& folder() const { return folder_; }

    // Finds the asset an "assets-library://asset/…?id=ID&ext=EXT" URL names.
    void assetForURL(std::string_view url, AssetCompletion completion) const;
    // The same look-up, answered at once (for tools and the look-up itself).
    std::optional<PhotoAsset> assetForURLNow(std::string_view url, std::string* error) const;

    // Copies a file into the library under a new identifier, keeping its extension
    // and modification time. Nothing (and the reason in error) when it cannot be read
    // or written.
    std::optional<PhotoAsset> addFile(const std::filesystem::path& path, std::string* error);
    // Every asset, by file name.
    std::vector<PhotoAsset> assets() const;

    // Up to length bytes of the asset from offset, in one block; fewer at its end.
    // Nothing (and the reason in error) when the file cannot be read.
    static std::optional<std::vector<std::uint8_t>> getBytes(const PhotoAsset& asset,
                                                             std::uint64_t offset,
                                                             std::uint64_t length,
                                                             std::string* error);

  private:
    std::optional<PhotoAsset> assetAt(const std::filesystem::path& path) const;

    std::filesystem::path folder_;
};

}  // namespace vellora::platform
