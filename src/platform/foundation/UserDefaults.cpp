#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace vellora::platform {
namespace {

constexpr std::string_view kFallbackDomain = "vellora";

bool isSafeFileName(std::string_view name) {
    // The explicit length 2 keeps the NUL in the searched set; built from the bare literal, the
    // view would hold only "/".
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string fileNameFor(std::string_view domain) {
    std::string name(domain);
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    // These names cannot serve as they are, so they become underscores of the same length, at
    // least one: "" gives "_.plist" and ".." gives "__.plist".
    if (name.empty() || name == "." || name == "..") {
        name.assign(std::max<std::size_t>(name.size(), 1), '_');
    }
    return name + ".plist";
}

// Objects on the same file take the same lock while they read, merge and replace it, so
// that writers in this process do not lose each other's keys.
std::mutex& fileLock(const std::filesystem::path& file) {
    // Never destroyed, as every static here: a store may still save while the process ends.
    static auto& locks = *new std::array<std::mutex, 32>;
    return locks[std::hash<std::string>{}(file.string()) % locks.size()];
}

// Counts the writes this process made to each file. A file's inode number, size and
// coarse modification time can all repeat after a quick rewrite; this count cannot.
std::uint64_t writeCount(const std::filesystem::path& file, bool increment = false) {
    static auto& mutex = *new std::mutex;
    static auto& counts = *new std::map<std::string, std::uint64_t>;
    std::lock_guard lock(mutex);
    auto& count = counts[file.string()];
    if (increment) {
        ++count;
    }
    return count;
}

// Gives different spellings of a folder one form, because file locks, write counts and the list of
// shared stores all compare path text. Symbolic links are not followed. If no absolute path can be
// made, the folder is returned as given.
std::filesystem::path normalFolder(std::filesystem::path folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal();
}

// Whether a property list can hold the key and the value; logs why not.
bool storable(const Json& value, std::string_view key, const std::string& domain) {
    std::string problem;
    // Refusing a bad key or value here keeps it out of pending_, where it would be merged into the
    // next write along with the other changes.
    if (!PropertyList::isValid(Json(std::string(key)), &problem) ||
        !PropertyList::isValid(value, &problem)) {
        Log::format("Refusing to store a value under key \"{}\" in user defaults {}: {}", key,
                    domain, problem);
        return false;
    }
    return true;
}

// Syncing the folder is what makes a removed entry stay removed after a power loss. A folder that
// cannot be opened is passed over without an error.
void flushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// The write count catches rewrites by this process that leave the other fields alike; the fields
// from stat catch changes by other processes.
bool UserDefaults::FileIdentity::operator==(const FileIdentity& other) const {
    return exists == other.exists && writes == other.writes && device == other.device &&
           inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

UserDefaults::FileIdentity UserDefaults::identify(const std::filesystem::path& file) {
    FileIdentity identity;
    // The count is read before stat. A write by this process landing in between leaves an old
    // count beside the new file data, so the next comparison differs and costs an extra reload
    // instead of missing a change.
    identity.writes = writeCount(file);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return identity;
    }
    identity.exists = true;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::int64_t>(info.st_size);
    identity.modified = info.st_mtim;
    return identity;
}

UserDefaults& UserDefaults::standardUserDefaults() {
    // The application's stores live as long as the process; they are saved when the
    // application terminates (synchronizeAll), not by destructors run at its very end.
    static auto& mutex = *new std::mutex;
    static auto& stores = *new std::vector<std::unique_ptr<UserDefaults>>;
    std::string domain = Bundle::mainBundle().bundleIdentifier();
    if (domain.empty()) {
        domain = kFallbackDomain;
    }
    const auto folder = normalFolder(Sandbox::current().preferences());
    std::lock_guard lock(mutex);
    for (const auto& store : stores) {
        if (store->domain_ == domain && store->folder_ == folder) {
            return *store;
        }
    }
    stores.push_back(std::make_unique<UserDefaults>(folder, std::move(domain)));
    return *stores.back();
}

namespace {

// Every store alive, for synchronizeAll(). Never destroyed: stores held in statics go
// (and save) at the end of the process, in any order.
std::mutex& liveStoresMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<UserDefaults*>& liveStores() {
    static auto* stores = new std::vector<UserDefaults*>;
    return *stores;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path preferencesFolder, std::string domain)
    : domain_(std::move(domain)),
      folder_(normalFolder(std::move(preferencesFolder))),
      file_(folder_ / fileNameFor(domain_)) {
    PropertyList::removeStaleTemporaries(file_);
    std::lock_guard lock(liveStoresMutex());
    liveStores().push_back(this);
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(liveStoresMutex());
        auto& stores = liveStores();
        stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
    }
    synchronize();
}

void UserDefaults::synchronizeAll() {
    std::lock_guard lock(liveStoresMutex());
    for (auto* store : liveStores()) {
        store->synchronize();
    }
}

void UserDefaults::scheduleAutosaveLocked() {
    if (autosaveScheduled_) {
        return;
    }
    autosaveScheduled_ = true;
    const std::weak_ptr<UserDefaults*> weak = self_;
    MainQueue::postDelayed(autosaveDelay, [weak] {
        // A store gone meanwhile wrote its changes when it went; one going now waits
        // for this write (it leaves the live list under the same lock first).
        std::lock_guard lock(liveStoresMutex());
        const auto self = weak.lock();
        const auto& stores = liveStores();
        if (!self || std::find(stores.begin(), stores.end(), *self) == stores.end()) {
            return;
        }
        {
            std::lock_guard storeLock((*self)->mutex_);
            (*self)->autosaveScheduled_ = false;
        }
        (*self)->synchronize();
    });
}

std::unique_ptr<UserDefaults> UserDefaults::initWithSuiteName(std::string_view suiteName) {
    // A suite name that would need altering is refused with null, unlike a domain given to the
    // constructor, which fileNameFor adapts.
    if (!isSafeFileName(suiteName)) {
        return nullptr;
    }
    return std::make_unique<UserDefaults>(Sandbox::current().preferences(), std::string(suiteName));
}

void UserDefaults::refreshLocked() const {
    // An unchanged file costs only the identity check. The file lock is taken just for a reload,
    // and loadLocked looks at the identity again under it.
    if (!(identify(file_) == identity_)) {
        std::lock_guard fileGuard(fileLock(file_));
        loadLocked();
    }
}

// Returns false only for a file that exists but cannot be read; a missing or damaged one gives
// true with stored_ empty. The identity is taken before the bytes, so a file replaced during a
// successful read looks changed at the next check. The caller holds the file lock.
bool UserDefaults::loadLocked() const {
    const FileIdentity found = identify(file_);
    stored_ = Json::object();
    readable_ = true;
    if (!found.exists) {
        identity_ = found;
        return true;
    }
    Bytes bytes;
    const char* unreadable = nullptr;
    struct stat info {};
    // Tested before opening, because opening a pipe that has no writer would block.
    if (::stat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        unreadable = "not a regular file";
    } else {
        try {
            std::ifstream in(file_, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.is_open() || in.bad()) {
                unreadable = std::strerror(errno);
            }
        } catch (const std::ios_base::failure&) {
            unreadable = "read error";  // thrown by the stream buffer
        }
    }
    if (unreadable != nullptr) {
        // Unreadable is not damaged: leave the file alone, and do not write over it.
        identity_ = found;
        // Regaining permission can leave the identity as it was. This flag makes writeLocked try
        // the file again even then.
        readable_ = false;
        Log::format("Cannot read user defaults file {}: {}", file_.string(), unreadable);
        return false;
    }
    std::string problem;
    auto value = PropertyList::parse(bytes, &problem);
    if (value && value->is_object()) {
        stored_ = std::move(*value);
        identity_ = found;
        return true;
    }
    if (value) {
        problem = "not a dictionary";
    }
    // The bytes that failed must have come from the file that is there now, or a good replacement
    // would be moved aside.
    if (!(identify(file_) == found)) {
        // Replaced while being read; read the new file next time.
        identity_ = FileIdentity{};
        return true;
    }
    // Keep the damaged file for whoever wants to look at it, and start over.
    auto aside = file_;
    aside += ".damaged";
    // rename replaces an earlier ".damaged" file, so only the latest one is kept.
    if (::rename(file_.c_str(), aside.c_str()) == 0) {
        // Other objects on this file see the raised count and reload. Taking the identity
        // afterwards spares this object the same.
        writeCount(file_, true);
        identity_ = identify(file_);
        Log::format("Damaged user defaults file {} ({}) moved aside to {}; starting empty",
                    file_.string(), problem, aside.string());
    } else {
        // Remembering the damaged file keeps later reads from parsing and logging it again while
        // it stays unchanged.
        identity_ = found;
        Log::format(
            "Damaged user defaults file {} ({}) could not be moved aside: {}; starting empty",
            file_.string(), problem, std::strerror(errno));
    }
    return true;
}

Json UserDefaults::currentLocked() const {
    Json values = stored_;
    // A pending entry holds a new value, or nullopt for a removal. Stored a = 1, b = 2 with
    // pending a = 3 and b removed gives just a = 3.
    for (const auto& [key, change] : pending_) {
        if (change) {
            values[key] = *change;
        } else {
            values.erase(key);
        }
    }
    return values;
}

Json UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // A pending change answers without a look at the file. A pending removal gives null, the same
    // as a key that does not exist.
    if (const auto change = pending_.find(key); change != pending_.end()) {
        return change->second ? *change->second : Json();
    }
    refreshLocked();
    const auto found = stored_.find(key);
    return found != stored_.end() ? *found : Json();
}

bool UserDefaults::setObjectForKey(const Json& value, std::string_view key) {
    if (value.is_null()) {
        removeObjectForKey(key);
        return true;
    }
    if (!storable(value, key, domain_)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::string(key), value);
    scheduleAutosaveLocked();
    return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::string(key), std::nullopt);
    scheduleAutosaveLocked();
}

