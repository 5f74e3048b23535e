#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// A persistent store of small property-list values under text keys: one binary
// property-list file "<domain>.plist" per domain, in the sandbox's Library/Preferences
// unless a folder is given. Changes are kept in memory and reach disk on synchronize(),
// on their own a moment after the change (autosaveDelay), at synchronizeAll() (the
// application calls it when it terminates) and when the store goes away.
// Safe from any thread. Every read first looks whether the file changed on disk, so
// objects on the same file (in this process or another) see each other's synchronized
// writes; synchronize() merges this object's changes into what the file holds then.
class UserDefaults {
  public:
    // The application's store: the main bundle's identifier as domain ("vellora" when
    // it has none), in the current sandbox. When the sandbox or the identifier changes,
    // the store for the new ones is returned; references stay valid.
    static UserDefaults& standardUserDefaults();

    // A domain that is not safe as a file name is stored under a cleaned-up file name.
    // Temporary files that a write killed mid-way left beside the file are removed.
    UserDefaults(std::filesystem::path preferencesFolder, std::string domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // A named shared store in the current sandbox; nothing for a name that is empty or
    // not safe as a file name (holds "/" or NUL, is "." or "..").
    static std::unique_ptr<UserDefaults> initWithSuiteName(std::string_view suiteName);

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& filePath() const { return file_; }

    // Null when absent.
    Json objectForKey(std::string_view key) const;
    // A null value removes the key. A value that is not a property list (null inside, a
    // text that is not UTF-8...) is refused with a log line, changes nothing and gives false.
    bool setObjectForKey(const Json& value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    // An object holding every key.
    Json dictionaryRepresentation() const;

    // Clears that domain's values and removes its file at once. Only this store's domain
    // or another name safe as a file name in the same folder; anything else is logged.
    // False when the name is refused or the file could not be removed; then nothing changes.
    bool removePersistentDomainForName(std::string_view domain);

    // Writes the file atomically and durably; false on failure (logged). Changes that
    // could not be written are dropped: the store holds what the file holds.
    bool synchronize();

    // Writes the pending changes of every store in the process.
    static void synchronizeAll();
    // How long after a change it is written without synchronize().
    static constexpr std::chrono::milliseconds autosaveDelay{300};

    // One change written at once, as one step: true only when this change is on disk. On
    // failure it is dropped and any other change not yet written stays pending, so that
    // concurrent writers each learn whether their own change was kept.
    bool setObjectForKeyAndSynchronize(const Json& value, std::string_view key);
    bool removeObjectForKeyAndSynchronize(std::string_view key);

  private:
    struct FileIdentity {
        bool exists = false;
        std::uint64_t writes = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::timespec modified{};
        bool operator==(const FileIdentity& other) const;
    };

    static FileIdentity identify(const std::filesystem::path& file);
    void refreshLocked() const;
    // False when the file exists but cannot be read.
    bool loadLocked() const;
    Json currentLocked() const;
    // Writes stored values and pending changes; leaves the changes pending on failure.
    bool writeLocked();
    bool changeAndSynchronize(std::string_view key, std::optional<Json> value);
    // Asks for one write of the pending changes a moment from now.
    void scheduleAutosaveLocked();

    const std::string domain_;
    const std::filesystem::path folder_;
    const std::filesystem::path file_;

    mutable std::mutex mutex_;
    // What the file held when last read or written, and which file that was.
    mutable Json stored_ = Json::object();
    mutable FileIdentity identity_;
    // False while the file at identity_ could not be read: it is then never written over.
    mutable bool readable_ = false;
    // Changes not yet written; nothing means removed.
    std::map<std::string, std::optional<Json>, std::less<>> pending_;
    bool autosaveScheduled_ = false;
    // Outlived by the scheduled write only as a weak reference: a store gone by then is
    // not touched.
    std::shared_ptr<UserDefaults*> self_ = std::make_shared<UserDefaults*>(this);
};

}  // namespace vellora::platform
