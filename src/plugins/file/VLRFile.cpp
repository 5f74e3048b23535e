#include "plugins/file/VLRFile.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/Utf8.h"
#include "plugins/file/VLRAssetLibraryFilesystem.h"
#include "plugins/file/VLRFileErrorCode.h"
#include "plugins/file/VLRFilesystemPathForURL.h"
#include "plugins/file/VLRFilesystemURLProtocol.h"
#include "plugins/file/VLRLocalFilesystem.h"
#include "plugins/file/VLRURLforFilesystemPath.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRViewController.h"

namespace vellora {

namespace fs = std::filesystem;
using platform::Log;
using S = VLRCommandStatus;

namespace {

// Used when the setting is missing or is not a string. Each name has to be a key of the roots map
// in pluginInitialize, or it is logged and skipped.
constexpr std::string_view kDefaultExtraFileSystems =
    "library,library-nosync,documents,documents-nosync,cache,bundle,root";

// Guards currentFilePlugin, which is weak so that this global does not keep a discarded plugin
// alive.
std::mutex filePluginMutex;
std::weak_ptr<VLRFile> currentFilePlugin;

VLRPluginResult fileError(S status, VLRFileErrorCode code) {
    return VLRPluginResult::resultWithStatusMessageAsInt(status, toInt(code));
}

// Changes ASCII letters only and does not depend on the locale; the bytes of other UTF-8
// characters pass through untouched.
std::string lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A path with "." parts and redundant separators removed, without a trailing "/";
// symbolic links resolved, so the roots are spelled as resolved file URLs are.
std::string standardized(const fs::path& path) {
    // weakly_canonical also accepts a path whose last parts do not exist yet, which matters
    // because pluginInitialize standardizes folders before it creates them. If it fails, the path
    // is only tidied as text and links stay unresolved.
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) {
        result = path.lexically_normal();
    }
    std::string text = result.string();
    // The length test keeps the root "/" from being reduced to empty text.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// A value of another type counts as absent; numbers are not turned into text.
std::optional<std::string> textArgument(const VLRInvokedUrlCommand& command, std::size_t index) {
    const Json value = command.argumentAtIndex(index);
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

// Numbers beyond 64 bits are clamped to its range rather than converted undefined.
std::int64_t integerArgument(const VLRInvokedUrlCommand& command, std::size_t index,
                             std::int64_t fallback) {
    // The unsigned test has to come first, because is_number_integer is true for unsigned values
    // as well and a large one would then turn negative. 18446744073709551615 is clamped to
    // 9223372036854775807.
    const Json value = command.argumentAtIndex(index);
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(
            value.get<std::uint64_t>(),
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN compares false with both limits below and would reach the cast, whose result is
        // undefined for it.
        if (std::isnan(number)) {
            return fallback;
        }
        // 2^63 is the first double beyond the range; INT64_MIN is itself a double.
        if (number >= 9223372036854775808.0) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (number <= -9223372036854775808.0) {
            return std::numeric_limits<std::int64_t>::min();
        }
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(number);
    }
    // Booleans are accepted as 1 and 0 here, whereas sizeArgument rejects them as the wrong type.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return fallback;
}

// A length or position in a file as script gives it: a whole number from 0 to 2^53 - 1
// (what a script number holds exactly). Absent reads as 0.
enum class SizeArgument { Valid, WrongType, OutOfRange };
SizeArgument sizeArgument(const VLRInvokedUrlCommand& command, std::size_t index,
                          std::uint64_t& size) {
    constexpr double kLargest = 9007199254740991.0;
    const Json value = command.argumentAtIndex(index);
    // Set before the tests, so an absent argument leaves 0 behind.
    size = 0;
    if (value.is_null()) {
        return SizeArgument::Valid;
    }
    if (!value.is_number()) {
        return SizeArgument::WrongType;
    }
    if (value.is_number_unsigned()) {
        // The value is stored before it is checked, so size may hold a number that is too large;
        // callers must look at the result before they use it.
        size = value.get<std::uint64_t>();
        return size <= static_cast<std::uint64_t>(kLargest) ? SizeArgument::Valid
                                                            : SizeArgument::OutOfRange;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 || number > static_cast<std::int64_t>(kLargest)) {
            return SizeArgument::OutOfRange;
        }
        size = static_cast<std::uint64_t>(number);
        return SizeArgument::Valid;
    }
    const double number = value.get<double>();
    // The comparison is written as a negated range so that NaN, which fails both halves, is
    // refused too. 3.0 passes as 3, while 3.5 differs from its floor and is out of range.
    if (!(number >= 0 && number <= kLargest) || std::floor(number) != number) {
        return SizeArgument::OutOfRange;  // NaN, infinities, negatives and fractions too
    }
    size = static_cast<std::uint64_t>(number);
    return SizeArgument::Valid;
}

// Decodes percent escapes, then escapes again what may not stand in a URL, so script
// may pass URLs written either way.
std::string reencodeURL(std::string_view text) {
    // Text with escapes that cannot be decoded is taken as it stands. Decoding first keeps an
    // existing escape from being escaped twice: "a%20b" and "a b" both end as "a%20b".
    const std::string decoded =
        platform::URL::stringByRemovingPercentEncoding(text).value_or(std::string(text));
    std::string result;
    // The text is encoded in pieces between the "#" signs, which are put back as they are, so a
    // fragment survives: "a b#c d" becomes "a%20b#c%20d". A "#" at the very end leaves an empty
    // last piece, which ends the loop.
    std::size_t begin = 0;
    while (true) {
        const std::size_t hash = decoded.find('#', begin);
        const std::size_t end = hash == std::string::npos ? decoded.size() : hash;
        result += platform::URL::stringByAddingPercentEncoding(
            std::string_view(decoded).substr(begin, end - begin), platform::URLCharacterSet::Query);
        if (hash == std::string::npos) {
            return result;
        }
        result += '#';
        begin = hash + 1;
    }
}

// One character per byte; bytes above 0x7F become the characters of the same number.
std::string binaryString(const std::vector<std::uint8_t>& bytes) {
    // The result is UTF-8, so a byte from 0x80 up takes two: 0xE9 becomes 0xC3 0xA9. The reserved
    // size is therefore only the least that is needed, and the text can grow to twice that.
    std::string result;
    result.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            result += static_cast<char>(byte);
        } else {
            result += static_cast<char>(0xC0 | (byte >> 6));
            result += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return result;
}

// The query is dropped, so "/docs/a.txt?x=1" and "/docs/a.txt/" both give "a.txt". The root "/"
// gives empty text, which copyOrMove then refuses as a name.
std::string lastPathComponent(std::string_view fullPath) {
    std::string_view path = fullPath.substr(0, fullPath.find('?'));
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The table is built on the first call and shared by all instances. Its keys are the action names
// a command is matched by, so they must stay the same even if a method is renamed.
const VLRActionTable& VLRFile::actionTable() const {
    static const VLRActionTable table = VLRActionTable::of<VLRFile>({
        {"requestFileSystem", &VLRFile::requestFileSystem},
        {"requestAllFileSystems", &VLRFile::requestAllFileSystems},
        {"requestAllPaths", &VLRFile::requestAllPaths},
        {"resolveLocalFileSystemURI", &VLRFile::resolveLocalFileSystemURI},
        {"getFile", &VLRFile::getFile},
        {"getDirectory", &VLRFile::getDirectory},
        {"getParent", &VLRFile::getParent},
        {"setMetadata", &VLRFile::setMetadata},
        {"remove", &VLRFile::remove},
        {"removeRecursively", &VLRFile::removeRecursively},
        {"copyTo", &VLRFile::copyTo},
        {"moveTo", &VLRFile::moveTo},
        {"getFileMetadata", &VLRFile::getFileMetadata},
        {"readEntries", &VLRFile::readEntries},
        {"readAsText", &VLRFile::readAsText},
        {"readAsDataURL", &VLRFile::readAsDataURL},
        {"readAsArrayBuffer", &VLRFile::readAsArrayBuffer},
        {"readAsBinaryString", &VLRFile::readAsBinaryString},
        {"truncate", &VLRFile::truncate},
        {"write", &VLRFile::write},
        {"testFileExists", &VLRFile::testFileExists},
        {"testDirectoryExists", &VLRFile::testDirectoryExists},
        {"getFreeDiskSpace", &VLRFile::getFreeDiskSpace},
        {"_getLocalFilesystemPath", &VLRFile::_getLocalFilesystemPath},
    });
    return table;
}

// ---- initialisation and registry ----

std::shared_ptr<VLRFile> VLRFile::filePlugin() {
    // Gives null before a plugin has been initialised and after the last one has been destroyed;
    // the caller's pointer keeps it alive while in use.
    const std::lock_guard lock(filePluginMutex);
    return currentFilePlugin.lock();
}

std::shared_ptr<VLRFile> VLRFile::from(const std::shared_ptr<VLRCommandDelegate>& delegate) {
    if (delegate) {
        if (auto file = std::dynamic_pointer_cast<VLRFile>(delegate->getCommandInstance("File"))) {
            return file;
        }
    }
    return filePlugin();
}

// Only the setting's key is lowered for the comparison, so name must be passed in lower case
// already. The value comes back in lower case too, which is why callers compare it with lower-case
// words. A missing setting or one that is not a string gives null.
Json VLRFile::preference(std::string_view name) const {
    const auto controller = viewController();
    if (!controller) {
        return nullptr;
    }
    const Json settings = controller->settings();
    if (!settings.is_object()) {
        return nullptr;
    }
    for (const auto& [key, value] : settings.items()) {
        if (lowercase(key) == name && value.is_string()) {
            return lowercase(value.get<std::string>());
        }
    }
    return nullptr;
}

void VLRFile::pluginInitialize() {
    {
        // The lock covers just this assignment. shared_from_this needs the plugin to be owned by a
        // shared_ptr already, so this cannot move into the constructor.
        const std::lock_guard lock(filePluginMutex);
        currentFilePlugin = std::static_pointer_cast<VLRFile>(shared_from_this());
    }
    VLRFilesystemURLProtocol::registerClass();
    // Starting from an empty list keeps a second initialisation from registering the same file
    // systems again.
    fileSystems_.clear();
    const auto& sandbox = platform::Sandbox::current();
    appLibraryPath_ = standardized(sandbox.library() / "files");
    appTempPath_ = standardized(sandbox.tmp());
    rootDocsPath_ = standardized(sandbox.documents());

    // Without the setting, "persistent" lies in the documents folder; "library" puts it in the
    // "files" folder of the library instead.
    const Json location = preference("iospersistentfilelocation");
    const std::string persistentLocation =
        location.is_string() ? location.get<std::string>() : "compatibility";

    std::error_code ec;
    // The order of registration is part of the behaviour: requestFileSystem uses its type argument
    // as an index into the list, so with both registered "temporary" is 0 and "persistent" is 1.
    // New file systems belong after these two. A folder that exists already is no error here.
    fs::create_directories(appTempPath_, ec);
    if (ec) {
        Log::format("Unable to create temporary directory: {}", ec.message());
    } else {
        registerFilesystem(std::make_shared<VLRLocalFilesystem>("temporary", appTempPath_));
    }

    if (persistentLocation == "library") {
        fs::create_directories(appLibraryPath_, ec);
        if (ec) {
            Log::format("Unable to create library directory: {}", ec.message());
        } else {
            registerFilesystem(std::make_shared<VLRLocalFilesystem>("persistent", appLibraryPath_));
        }
    } else if (persistentLocation == "compatibility") {
        registerFilesystem(std::make_shared<VLRLocalFilesystem>("persistent", rootDocsPath_));
    } else {
        // A wrong setting must not stop the application: without "persistent" the
        // page still runs and the log says why.
        Log::write(
            "File plugin configuration error: Please set iosPersistentFileLocation in "
            "config.xml to one of \"library\" (for new applications) or \"compatibility\" "
            "(for compatibility with previous versions)");
    }
    registerFilesystem(std::make_shared<VLRAssetLibraryFilesystem>("assets-library"));

    const Json extras = preference("iosextrafilesystems");
    const std::string extraList =
        extras.is_string() ? extras.get<std::string>() : std::string(kDefaultExtraFileSystems);
    std::vector<std::string> names;
    // The loop also runs when begin equals the length, so text after the last comma counts even if
    // it is empty. "cache,root" gives two names, and an empty list gives one empty name. Spaces
    // are kept, so " root" is not the same name as "root".
    for (std::size_t begin = 0; begin <= extraList.size();) {
        const std::size_t comma = std::min(extraList.find(',', begin), extraList.size());
        names.push_back(extraList.substr(begin, comma - begin));
        begin = comma + 1;
    }
    const std::string library = standardized(sandbox.library());
    const std::string documents = rootDocsPath_;
    // The "nosync" roots are subfolders of the library and documents roots, so their files can be
    // reached under two names; fileSystemURLforLocalPath decides which one is reported.
    const std::map<std::string, std::string, std::less<>> roots{
        {"library", library},
        {"library-nosync", library + "/NoCloud"},
        {"documents", documents},
        {"documents-nosync", documents + "/NoCloud"},
        {"cache", standardized(sandbox.caches())},
        {"bundle", standardized(platform::Bundle::mainBundle().bundlePath())},
        {"root", "/"},
    };
    // These two folders are set up only if the list asks for them. They are created first so that
    // the backup exclusion has a folder to mark.
    for (const char* noSync : {"library-nosync", "documents-nosync"}) {
        if (std::find(names.begin(), names.end(), noSync) != names.end()) {
            const std::string& path = roots.at(noSync);
            fs::create_directories(path, ec);
            platform::BackupExclusion::setExcluded(path, true, nullptr);
        }
    }
    std::set<std::string, std::less<>> registered;
    for (const auto& name : names) {
        // A name listed twice is registered once; a second copy would take up an index and could
        // never be found by name.
        if (registered.contains(name)) {
            continue;
        }
        const auto root = roots.find(name);
        if (root == roots.end()) {
            Log::format("Unrecognized extra filesystem identifier: {}", name);
            continue;
        }
        registered.insert(name);
        // The application's own files: script reads them and changes none.
        registerFilesystem(
            std::make_shared<VLRLocalFilesystem>(name, root->second, name == "bundle"));
    }
}

// Appends, so the position a file system gets here is the type number requestFileSystem knows it
// by. A null pointer is ignored, which lets the lookups use the list entries without testing them.
void VLRFile::registerFilesystem(std::shared_ptr<VLRFileSystem> fileSystem) {
    if (!fileSystem) {
        return;
    }
    if (const auto delegate = commandDelegate()) {
        // Asks each time, so a transformer installed later still applies.
        std::weak_ptr<VLRCommandDelegate> weakDelegate = delegate;
        // The delegate is held weakly so that a file system does not keep it alive. If it is gone,
        // or has no transformer at that moment, the URL is returned unchanged.
        fileSystem->setUrlTransformer([weakDelegate](std::string_view url) {
            const auto current = weakDelegate.lock();
            const auto transformer = current ? current->urlTransformer() : VLRUrlTransformer();
            return transformer ? transformer(url) : std::string(url);
        });
    }
    fileSystems_.push_back(std::move(fileSystem));
}

// The first file system with the name wins, so an earlier registration hides a later one of the
// same name.
std::shared_ptr<VLRFileSystem> VLRFile::fileSystemByName(std::string_view name) const {
    for (const auto& fileSystem : fileSystems_) {
        if (fileSystem->name() == name) {
            return fileSystem;
        }
    }
    return nullptr;
}

// Null stands both for a URL that names no file system and for a name that is not registered; the
// actions answer the two cases alike.
std::shared_ptr<VLRFileSystem> VLRFile::filesystemForURL(const VLRFilesystemURL& url) const {
    const auto name = url.fileSystemName();
    return name ? fileSystemByName(*name) : nullptr;
}

std::optional<VLRFilesystemURL> VLRFile::fileSystemURLforArg(std::string_view urlArg) const {
    if (urlArg.starts_with("file://")) {
        const auto url = platform::URL::URLWithString(urlArg);
        if (!url) {
            return std::nullopt;
        }
        // The path is standardized because the roots were, so a path that runs through a symbolic
        // link still falls under its root.
        return fileSystemURLforLocalPath(standardized(url->path()));
    }
    VLRFilesystemURL url(urlArg);
    if (!url.url()) {
        return std::nullopt;
    }
    return url;
}

// Several file systems can contain the same path; the one that leaves the shortest full path has
// the deepest root and is chosen. If "root" gives "/d/Documents/a.txt" and "documents" gives
// "/a.txt", the lengths are 18 and 6 and "documents" wins.
std::optional<VLRFilesystemURL> VLRFile::fileSystemURLforLocalPath(
    std::string_view localPath) const {
    std::optional<VLRFilesystemURL> best;
    std::size_t bestLength = 0;
    for (const auto& fileSystem : fileSystems_) {
        const auto* lookup = dynamic_cast<const VLRURLforFilesystemPath*>(fileSystem.get());
        if (lookup == nullptr) {
            continue;
        }
        auto url = lookup->URLforFilesystemPath(std::string(localPath));
        if (!url || !url->fullPath()) {
            continue;
        }
        const std::size_t length = url->fullPath()->size();
        // The strict comparison lets the earlier registration win a tie. With the "compatibility"
        // setting "persistent" and "documents" have the same root, so such a path is reported
        // under "persistent".
        if (!best || length < bestLength) {
            best = std::move(url);
            bestLength = length;
        }
    }
    return best;
}

std::optional<std::string> VLRFile::filesystemPathForURL(const VLRFilesystemURL& url) const {
    const auto name = url.fileSystemName();
    if (!name) {
        return std::nullopt;
    }
    // The search goes on until both the name and the interface fit, so a file system that cannot
    // give local paths yields no result rather than ending the lookup early.
    for (const auto& fileSystem : fileSystems_) {
        const auto* lookup = dynamic_cast<const VLRFilesystemPathForURL*>(fileSystem.get());
        if (lookup != nullptr && fileSystem->name() == *name) {
            return lookup->filesystemPathForURL(url);
        }
    }
    return std::nullopt;
}

std::optional<VLRFileEntry> VLRFile::makeEntryForURL(const platform::URL& url) const {
    const auto resolved = fileSystemURLforArg(url.absoluteString());
    return resolved ? makeEntryForLocalURL(*resolved) : std::nullopt;
}

std::optional<VLRFileEntry> VLRFile::makeEntryForLocalURL(const VLRFilesystemURL& url) const {
    const auto fileSystem = filesystemForURL(url);
    return fileSystem ? fileSystem->makeEntryForLocalURL(url) : std::nullopt;
}

std::optional<VLRFileEntry> VLRFile::makeEntryForPath(const std::string& fullPath,
                                                      std::string_view fileSystemName,
                                                      bool isDirectory) const {
    const auto fileSystem = fileSystemByName(fileSystemName);
    if (!fileSystem) {
        return std::nullopt;
    }
    return fileSystem->makeEntryForPath(fullPath, isDirectory);
}

std::optional<VLRFileEntry> VLRFile::getDirectoryEntry(const std::string& localPath,
                                                       bool isDirectory) const {
    const auto url = fileSystemURLforLocalPath(localPath);
    if (!url || !url->fileSystemName()) {
        return std::nullopt;
    }
    return makeEntryForPath(url->fullPath().value_or(""), *url->fileSystemName(), isDirectory);
}

std::optional<std::string> VLRFile::getMimeTypeFromPath(const std::optional<std::string>& path) {
    return VLRLocalFilesystem::getMimeTypeFromPath(path);
}

// Compares local paths instead of URLs, so the documents folder is recognised as a root even when
// it is addressed through the "root" file system. A URL without a local path is not a root.
bool VLRFile::isAFileSystemRoot(const VLRFilesystemURL& url) const {
    const auto path = filesystemPathForURL(url);
    if (!path) {
        return false;
    }
    // The root of one file system is an ordinary folder of another ("root" reaches them
    // all); removing or moving it would take that file system away.
    for (const auto& fileSystem : fileSystems_) {
        const auto* local = dynamic_cast<const VLRLocalFilesystem*>(fileSystem.get());
        if (local != nullptr && platform::SandboxAccess::isRoot(*path, local->fsRoot())) {
            return true;
        }
    }
    return false;
}

// Measures the volume that holds the documents folder, so pluginInitialize must have set
// rootDocsPath_. f_bavail counts the blocks open to ordinary processes; it is widened before the
// multiplication so the product is formed in 64 bits. 1000 blocks of 4096 bytes give 4096000.
std::optional<std::uint64_t> VLRFile::freeDiskSpace() const {
    struct statvfs info {};
    if (::statvfs(rootDocsPath_.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// ---- helpers of the actions ----

void VLRFile::Answer::operator()(const VLRPluginResult& result) const {
    if (!answered->exchange(true)) {
        plugin->reply(command, result);
    }
}

// Turns an exception into an Abort reply, so that script is not left waiting. If the work had
// already answered before it threw, the flag drops this second reply.
void VLRFile::Answer::guard(const std::function<void()>& work) const {
    try {
        work();
    } catch (const std::exception& e) {
        Log::format("File plugin: background work failed: {}", e.what());
        (*this)(fileError(S::IOError, VLRFileErrorCode::Abort));
    } catch (...) {
        Log::write("File plugin: background work failed");
        (*this)(fileError(S::IOError, VLRFileErrorCode::Abort));
    }
}

// The Answer owns the plugin and a copy of the command, so both outlive the action that started
// the work.
VLRFile::Answer VLRFile::answerFor(const VLRInvokedUrlCommand& command) const {
    return Answer{std::static_pointer_cast<const VLRFile>(shared_from_this()), command,
                  std::make_shared<std::atomic<bool>>(false)};
}

// If the delegate is gone the work is not started; reply would find no delegate either.
void VLRFile::inBackground(const Answer& answer, std::function<void()> work) const {
    const auto delegate = commandDelegate();
    if (!delegate) {
        return;
    }
    // Exceptions are caught inside the task itself, because the action has usually returned by
    // then and has no frame left to catch them.
    delegate->runInBackground([answer, work = std::move(work)] { answer.guard(work); });
}

// Missing text, text that does not parse and a path outside the file systems all give nothing,
// which the callers report as NotFound.
std::optional<VLRFilesystemURL> VLRFile::urlArgument(const VLRInvokedUrlCommand& command,
                                                     std::size_t index) const {
    const auto text = textArgument(command, index);
    return text ? fileSystemURLforArg(*text) : std::nullopt;
}

// ---- actions ----

void VLRFile::requestFileSystem(const VLRInvokedUrlCommand& command) {
    const std::int64_t type = integerArgument(command, 0, 0);
    const std::int64_t size = integerArgument(command, 1, 0);
    // The cast makes a negative type very large, so this one comparison refuses it together with
    // the types past the end: -1 becomes 18446744073709551615.
    if (static_cast<std::uint64_t>(type) >= fileSystems_.size()) {
        Log::write("No filesystem of type requested");
        reply(command, fileError(S::Error, VLRFileErrorCode::NotFound));
        return;
    }
    // If the free space cannot be determined the request goes through; only a known shortage is
    // refused. Nothing is reserved, so later writes can still run out of room.
    if (const auto free = freeDiskSpace(); free && *free < static_cast<std::uint64_t>(size)) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::QuotaExceeded));
        return;
    }
    const auto& fileSystem = fileSystems_[static_cast<std::size_t>(type)];
    reply(command,
          VLRPluginResult::resultWithStatusMessageAsDictionary(
              S::OK, Json{{"name", fileSystem->name()},
                          {"root", fileSystem->makeEntryForPath("/", true).dictionary()}}));
}

// The order of the array is that of registration, so the index of a root equals its type in
// requestFileSystem.
void VLRFile::requestAllFileSystems(const VLRInvokedUrlCommand& command) {
    Json roots = Json::array();
    for (const auto& fileSystem : fileSystems_) {
        roots.push_back(fileSystem->makeEntryForPath("/", true).dictionary());
    }
    reply(command, VLRPluginResult::resultWithStatusMessageAsArray(S::OK, roots));
}

void VLRFile::requestAllPaths(const VLRInvokedUrlCommand& command) {
    const auto& sandbox = platform::Sandbox::current();
    const fs::path library = standardized(sandbox.library());
    std::error_code ignored;
    // The folders are created before they are reported, so that script can use dataDirectory and
    // syncedDataDirectory without making them first. "NoCloud" is kept out of backups, which is
    // the difference between the two.
    fs::create_directories(library / "Cloud", ignored);
    fs::create_directories(library / "NoCloud", ignored);
    platform::BackupExclusion::setExcluded(library / "NoCloud", true, nullptr);
    const auto directoryURL = [](const fs::path& path) {
        return platform::URL::fileURLWithPath(standardized(path), true).absoluteString();
    };
    reply(command,
          VLRPluginResult::resultWithStatusMessageAsDictionary(
              S::OK, Json{{"applicationDirectory",
                           directoryURL(platform::Bundle::mainBundle().bundlePath())},
                          {"applicationStorageDirectory", directoryURL(library.parent_path())},
                          {"dataDirectory", directoryURL(library / "NoCloud")},
                          {"syncedDataDirectory", directoryURL(library / "Cloud")},
                          {"documentsDirectory", directoryURL(sandbox.documents())},
                          {"cacheDirectory", directoryURL(sandbox.caches())},
                          {"tempDirectory", directoryURL(sandbox.tmp())}}));
}

void VLRFile::resolveLocalFileSystemURI(const VLRInvokedUrlCommand& command) {
    const auto text = textArgument(command, 0);
    // This action alone normalises the escapes, as its URL may have been typed by hand in script.
    // A failure is reported as Encoding with the Error status, not as NotFound like in the
    // neighbouring actions.
    const auto url = text ? fileSystemURLforArg(reencodeURL(*text)) : std::nullopt;
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::Error, VLRFileErrorCode::Encoding));
        return;
    }
    reply(command, fileSystem->entryForLocalURI(*url));
}