Json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return currentLocked();
}

bool UserDefaults::removePersistentDomainForName(std::string_view domain) {
    // The object's own domain passes whatever its name, since file_ already has an adapted file
    // name.
    if (domain != domain_ && !isSafeFileName(domain)) {
        Log::format("Refusing to remove user defaults domain \"{}\": not a safe file name", domain);
        return false;
    }
    const auto file = domain == domain_ ? file_ : folder_ / fileNameFor(domain);
    // Only the own domain touches this object's values, so only then is mutex_ needed, and it is
    // taken before the file lock as elsewhere.
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (domain == domain_) {
        lock.lock();
    }
    std::lock_guard fileGuard(fileLock(file));
    // A file that is already gone counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        // The values are still on disk and come back with the next start: keep them here too.
        Log::format("Cannot remove user defaults file {}: {}", file.string(), std::strerror(errno));
        return false;
    }
    writeCount(file, true);
    flushFolder(folder_);
    if (domain == domain_) {
        stored_ = Json::object();
        identity_ = identify(file_);
        // Left in place, these changes would bring the file back at the next synchronize().
        pending_.clear();
    }
    return true;
}

// On failure pending_ stays as it was, and the caller decides which changes to drop.
bool UserDefaults::writeLocked() {
    std::lock_guard fileGuard(fileLock(file_));
    // Read again when the file is not the one last read or written here: another object
    // or process may have replaced it. Unchanged, it is not parsed again for every write.
    if ((!readable_ || !(identify(file_) == identity_)) && !loadLocked()) {
        Log::format("Cannot save user defaults {}: {} cannot be read", domain_, file_.string());
        return false;
    }
    const Json merged = currentLocked();
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    std::string problem;
    if (!PropertyList::write(merged, file_, PropertyList::Format::Binary, &problem)) {
        Log::format("Cannot save user defaults {}: {}", domain_, problem);
        return false;
    }
    // Raised before identify(), so that identity_ covers this write; the other way round the next
    // read would reload what was just written.
    writeCount(file_, true);
    stored_ = merged;
    identity_ = identify(file_);
    pending_.clear();
    return true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // With nothing pending this only picks up what others have written.
    if (pending_.empty()) {
        refreshLocked();
        return true;
    }
    if (!writeLocked()) {
        // Kept, a change that failed would still be read back and saved by a later write.
        pending_.clear();
        return false;
    }
    return true;
}

