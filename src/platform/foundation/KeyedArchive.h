#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vellora::platform {

// A keyed archive of one record: named values of a few types, kept in the order they
// were set and written as a binary property list whose root dictionary holds them.
// Unlike PropertyList's Json form, dates stay dates and keys keep their order.
class KeyedArchive {
  public:
    // Seconds since 2001-01-01 00:00:00 UTC.
    struct Date {
        double sinceReferenceDate = 0;
        bool operator==(const Date&) const = default;
    };
    // Non-negative integers, stored as an array of integers in ascending order.
    using IndexSet = std::set<std::uint64_t>;
    using Value = std::variant<std::string, std::int64_t, std::uint64_t, double, Date, IndexSet>;

    // Replaces the value of a key already set in its place; a new key goes last.
    void set(const std::string& key, Value value);
    const Value* find(const std::string& key) const;
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

    std::optional<std::string> string(const std::string& key) const;
    // Integers of either sign that fit the asked type.
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<std::uint64_t> unsignedInteger(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<IndexSet> indexSet(const std::string& key) const;

    std::vector<std::uint8_t> serialize() const;
    // Nothing (with the reason) when the bytes are not a property list whose root is a
    // dictionary. Entries of other types are left out.
    static std::optional<KeyedArchive> parse(const std::vector<std::uint8_t>& bytes,
                                             std::string* error = nullptr);

    // Atomic and durable, as PropertyList::write.
    bool write(const std::filesystem::path& path, std::string* error = nullptr) const;
    static std::optional<KeyedArchive> read(const std::filesystem::path& path,
                                            std::string* error = nullptr);

  private:
    std::vector<std::pair<std::string, Value>> entries_;
};

}  // namespace vellora::platform