void VLRFile::getFileOrDirectory(const VLRInvokedUrlCommand& command, bool directory) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // Options that are no object are replaced by an empty one, because setting a key on a string
    // or number would throw.
    Json options = command.argumentAtIndex(2);
    if (!options.is_object()) {
        options = Json::object();
    }
    // Files and directories share one call on the file system, and this key alone tells it that a
    // directory is wanted. It replaces a value script may have put there, while getFile leaves
    // such a value in place.
    if (directory) {
        options["getDir"] = 1;
    }
    reply(command, fileSystem->getFileForURL(*url, textArgument(command, 1), options));
}

void VLRFile::getFile(const VLRInvokedUrlCommand& command) {
    getFileOrDirectory(command, false);
}

void VLRFile::getDirectory(const VLRInvokedUrlCommand& command) {
    getFileOrDirectory(command, true);
}

void VLRFile::getParent(const VLRInvokedUrlCommand& command) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    reply(command, fileSystem ? fileSystem->getParentForURL(*url)
                              : fileError(S::IOError, VLRFileErrorCode::NotFound));
}

void VLRFile::setMetadata(const VLRInvokedUrlCommand& command) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    reply(command, fileSystem ? fileSystem->setMetadataForURL(*url, command.argumentAtIndex(1))
                              : fileError(S::IOError, VLRFileErrorCode::NotFound));
}

