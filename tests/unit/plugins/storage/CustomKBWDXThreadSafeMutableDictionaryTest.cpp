/*
 * Checks a dictionary that threads share: first its single-threaded rules (pairing, null as
 * removal, release of replaced objects, copies), then its behavior under several threads at once.
 * The int dictionary serves tests that compare values, and the shared_ptr dictionary serves those
 * that need null objects or read use_count to see whether the container still holds an object. Key
 * and value lists with more than one element are sorted before they are compared, so no test
 * depends on storage order. In both threaded tests the totals are asserted after the joins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/storage/CustomKBWDXThreadSafeMutableDictionary.h"

namespace vellora {
namespace {

using Dictionary = CustomKBWDXThreadSafeMutableDictionary<std::string, int>;
using PointerDictionary = CustomKBWDXThreadSafeMutableDictionary<std::string, std::shared_ptr<int>>;

std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(CustomKBWDXThreadSafeMutableDictionary, BuildsFromObjectsAndKeysPairedByPosition) {
    // The objects come first and the keys second, the reverse of a map literal: position 1 pairs
    // object 2 with key "b".
    const Dictionary dictionary({1, 2, 3}, {"a", "b", "c"});
    EXPECT_EQ(dictionary.count(), 3u);
    EXPECT_EQ(dictionary.objectForKey("b"), 2);
    EXPECT_EQ(dictionary.objectForKey("z"), std::nullopt);
    EXPECT_EQ(sorted(dictionary.allKeys()), (std::vector<std::string>{"a", "b", "c"}));
    auto values = dictionary.allValues();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));

    // Two objects for one key cannot be paired, so construction throws. A single number, as in the
    // next check, yields an empty dictionary, not an entry.
    EXPECT_THROW(Dictionary({1, 2}, {"a"}), std::invalid_argument);
    EXPECT_EQ(Dictionary(16).count(), 0u);
}

TEST(CustomKBWDXThreadSafeMutableDictionary, ANullObjectRemovesItsKey) {
    PointerDictionary dictionary;
    dictionary.setObject(std::make_shared<int>(1), "a");
    dictionary.setObject(std::make_shared<int>(2), "b");
    dictionary.setObject(nullptr, "a");
    EXPECT_EQ(dictionary.allKeys(), std::vector<std::string>{"b"});

    // Setting a dictionary replaces the contents, so "b" from above is gone, and the null entry
    // "x" is dropped on the way in.
    dictionary.setDictionary({{"x", nullptr}, {"y", std::make_shared<int>(3)}});
    EXPECT_EQ(dictionary.allKeys(), std::vector<std::string>{"y"});
    dictionary.addEntriesFromDictionary(PointerDictionary::Dictionary{{"y", nullptr}});
    EXPECT_EQ(dictionary.count(), 1u) << "adding a null entry neither adds nor removes";
    EXPECT_EQ(*dictionary.objectForKey("y").value(), 3);
}

TEST(CustomKBWDXThreadSafeMutableDictionary, ReplacingAndRemovingLetGoOfTheOldObject) {
    PointerDictionary dictionary;
    auto first = std::make_shared<int>(1);
    dictionary.setObject(first, "a");
    dictionary.setObject(std::make_shared<int>(2), "a");
    // A count of 1 means that first is the last owner: the dictionary dropped its reference when
    // "a" was overwritten.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(*dictionary.objectForKey("a").value(), 2);

    // The lookup returns its own shared_ptr, so the object outlives the removal and its count
    // falls from 2 to 1. Removing an absent key in between has no effect.
    auto second = dictionary.objectForKey("a").value();
    dictionary.removeObjectForKey("a");
    dictionary.removeObjectForKey("never there");
    EXPECT_EQ(second.use_count(), 1);

    dictionary.setObject(second, "b");
    dictionary.removeAllObjects();
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(dictionary.count(), 0u);
}

TEST(CustomKBWDXThreadSafeMutableDictionary, EnumerationRunsOverACopySoTheLoopMayChangeIt) {
    Dictionary dictionary({1, 2, 3}, {"a", "b", "c"});
    std::vector<std::string> seen;
    // Each round changes the dictionary being walked: "a"=1 is removed and "aa"=10 is added.
    // Without a snapshot this could break the iteration or make it visit the added keys.
    for (const auto& [key, value] : dictionary.enumerate()) {
        seen.push_back(key + "=" + std::to_string(value));
        dictionary.removeObjectForKey(key);
        dictionary.setObject(value * 10, key + key);
    }
    EXPECT_EQ(sorted(seen), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(sorted(dictionary.allKeys()), (std::vector<std::string>{"aa", "bb", "cc"}));

    const auto keys = dictionary.keyEnumerator();
    dictionary.removeAllObjects();
    EXPECT_EQ(keys.size(), 3u) << "the key list is a copy too";
}

TEST(CustomKBWDXThreadSafeMutableDictionary, CopiesAreIndependentAndEqualByContents) {
    Dictionary original({1, 2}, {"a", "b"});
    Dictionary copy = original.copy();
    Dictionary mutableCopy = original.mutableCopy();
    EXPECT_TRUE(original.isEqual(original));
    EXPECT_TRUE(original.isEqual(copy));
    EXPECT_TRUE(mutableCopy == original);

    copy.setObject(5, "a");
    mutableCopy.removeObjectForKey("b");
    EXPECT_EQ(original.objectForKey("a"), 1);
    EXPECT_EQ(original.count(), 2u);
    EXPECT_FALSE(original.isEqual(copy)) << "same keys, another value";
    EXPECT_FALSE(original.isEqual(mutableCopy)) << "fewer keys";

    original.addEntriesFromDictionary(original);  // reads itself through a copy: no deadlock
    EXPECT_EQ(original.count(), 2u);
    // The copy holds a=5 and b=2, so merging overwrites the value of "a" and leaves the count at
    // 2.
    original.addEntriesFromDictionary(copy);
    EXPECT_EQ(original.objectForKey("a"), 5);
}

// Read-modify-write through performLockedWithDictionary must be one step: with a
// lock per operation instead, concurrent increments would be lost.
TEST(CustomKBWDXThreadSafeMutableDictionary, PerformLockedMakesACompoundUpdateAtomic) {
    Dictionary dictionary;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                // The first access to "n" creates it as 0. Lookup, increment and store happen
                // under one lock, so four threads of 5000 rounds must end at exactly 20000.
                dictionary.performLockedWithDictionary([](auto& inner) { ++inner["n"]; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(dictionary.objectForKey("n"), kThreads * kIncrements);
    // The callable's return value is passed through to the caller; size 1 shows that the threads
    // shared a single "n" entry.
    EXPECT_EQ(dictionary.performLockedWithDictionary([](auto& inner) { return inner.size(); }), 1u);
}

// Writers, readers and enumerators at once: no torn entries, no lost keys. Run under
// the sanitizer build (and ThreadSanitizer by hand) to catch unguarded access.
TEST(CustomKBWDXThreadSafeMutableDictionary, StaysConsistentUnderConcurrentUse) {
    PointerDictionary dictionary;
    constexpr int kWriters = 3;
    constexpr int kKeys = 400;
    std::atomic<bool> writing{true};
    std::atomic<int> badEntries{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (writing) {
                // Every entry, however it is read, has the value its key names.
                for (const auto& [key, value] : dictionary.enumerate()) {
                    // The number after the colon must equal the stored value: key "2:17" holds 17.
                    // A mismatch or a null would mean that an entry was seen half written.
                    if (!value || std::to_string(*value) != key.substr(key.find(':') + 1)) {
                        ++badEntries;
                    }
                }
                for (const auto& key : dictionary.allKeys()) {
                    // A writer may remove the key between allKeys and this lookup, so an empty
                    // result is legitimate and is not counted as bad.
                    if (auto value = dictionary.objectForKey(key);
                        value && std::to_string(**value) != key.substr(key.find(':') + 1)) {
                        ++badEntries;
                    }
                }
                (void)dictionary.allValues();
                (void)dictionary.count();
                (void)dictionary.copy();
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string prefix = std::to_string(w) + ":";
            for (int i = 0; i < kKeys; ++i) {
                dictionary.setObject(std::make_shared<int>(i), prefix + std::to_string(i));
            }
            // Remove the odd keys again, half of them by setting null.
            for (int i = 1; i < kKeys; i += 2) {
                // The odd numbers split evenly: 1, 5, 9 are removed by key, while 3, 7, 11 are
                // removed by storing null.
                if (i % 4 == 1) {
                    dictionary.removeObjectForKey(prefix + std::to_string(i));
                } else {
                    dictionary.setObject(nullptr, prefix + std::to_string(i));
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // The flag falls after the writers have been joined, so the readers keep looping for as long
    // as anything is being written.
    writing = false;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(badEntries, 0);
    // Each of the three writers keeps its 200 even keys, which makes 600. Below, ":0" stands for
    // the kept keys and ":1" for the removed ones.
    EXPECT_EQ(dictionary.count(), static_cast<std::size_t>(kWriters * kKeys / 2));
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_TRUE(dictionary.objectForKey(std::to_string(w) + ":0"));
        EXPECT_FALSE(dictionary.objectForKey(std::to_string(w) + ":1"));
    }
}

}  // namespace
}  // namespace vellora
