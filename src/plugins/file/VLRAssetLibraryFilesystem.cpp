/*
 * Presents photo library assets through the general file system interface. A read or a metadata
 * request first turns the file system URL into an "assets-library:" URL, looks the asset up with a
 * fresh library session and answers through the callback; a read then fetches its bytes on the
 * background queue and posts the reply to the main thread. Entries are built from the path text
 * alone. Requests to change, list or navigate the library end in a fixed refusal. The name and the
 * URL transformer sit behind one mutex, and their accessors hand out copies.
 */
#include "plugins/file/VLRAssetLibraryFilesystem.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Log.h"
#include "platform/system/PhotoLibrary.h"
#include "plugins/file/VLRFileErrorCode.h"
#include "plugins/file/VLRFileMetadata.h"
#include "plugins/file/VLRLocalFilesystem.h"

namespace vellora {

using platform::Log;
using platform::PhotoAsset;
using platform::PhotoLibrary;
using S = VLRCommandStatus;

namespace {

constexpr std::string_view kVlrfilePrefix = "vlrfile://localhost/assets-library";

VLRPluginResult ioError(VLRFileErrorCode code) {
    return VLRPluginResult::resultWithStatusMessageAsInt(S::IOError, toInt(code));
}

VLRPluginResult malformed(const char* text) {
    return VLRPluginResult::resultWithStatusMessageAsString(S::MalformedUrl, text);
}

// Takes off one slash and no more: "/asset/" becomes "/asset", and "/" alone becomes empty text.
std::string withoutOneTrailingSlash(std::string path) {
    if (path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

// The last component of the path part, followed by the query as it is.
std::string lastComponentWithQuery(std::string_view fullPath) {
    // The query is split off before the path is searched, so a "/" inside the query is not taken
    // for a separator. "/asset/asset.JPG?id=1&ext=JPG" gives "asset.JPG?id=1&ext=JPG", and "/"
    // stays "/".
    const std::size_t question = fullPath.find('?');
    std::string_view path = fullPath.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : fullPath.substr(question);
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && path.size() > 1) {
        path.remove_prefix(slash + 1);
    }
    return std::string(path) + std::string(query);
}

// Reads and metadata requests both take their lookup text from here, so the same file system URL
// leads both to the same asset.
std::string photoLibraryText(const VLRFilesystemURL& url) {
    const auto assetURL = VLRAssetLibraryFilesystem::assetLibraryURLForLocalURL(url);
    return assetURL ? assetURL->absoluteString() : std::string();
}

}  // namespace

// byteReader_ is set here and not assigned again, which is why the mutex covers only the name and
// the transformer.
VLRAssetLibraryFilesystem::VLRAssetLibraryFilesystem(std::string name, ByteReader byteReader)
    : name_(std::move(name)), byteReader_(std::move(byteReader)) {
}

std::optional<platform::URL> VLRAssetLibraryFilesystem::assetLibraryURLForLocalURL(
    const VLRFilesystemURL& url) {
    const auto own = url.url();
    if (!own) {
        return std::nullopt;
    }
    if (own->scheme() != "vlrfile") {
        return own;
    }
    const std::string& text = own->absoluteString();
    // substr throws when its start lies beyond the end of the text, so the length is tested first;
    // text no longer than the prefix leaves an empty rest.
    const std::string rest =
        text.size() > kVlrfilePrefix.size() ? text.substr(kVlrfilePrefix.size()) : std::string();
    return platform::URL::URLWithString("assets-library:/" + rest);
}

// ---- entries ----

VLRFileEntry VLRAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath,
                                                         bool isDirectory) {
    VLRFileEntry entry;
    entry.isDirectory = isDirectory;
    // The name comes from the path as it was passed, before a directory gets its closing slash
    // below. For an asset it keeps the query, because the id in the query is what tells assets
    // apart.
    entry.name = lastComponentWithQuery(fullPath);
    entry.fullPath = fullPath;
    if (isDirectory && !entry.fullPath.ends_with('/')) {
        entry.fullPath += '/';
    }
    entry.filesystemName = name();
    // fullPath is expected to begin with "/": together with the one slash here it forms the "//"
    // of the library URL. If the result does not parse, the plain text is used, so nativeURL is
    // filled either way.
    const std::string text = "assets-library:/" + entry.fullPath;
    const auto native = platform::URL::URLWithString(text);
    entry.nativeURL = native ? native->absoluteString() : text;
    // The getter returns a copy, so the transformer runs with the mutex released and may itself
    // call back into this object.
    if (const auto transformer = urlTransformer()) {
        entry.nativeURL = transformer(entry.nativeURL);
    }
    return entry;
}

// The result holds an entry for whatever URL comes in, described as a file; a URL without a full
// path is treated as having an empty one.
std::optional<VLRFileEntry> VLRAssetLibraryFilesystem::makeEntryForLocalURL(
    const VLRFilesystemURL& url) {
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

VLRPluginResult VLRAssetLibraryFilesystem::entryForLocalURI(const VLRFilesystemURL& url) {
    // The library is not asked: an entry names an asset whether or not it exists.
    return VLRPluginResult::resultWithStatusMessageAsDictionary(
        S::OK, makeEntryForPath(url.fullPath().value_or(""), false).dictionary());
}

// ---- refusals: the library is read-only and has no directories ----

VLRPluginResult VLRAssetLibraryFilesystem::getFileForURL(const VLRFilesystemURL&,
                                                         const std::optional<std::string>&,
                                                         const Json&) {
    // The refusals differ in form: some carry a text under MalformedUrl, some a numeric file error
    // under IOError, and setMetadataForURL only a bare Error status. A caller cannot count on
    // finding a code in each of them.
    return malformed("getFile not supported for assets-library URLs.");
}

VLRPluginResult VLRAssetLibraryFilesystem::getParentForURL(const VLRFilesystemURL&) {
    return ioError(VLRFileErrorCode::NotReadable);
}

VLRPluginResult VLRAssetLibraryFilesystem::setMetadataForURL(const VLRFilesystemURL&, const Json&) {
    return VLRPluginResult::resultWithStatus(S::Error);
}

VLRPluginResult VLRAssetLibraryFilesystem::removeFileAtURL(const VLRFilesystemURL&) {
    return ioError(VLRFileErrorCode::InvalidModification);
}

VLRPluginResult VLRAssetLibraryFilesystem::recursiveRemoveFileAtURL(const VLRFilesystemURL&) {
    return malformed("removeRecursively not supported for assets-library URLs.");
}

VLRPluginResult VLRAssetLibraryFilesystem::readEntriesAtURL(const VLRFilesystemURL&) {
    return malformed("readEntries not supported for assets-library URLs.");
}

VLRPluginResult VLRAssetLibraryFilesystem::truncateFileAtURL(const VLRFilesystemURL&,
                                                             std::uint64_t) {
    return ioError(VLRFileErrorCode::NoModificationAllowed);
}

VLRPluginResult VLRAssetLibraryFilesystem::writeToFileAtURL(const VLRFilesystemURL&,
                                                            std::span<const std::uint8_t>, bool) {
    return ioError(VLRFileErrorCode::NoModificationAllowed);
}

// The copy is asked of the destination, so this refuses copies and moves into the library. The
// callback runs before this method returns, unlike those of the read and metadata requests.
void VLRAssetLibraryFilesystem::copyFileToURL(const VLRFilesystemURL&, const std::string&,
                                              const std::shared_ptr<VLRFileSystem>&,
                                              const VLRFilesystemURL&, bool,
                                              VLRResultCompletion callback) {
    callback(ioError(VLRFileErrorCode::InvalidModification));
}

// ---- reading ----

void VLRAssetLibraryFilesystem::readFileAtURL(const VLRFilesystemURL& url, std::int64_t start,
                                              std::int64_t end, VLRReadCompletion callback) {
    // A new library session for every read; it answers on the main thread.
    PhotoLibrary().assetForURL(photoLibraryText(url), [start, end, reader = byteReader_,
                                                       callback = std::move(callback)](
                                                          std::optional<PhotoAsset> asset,
                                                          std::optional<std::string> error) {
        // An error from the library is reported as Security and its text goes only to the log. No
        // error and no asset together mean that nothing matches the URL, which is NotFound.
        if (error) {
            Log::format("Error: {}", *error);
            callback(std::nullopt, std::string(), toInt(VLRFileErrorCode::Security));
            return;
        }
        if (!asset) {
            callback(std::nullopt, std::string(), toInt(VLRFileErrorCode::NotFound));
            return;
        }
        // A negative start counts as 0, so a range from -5 to 10 reads 10 bytes from the
        // beginning.
        const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
        // end - start in 64 bits could overflow; a range that is not positive reads to
        // the end. Either way it is clamped to the asset before anything is allocated.
        const bool ranged = end > start && end >= 0;
        // The inner min keeps the unsigned subtraction from wrapping: an offset at or past the end
        // leaves 0 bytes. For an asset of 1000 bytes and start 200 the rest is 800; end 500 then
        // reads 300 bytes, while end 5000 or end 0 reads 800.
        const std::uint64_t rest = asset->size - std::min(offset, asset->size);
        const std::uint64_t length =
            ranged ? std::min(static_cast<std::uint64_t>(end) - offset, rest) : rest;
        // A read over the limit is refused as a whole rather than cut short, so the caller never
        // mistakes a part for the full range. A length equal to the limit still passes.
        if (length > VLRLocalFilesystem::kMaxReadLength) {
            callback(std::nullopt, std::string(), toInt(VLRFileErrorCode::NotReadable));
            return;
        }
        // The bytes are read off the main thread; the answer comes back to it.
        platform::BackgroundQueue::shared().submit([reader, asset = std::move(*asset), offset,
                                                    length, callback] {
            // Success is judged by this optional alone: if the reader returns nothing or runs out
            // of memory it stays unset, and the reply below reports a failure.
            std::optional<std::vector<std::uint8_t>> bytes;
            std::string readError;
            platform::runGuarded("a photo read", [&] {
                try {
                    bytes = reader(asset, offset, length, &readError);
                } catch (const std::bad_alloc&) {
                    readError = "out of memory";
                }
            });
            platform::MainQueue::post([bytes = std::move(bytes), readError,
                                       mimeType = asset.mimeType.value_or(""), callback] {
                platform::runGuarded("a photo read reply", [&] {
                    // The reader's own text is logged and the caller gets the Security code, the
                    // same as for an error of the lookup.
                    if (!bytes) {
                        Log::format("Error: {}", readError);
                        callback(std::nullopt, std::string(), toInt(VLRFileErrorCode::Security));
                        return;
                    }
                    // Bytes that are present mean success, with code 0; an asset without a known
                    // type passes an empty MIME type.
                    callback(bytes, mimeType, 0);
                });
            });
        });
    });
}

void VLRAssetLibraryFilesystem::getFileMetadataForURL(const VLRFilesystemURL& url,
                                                      VLRResultCompletion callback) {
    // The full path is copied out of the URL now, because the answer arrives after this call has
    // returned and the reference may no longer be valid by then.
    PhotoLibrary().assetForURL(
        photoLibraryText(url),
        [fullPath = url.fullPath().value_or(""), callback = std::move(callback)](
            std::optional<PhotoAsset> asset, std::optional<std::string> error) {
            if (error) {
                // The library's error text goes to the caller here, whereas a read reports the
                // same kind of error as a number.
                callback(VLRPluginResult::resultWithStatusMessageAsString(S::IOError, *error));
                return;
            }
            if (!asset) {
                callback(ioError(VLRFileErrorCode::NotFound));
                return;
            }
            VLRFileMetadata metadata;
            metadata.size = asset->size;
            metadata.fullPath = fullPath;
            metadata.name = asset->fileName;
            // The type is derived from the file name, while a read reports the type stored with
            // the asset, so the two can differ for one asset.
            metadata.type = getMimeTypeFromPath(asset->fileName);
            metadata.lastModifiedDate = asset->date;
            callback(
                VLRPluginResult::resultWithStatusMessageAsDictionary(S::OK, metadata.dictionary()));
        });
}

std::optional<std::string> VLRAssetLibraryFilesystem::filesystemPathForURL(
    const VLRFilesystemURL& url) const {
    // A photo library URL answers with the path of the URL itself, any other with its full path.
    // The optional is filled in both cases, with empty text if there is no path.
    const auto own = url.url();
    if (own && own->scheme() == "assets-library") {
        return withoutOneTrailingSlash(own->path());
    }
    return withoutOneTrailingSlash(url.fullPath().value_or(""));
}

std::optional<std::string> VLRAssetLibraryFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
    return VLRLocalFilesystem::getMimeTypeFromPath(path);
}

// ---- properties ----

std::string VLRAssetLibraryFilesystem::name() const {
    const std::lock_guard lock(mutex_);
    return name_;
}

void VLRAssetLibraryFilesystem::setName(std::string name) {
    const std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

VLRUrlTransformer VLRAssetLibraryFilesystem::urlTransformer() const {
    // Returning a copy lets the caller run the transformer without the lock; a copy taken earlier
    // stays usable after a new one is set.
    const std::lock_guard lock(mutex_);
    return urlTransformer_;
}

void VLRAssetLibraryFilesystem::setUrlTransformer(VLRUrlTransformer transformer) {
    const std::lock_guard lock(mutex_);
    urlTransformer_ = std::move(transformer);
}

}  // namespace vellora