void VLRFile::removeItem(const VLRInvokedUrlCommand& command, bool recursive) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // Both forms of removal pass through this test before the file system is asked, so a root
    // cannot be deleted from its own file system or through another that contains it.
    if (url->fullPath().value_or("").empty() || isAFileSystemRoot(*url)) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NoModificationAllowed));
        return;
    }
    reply(command, recursive ? fileSystem->recursiveRemoveFileAtURL(*url)
                             : fileSystem->removeFileAtURL(*url));
}

void VLRFile::remove(const VLRInvokedUrlCommand& command) {
    removeItem(command, false);
}

void VLRFile::removeRecursively(const VLRInvokedUrlCommand& command) {
    removeItem(command, true);
}

// Everything that can be refused from the arguments alone is checked here, before the work goes to
// the background, so these errors are answered at once.
void VLRFile::copyOrMove(const VLRInvokedUrlCommand& command, bool copy) {
    const auto sourceText = textArgument(command, 0);
    const auto destinationText = textArgument(command, 1);
    if (!sourceText || !destinationText) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    const auto source = fileSystemURLforArg(*sourceText);
    const auto destination = fileSystemURLforArg(*destinationText);
    const auto sourceFileSystem = source ? filesystemForURL(*source) : nullptr;
    const auto destinationFileSystem = destination ? filesystemForURL(*destination) : nullptr;
    if (!sourceFileSystem || !destinationFileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // The number of arguments decides, not their content: a third argument that is null or a
    // number gives no name and is refused below. With two arguments the source keeps its name, so
    // "/docs/a.txt" arrives as "a.txt".
    const std::optional<std::string> newName =
        command.arguments().size() > 2
            ? textArgument(command, 2)
            : std::optional(lastPathComponent(source->fullPath().value_or("")));
    // "/", "." and ".." would put the item somewhere else than inside the destination;
    // a NUL would end the name early.
    if (!newName || newName->empty() || *newName == "." || *newName == ".." ||
        newName->find_first_of(std::string_view(":/\0", 3)) != std::string::npos) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::Encoding));
        return;
    }
    // Only a move is refused, since it would take the root away; copying a root leaves it in
    // place.
    if (!copy && isAFileSystemRoot(*source)) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::InvalidModification));
        return;
    }
    const Answer answer = answerFor(command);
    // URLs, name and file systems are captured by value because the command and the locals are
    // gone when the task runs. The shared pointers keep both file systems alive until then.
    inBackground(answer, [answer, copy, name = *newName, source = *source,
                          destination = *destination, sourceFileSystem, destinationFileSystem] {
        // The destination does the work and is given the source file system to read from. Its
        // callback is guarded separately, because it may run after the surrounding task has ended.
        destinationFileSystem->copyFileToURL(
            destination, name, sourceFileSystem, source, copy,
            [answer](VLRPluginResult result) { answer.guard([&] { answer(result); }); });
    });
}

