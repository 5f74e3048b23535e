/*
 * Keeps pictures and videos as plain files whose names carry their identifiers, with no index
 * beside them. addFile copies a file in under a new UUID, and the look-ups and the listing walk
 * the folder afresh on each call. They build each PhotoAsset through assetAt, so its details are
 * as current as that call. Failures come back as empty results, with a reason where the caller
 * passes somewhere to put it.
 */
#include "platform/system/PhotoLibrary.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

namespace vellora::platform {

namespace fs = std::filesystem;

namespace {

// Identifiers only ever hold these, so a name from a URL cannot leave the folder.
bool isIdentifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

// The value of one "name=value" pair of a raw query.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    std::size_t begin = 0;
    while (begin <= query.size()) {
        const std::size_t end = std::min(query.find('&', begin), query.size());
        const std::string_view pair = query.substr(begin, end - begin);
        // The length test comes first so that the character after the name exists. Requiring an
        // equals sign there keeps "id" from matching "idx=1".
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::string PhotoAsset::assetURL() const {
    // The extension fills two places, but assetForURLNow finds the asset by the id alone.
    return fmt::format("assets-library://asset/asset.{0}?id={1}&ext={0}", extension, identifier);
}

PhotoLibrary::PhotoLibrary() : folder_(defaultFolder()) {
}

PhotoLibrary::PhotoLibrary(fs::path folder) : folder_(std::move(folder)) {
}

fs::path PhotoLibrary::defaultFolder() {
    return Sandbox::current().home() / "Media" / "PhotoLibrary";
}

std::optional<PhotoAsset> PhotoLibrary::assetAt(const fs::path& path) const {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as an asset; folders and
    // vanished files do not.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    PhotoAsset asset;
    asset.fileName = path.filename().string();
    asset.identifier = path.stem().string();
    asset.extension = MimeTypes::extensionOfPath(asset.fileName);
    asset.typeIdentifier = MimeTypes::typeIdentifierForExtension(asset.extension);
    asset.mimeType = MimeTypes::mimeTypeForExtension(asset.extension);
    asset.size = static_cast<std::uint64_t>(info.st_size);
    // Whole milliseconds: 12 s and 345678901 ns give 12000 + 345 = 12345. The integer division
    // drops the rest.
    asset.date = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                 static_cast<double>(info.st_mtim.tv_nsec / 1000000);
    asset.path = path;
    return asset;
}

std::optional<PhotoAsset> PhotoLibrary::assetForURLNow(std::string_view url,
                                                       std::string* error) const {
    const auto parsed = URL::URLWithString(url);
    // A URL of another form is simply not found. error stays untouched, as it is kept for a folder
    // that cannot be read.
    if (!parsed || parsed->scheme() != "assets-library" || parsed->host() != "asset") {
        return std::nullopt;
    }
    const auto identifier = queryValue(parsed->query().value_or(""), "id");
    if (!identifier || !isIdentifier(*identifier)) {
        return std::nullopt;
    }
    std::error_code ec;
    // When the check itself fails, the code goes on so that opening the folder yields the error to
    // report.
    if (!fs::exists(folder_, ec) && !ec) {
        return std::nullopt;  // an empty library has no folder yet
    }
    fs::directory_iterator it(folder_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Names are compared with case, and the extension in the URL is not checked. The first
        // match ends the search, even if assetAt then refuses it because it is not a regular file.
        if (it->path().stem() == *identifier) {
            return assetAt(it->path());
        }
    }
    if (ec && error != nullptr) {
        *error = fmt::format("The photo library at {} cannot be read: {}", folder_.string(),
                             ec.message());
    }
    return std::nullopt;
}

void PhotoLibrary::assetForURL(std::string_view url, AssetCompletion completion) const {
    // The folder is read here, on the caller's thread; only the answer goes through the main
    // queue. An empty error text means the library was readable, so the completion then gets no
    // error.
    std::string error;
    auto asset = assetForURLNow(url, &error);
    std::optional<std::string> failure;
    if (!error.empty()) {
        failure = std::move(error);
    }
    MainQueue::post([completion = std::move(completion), asset = std::move(asset),
                     failure = std::move(failure)] {
        // An exception from the completion is logged here and does not travel on into the main
        // queue.
        try {
            completion(asset, failure);
        } catch (const std::exception& e) {
            Log::format("Photo library completion failed: {}", e.what());
        }
    });
}

std::optional<PhotoAsset> PhotoLibrary::addFile(const fs::path& path, std::string* error) {
    const auto fail = [error](std::string reason) -> std::optional<PhotoAsset> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return fail(fmt::format("{}: not a readable file", path.string()));
    }
    const std::string extension = MimeTypes::extensionOfPath(path.filename().string());
    if (extension.empty()) {
        // Without an extension the asset would have no type and no URL form.
        return fail(fmt::format("{}: the file name has no extension", path.string()));
    }
    // Read before anything is written, so a failure here leaves the library as it was.
    const auto modified = fs::last_write_time(path, ec);
    if (ec) {
        return fail(fmt::format("{}: {}", path.string(), ec.message()));
    }
    fs::create_directories(folder_, ec);
    if (ec) {
        return fail(fmt::format("{}: {}", folder_.string(), ec.message()));
    }
    // The new name keeps the extension's case, so "a.JPG" becomes a UUID followed by ".JPG".
    const fs::path target = folder_ / (newUUIDString() + "." + extension);
    fs::copy_file(path, target, fs::copy_options::none, ec);
    if (!ec) {
        // A copy gets the current time, while assetAt takes the asset's date from the file, so the
        // original time is put back.
        fs::last_write_time(target, modified, ec);
    }
    if (ec) {
        fs::remove(target, ec);
        return fail(fmt::format("{}: {}", target.string(), ec.message()));
    }
    return assetAt(target);
}

std::vector<PhotoAsset> PhotoLibrary::assets() const {
    std::vector<PhotoAsset> result;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // Files with other characters in their stem, such as "my photo.jpg", are left out, since
        // assetForURLNow would refuse their identifiers too.
        if (auto asset = assetAt(it->path()); asset && isIdentifier(asset->identifier)) {
            result.push_back(std::move(*asset));
        }
    }
    // A folder is walked in no fixed order, so sorting gives callers a stable list.
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
    return result;
}

std::optional<std::vector<std::uint8_t>> PhotoLibrary::getBytes(const PhotoAsset& asset,
                                                                std::uint64_t offset,
                                                                std::uint64_t length,
                                                                std::string* error) {
    const int fd = ::open(asset.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // Saved at once, because close may change errno before the message is made.
        const int errorNumber = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != nullptr) {
            *error = fmt::format("{}: {}", asset.path.string(), std::strerror(errorNumber));
        }
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Clamping the offset first keeps size - from from wrapping around, and offset and length are
    // never added, so huge values cannot overflow. With size 100, offset 90 and length 50, 10
    // bytes are read. An offset past the end gives an empty block, not a failure.
    const std::uint64_t from = std::min(offset, size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(length, size - from)));
    std::size_t done = 0;
    // pread may return less than asked, so reading goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n <= 0) {
            break;  // shorter than it was: what is there
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the zero bytes that were reserved but not filled.
    bytes.resize(done);
    return bytes;
}

}  // namespace vellora::platform
