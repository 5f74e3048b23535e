#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellora {

// A hash map behind a spin lock (the SQL plug-in's registry of open databases). Every operation
// takes the lock, does the same operation on the inner dictionary and releases it, so the lock is
// held only for one operation; that makes a spin lock cheaper than a mutex. Enumeration runs over a
// copy taken under the lock, so callers may change the dictionary while they enumerate it.
//
// Setting a null object (for value types that can be null, such as pointers)
// removes the key, as the dictionary holds no null entries.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class CustomKBWDXThreadSafeMutableDictionary {
  public:
    using Dictionary = std::unordered_map<Key, Value, Hash>;

    // init
    CustomKBWDXThreadSafeMutableDictionary() = default;
    // initWithCapacity:
    explicit CustomKBWDXThreadSafeMutableDictionary(std::size_t capacity) {
        _dictionary.reserve(capacity);
    }
    // initWithObjects:forKeys: pairs objects and keys by position; both lists must
    // have the same length. A later duplicate key replaces an earlier one.
    CustomKBWDXThreadSafeMutableDictionary(const std::vector<Value>& objects,
                                           const std::vector<Key>& keys) {
        if (objects.size() != keys.size()) {
            throw std::invalid_argument("objects and keys differ in count");
        }
        _dictionary.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!isNull(objects[i])) {
                _dictionary.insert_or_assign(keys[i], objects[i]);
            }
        }
    }

    // copyWithZone: and mutableCopyWithZone: (a copy is a new instance with the same entries).
    CustomKBWDXThreadSafeMutableDictionary(const CustomKBWDXThreadSafeMutableDictionary& other)
        : _dictionary(other.snapshot()) {}
    CustomKBWDXThreadSafeMutableDictionary& operator=(
        const CustomKBWDXThreadSafeMutableDictionary& other) {
        if (this != &other) {
            setDictionary(other.snapshot());
        }
        return *this;
    }
    CustomKBWDXThreadSafeMutableDictionary copy() const { return *this; }
    CustomKBWDXThreadSafeMutableDictionary mutableCopy() const { return *this; }

    void setObject(Value object, const Key& key) {
        if (isNull(object)) {
            removeObjectForKey(key);
            return;
        }
        std::optional<Value> replaced;  // destroyed outside the lock
        std::lock_guard lock(_lock);
        if (auto [it, inserted] = _dictionary.try_emplace(key, std::move(object)); !inserted) {
            replaced = std::exchange(it->second, std::move(object));
        }
    }

    void addEntriesFromDictionary(const Dictionary& other) {
        std::lock_guard lock(_lock);
        for (const auto& [key, object] : other) {
            if (!isNull(object)) {
                _dictionary.insert_or_assign(key, object);
            }
        }
    }
    // The other dictionary is read through a copy, so no two locks are ever held at once.
    void addEntriesFromDictionary(const CustomKBWDXThreadSafeMutableDictionary& other) {
        addEntriesFromDictionary(other.snapshot());
    }

    void setDictionary(Dictionary other) {
        std::erase_if(other, [](const auto& entry) { return isNull(entry.second); });
        std::lock_guard lock(_lock);
        _dictionary.swap(other);
        // The old entries are destroyed after the lock is released (other's destructor).
    }

    void removeObjectForKey(const Key& key) {
        std::optional<Value> removed;  // destroyed outside the lock
        std::lock_guard lock(_lock);
        if (const auto it = _dictionary.find(key); it != _dictionary.end()) {
            removed = std::move(it->second);
            _dictionary.erase(it);
        }
    }

    void removeAllObjects() {
        Dictionary removed;  // destroyed outside the lock
        std::lock_guard lock(_lock);
        _dictionary.swap(removed);
    }

    std::size_t count() const {
        std::lock_guard lock(_lock);
        return _dictionary.size();
    }

    std::vector<Key> allKeys() const {
        std::lock_guard lock(_lock);
        std::vector<Key> keys;
        keys.reserve(_dictionary.size());
        for (const auto& entry : _dictionary) {
            keys.push_back(entry.first);
        }
        return keys;
    }

    std::vector<Value> allValues() const {
        std::lock_guard lock(_lock);
        std::vector<Value> values;
        values.reserve(_dictionary.size());
        for (const auto& entry : _dictionary) {
            values.push_back(entry.second);
        }
        return values;
    }

    // Nothing when the key has no object.
    std::optional<Value> objectForKey(const Key& key) const {
        std::lock_guard lock(_lock);
        const auto it = _dictionary.find(key);
        return it == _dictionary.end() ? std::nullopt : std::optional<Value>(it->second);
    }

    // The keys at the time of the call.
    std::vector<Key> keyEnumerator() const { return allKeys(); }

    // Enumeration (countByEnumeratingWithState:objects:count:): a range-for runs over a
    // copy of the entries taken under the lock when the loop begins.
    class Enumeration {
      public:
        explicit Enumeration(Dictionary entries)
            : entries_(std::make_shared<const Dictionary>(std::move(entries))) {}
        auto begin() const { return entries_->begin(); }
        auto end() const { return entries_->end(); }

      private:
        std::shared_ptr<const Dictionary> entries_;
    };
    Enumeration enumerate() const { return Enumeration(snapshot()); }

    // Calls the function with the inner dictionary while holding the lock. The
    // function must be brief and must not use this dictionary's other operations.
    template <typename Function>
    decltype(auto) performLockedWithDictionary(Function&& function) {
        std::lock_guard lock(_lock);
        return std::forward<Function>(function)(_dictionary);
    }

    // isEqual: the same object, or another instance with equal contents.
    bool isEqual(const CustomKBWDXThreadSafeMutableDictionary& other) const {
        if (this == &other) {
            return true;
        }
        const Dictionary theirs = other.snapshot();
        std::lock_guard lock(_lock);
        return _dictionary == theirs;
    }
    bool operator==(const CustomKBWDXThreadSafeMutableDictionary& other) const {
        return isEqual(other);
    }

  private:
    // Test-and-test-and-set; yields while another thread holds it, so a holder that
    // was preempted gets the core back (the machine may have only two).
    class SpinLock {
      public:
        void lock() noexcept {
            while (flag_.test_and_set(std::memory_order_acquire)) {
                while (flag_.test(std::memory_order_relaxed)) {
                    std::this_thread::yield();
                }
            }
        }
        void unlock() noexcept { flag_.clear(std::memory_order_release); }

      private:
        std::atomic_flag flag_;
    };

    static bool isNull(const Value& object) {
        if constexpr (std::is_constructible_v<bool, const Value&> &&
                      requires(const Value& v) { v == nullptr; }) {
            return object == nullptr;
        } else {
            return false;
        }
    }

    Dictionary snapshot() const {
        std::lock_guard lock(_lock);
        return _dictionary;
    }

    Dictionary _dictionary;
    mutable SpinLock _lock;
};

}  // namespace vellora