void VLRFile::copyTo(const VLRInvokedUrlCommand& command) {
    copyOrMove(command, true);
}

void VLRFile::moveTo(const VLRInvokedUrlCommand& command) {
    copyOrMove(command, false);
}

void VLRFile::getFileMetadata(const VLRInvokedUrlCommand& command) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // The answer can come after this action has returned, as it does for the photo library, so the
    // callback owns the plugin and a copy of the command.
    const auto self = std::static_pointer_cast<const VLRFile>(shared_from_this());
    fileSystem->getFileMetadataForURL(
        *url, [self, command](VLRPluginResult result) { self->reply(command, result); });
}

void VLRFile::readEntries(const VLRInvokedUrlCommand& command) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    reply(command, fileSystem ? fileSystem->readEntriesAtURL(*url)
                              : fileError(S::IOError, VLRFileErrorCode::NotFound));
}

// The four read actions differ only in where their range arguments stand and in how answerRead
// packs the bytes.
void VLRFile::read(const VLRInvokedUrlCommand& command, ReadKind kind) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // Text reads carry the encoding at index 1, so their range is at 2 and 3; the others have it
    // at 1 and 2.
    const std::size_t rangeIndex = kind == ReadKind::Text ? 2 : 1;
    // The comparison ignores case, so "UTF-8" is accepted; a missing encoding is refused like an
    // unknown one.
    if (kind == ReadKind::Text && lowercase(textArgument(command, 1).value_or("")) != "utf-8") {
        Log::write("Only UTF-8 encodings are currently supported by readAsText");
        reply(command, fileError(S::IOError, VLRFileErrorCode::Encoding));
        return;
    }
    // A missing start and end both become 0, which is not a positive range; the photo library, for
    // one, then reads to the end.
    const std::int64_t start = integerArgument(command, rangeIndex, 0);
    const std::int64_t end = integerArgument(command, rangeIndex + 1, 0);
    const Answer answer = answerFor(command);
    inBackground(answer, [answer, kind, start, end, fileSystem, url = *url] {
        fileSystem->readFileAtURL(
            url, start, end,
            [answer, kind](std::optional<std::vector<std::uint8_t>> bytes,
                           const std::string& mimeType, std::int32_t code) {
                // The callback may run on another thread than the task, as the photo library's
                // does, so it needs a guard of its own.
                answer.guard([&] { answerRead(answer, kind, std::move(bytes), mimeType, code); });
            });
    });
}