bool UserDefaults::setObjectForKeyAndSynchronize(const Json& value, std::string_view key) {
    if (value.is_null()) {
        return removeObjectForKeyAndSynchronize(key);
    }
    if (!storable(value, key, domain_)) {
        return false;
    }
    return changeAndSynchronize(key, value);
}

bool UserDefaults::removeObjectForKeyAndSynchronize(std::string_view key) {
    return changeAndSynchronize(key, std::nullopt);
}

bool UserDefaults::changeAndSynchronize(std::string_view key, std::optional<Json> value) {
    std::lock_guard lock(mutex_);
    // The outer optional says whether the key had a pending change, the inner one whether that was
    // a value or a removal.
    std::optional<std::optional<Json>> before;
    auto it = pending_.find(key);
    if (it != pending_.end()) {
        before = std::move(it->second);
        it->second = std::move(value);
    } else {
        it = pending_.emplace(std::string(key), std::move(value)).first;
    }
    // Success clears pending_ and with it the entry behind it. Failure leaves the map alone, so
    // the iterator is still good for the undo below.
    if (writeLocked()) {
        return true;
    }
    // Only this change is dropped: another caller's pending change is its to write.
    if (before) {
        it->second = std::move(*before);
    } else {
        pending_.erase(it);
    }
    return false;
}

}  // namespace vellora::platform