void VLRFile::answerRead(const Answer& answer, ReadKind kind,
                         std::optional<std::vector<std::uint8_t>> bytes,
                         const std::string& mimeType, std::int32_t code) {
    // The code is looked at only when there are no bytes; an empty file arrives as an empty vector
    // and is a success.
    if (!bytes) {
        answer(VLRPluginResult::resultWithStatusMessageAsInt(S::IOError, code));
        return;
    }
    switch (kind) {
        case ReadKind::Text:
            // The bytes are checked before they are sent as a string, as a range can cut a
            // character in two: reading only the first byte of "é" (0xC3 0xA9) ends in Encoding.
            answer(platform::isValidUtf8(std::string_view(
                       reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                       ? VLRPluginResult::resultWithStatusMessageAsString(
                             S::OK, std::string(bytes->begin(), bytes->end()))
                       : fileError(S::IOError, VLRFileErrorCode::Encoding));
            break;
        case ReadKind::DataURL:
            // The bytes of "Hi" with type "text/plain" become "data:text/plain;base64,SGk=". With
            // no known type the part before ";base64," stays empty.
            answer(VLRPluginResult::resultWithStatusMessageAsString(
                S::OK, "data:" + mimeType + ";base64," + platform::Base64::encode(*bytes)));
            break;
        case ReadKind::ArrayBuffer:
            answer(VLRPluginResult::resultWithStatusMessageAsArrayBuffer(S::OK, std::move(*bytes)));
            break;
        case ReadKind::BinaryString:
            answer(VLRPluginResult::resultWithStatusMessageAsString(S::OK, binaryString(*bytes)));
            break;
    }
}

void VLRFile::readAsText(const VLRInvokedUrlCommand& command) {
    read(command, ReadKind::Text);
}

void VLRFile::readAsDataURL(const VLRInvokedUrlCommand& command) {
    read(command, ReadKind::DataURL);
}

void VLRFile::readAsArrayBuffer(const VLRInvokedUrlCommand& command) {
    read(command, ReadKind::ArrayBuffer);
}

void VLRFile::readAsBinaryString(const VLRInvokedUrlCommand& command) {
    read(command, ReadKind::BinaryString);
}

void VLRFile::truncate(const VLRInvokedUrlCommand& command) {
    const auto url = urlArgument(command, 0);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        reply(command, fileError(S::IOError, VLRFileErrorCode::NotFound));
        return;
    }
    // A length that is no length must not be read as 0 and empty the file.
    std::uint64_t length = 0;
    // The two refusals differ in form: a wrong type is answered with a text, a number outside the
    // range with a file error code. Both return before the file system is called.
    switch (sizeArgument(command, 1, length)) {
        case SizeArgument::WrongType:
            reply(command, VLRPluginResult::resultWithStatusMessageAsString(
                               S::Error, "Invalid parameter type"));
            return;
        case SizeArgument::OutOfRange:
            reply(command, fileError(S::IOError, VLRFileErrorCode::InvalidModification));
            return;
        case SizeArgument::Valid:
            break;
    }
    reply(command, fileSystem->truncateFileAtURL(*url, length));
}

void VLRFile::write(const VLRInvokedUrlCommand& command) {
    const Answer answer = answerFor(command);
    inBackground(answer, [self = answer.plugin, answer, command] {
        const auto url = self->urlArgument(command, 0);
        const auto fileSystem = url ? self->filesystemForURL(*url) : nullptr;
        if (!fileSystem) {
            answer(fileError(S::IOError, VLRFileErrorCode::NotFound));
            return;
        }
        // Everything is checked before the file is touched: a refused write leaves it
        // as it was.
        const Json& data = command.argumentInPlace(1);
        std::uint64_t position = 0;
        const SizeArgument positionKind = sizeArgument(command, 2, position);
        if (!data.is_string() && !data.is_binary()) {
            answer(VLRPluginResult::resultWithStatusMessageAsString(S::Error,
                                                                    "Invalid parameter type"));
            return;
        }
        if (positionKind == SizeArgument::WrongType) {
            answer(VLRPluginResult::resultWithStatusMessageAsString(S::Error,
                                                                    "Invalid parameter type"));
            return;
        }
        if (positionKind == SizeArgument::OutOfRange) {
            answer(fileError(S::IOError, VLRFileErrorCode::InvalidModification));
            return;
        }
        std::span<const std::uint8_t> bytes;
        if (data.is_string()) {
            const auto& text = data.get_ref<const std::string&>();
            bytes = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
        } else {
            bytes = data.get_binary();
        }
        answer(fileSystem->writeAtPosition(*url, bytes, position));
    });
}

// Outside what the application may read, nothing exists for it.
void VLRFile::testFileExists(const VLRInvokedUrlCommand& command) {
    // The argument is a plain path, not a URL. The permission is tested first and stops the
    // expression, so the disk is not asked about a path outside it. The error_code form makes a
    // failed check count as "no" instead of throwing. A directory counts as existing too.
    const auto path = textArgument(command, 0);
    std::error_code ec;
    const bool exists =
        path && platform::SandboxAccess::current().mayRead(*path) && fs::exists(*path, ec);
    reply(command, VLRPluginResult::resultWithStatusMessageAsInt(S::OK, exists ? 1 : 0));
}

void VLRFile::testDirectoryExists(const VLRInvokedUrlCommand& command) {
    // Works like testFileExists, but a plain file gives 0 here.
    const auto path = textArgument(command, 0);
    std::error_code ec;
    const bool exists =
        path && platform::SandboxAccess::current().mayRead(*path) && fs::is_directory(*path, ec);
    reply(command, VLRPluginResult::resultWithStatusMessageAsInt(S::OK, exists ? 1 : 0));
}

void VLRFile::getFreeDiskSpace(const VLRInvokedUrlCommand& command) {
    // The byte count is sent as decimal text. Space that cannot be determined is reported as "0",
    // so script cannot tell it from a full disk.
    reply(command, VLRPluginResult::resultWithStatusMessageAsString(
                       S::OK, std::to_string(freeDiskSpace().value_or(0))));
}

void VLRFile::_getLocalFilesystemPath(const VLRInvokedUrlCommand& command) {
    // Whether a file exists at the path is not checked. For a photo library URL the text is only a
    // name for the asset and cannot be opened as a file.
    const auto url = urlArgument(command, 0);
    const auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    reply(command, path ? VLRPluginResult::resultWithStatusMessageAsString(S::OK, *path)
                        : VLRPluginResult::resultWithStatusMessageAsString(
                              S::Error, "Cannot resolve URL to a file"));
}

}  // namespace vellora
