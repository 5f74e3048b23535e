/*
 * Keeps a list of keyed values and converts it to and from a property list whose root is a
 * dictionary. Writing turns the entries into libplist nodes, serializes them as a binary plist and
 * hands the bytes to PropertyList. Reading checks the file size, lets PropertyList examine the
 * bytes, then has libplist parse them and converts the children it can back into entries. Integers
 * come back from a plist as signed whatever they were set as, which is why the integer getters
 * accept either signedness.
 */
#include "platform/foundation/KeyedArchive.h"

#include <plist/plist.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "platform/foundation/PropertyList.h"

namespace vellora::platform {

namespace {

// plist_free releases a node together with its children, so only the root of a tree belongs in a
// Node; a child held in one would be freed twice.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

void setError(std::string* error, std::string text) {
    // A null `error` means the caller does not want the reason.
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Archives are a few hundred bytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxArchiveBytes = 16 * 1024 * 1024;

// Returns a new node that the caller owns until it is attached to a dictionary or array, which
// then frees it.
plist_t nodeFor(const KeyedArchive::Value& value) {
    struct Visitor {
        plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
        plist_t operator()(std::int64_t number) const {
            // The cast keeps the bit pattern, so -1 becomes the largest unsigned value here and
            // valueFor casts it back to -1.
            return plist_new_uint(static_cast<std::uint64_t>(number));
        }
        plist_t operator()(std::uint64_t number) const {
            // The 2.2 writer stores every integer as signed 64-bit; larger ones would read
            // back negative, so they are clamped.
            const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return plist_new_uint(std::min(number, limit));
        }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(const KeyedArchive::Date& date) const {
            // Rounding down rather than towards zero keeps the fraction positive for dates before
            // the reference: -1.25 becomes -2 seconds and 750000 microseconds, which valueFor adds
            // up to -1.25 again.
            double seconds = std::floor(date.sinceReferenceDate);
            if (!std::isfinite(seconds) || seconds < std::numeric_limits<std::int32_t>::min() ||
                seconds > std::numeric_limits<std::int32_t>::max()) {
                seconds = 0;
            }
            const auto micro = static_cast<std::int32_t>(
                std::lround((date.sinceReferenceDate - seconds) * 1e6) % 1000000);
            return plist_new_date(static_cast<std::int32_t>(seconds), std::max(micro, 0));
        }
        plist_t operator()(const KeyedArchive::IndexSet& set) const {
            plist_t array = plist_new_array();
            for (const auto index : set) {
                // An index goes back through this visitor, so it is stored just as a lone integer
                // would be. The array takes ownership of the new node.
                plist_array_append_item(array, (*this)(index));
            }
            return array;
        }
    };
    return std::visit(Visitor{}, value);
}

// False, leaving it as it is, for a node the archive does not keep. An out-parameter:
// GCC 12 takes a moved-from optional variant for uninitialised.
bool valueFor(plist_t node, KeyedArchive::Value& out) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The text belongs to the node, so it is copied here to outlive the parsed tree.
            out = KeyedArchive::Value(text != nullptr ? std::string(text, length) : std::string());
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // The plist type does not say which signedness was set, so the result is the signed
            // alternative: an unsigned 7 that was written out reads back as a signed 7.
            out = KeyedArchive::Value(static_cast<std::int64_t>(bits));
            return true;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            out = KeyedArchive::Value(number);
            return true;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t micro = 0;
            plist_get_date_val(node, &seconds, &micro);
            out = KeyedArchive::Value(KeyedArchive::Date{seconds + micro / 1e6});
            return true;
        }
        case PLIST_ARRAY: {
            KeyedArchive::IndexSet set;
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                plist_t item = plist_array_get_item(node, i);
                // One item that is not an integer, or is negative, rejects the whole array. The
                // set is built locally, so `out` is untouched in that case; an empty array gives
                // an empty set.
                if (plist_get_node_type(item) != PLIST_UINT) {
                    return false;
                }
                std::uint64_t bits = 0;
                plist_get_uint_val(item, &bits);
                if (static_cast<std::int64_t>(bits) < 0) {
                    return false;
                }
                set.insert(bits);
            }
            out = KeyedArchive::Value(std::move(set));
            return true;
        }
        // Booleans, data and nested dictionaries are among the types that end up here, and parse
        // then skips their keys.
        default:
            return false;
    }
}

}  // namespace

void KeyedArchive::set(const std::string& key, Value value) {
    // Replacing in place keeps keys unique, which find relies on when it stops at the first match.
    // An entry set again keeps its position.
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

const KeyedArchive::Value* KeyedArchive::find(const std::string& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            // Points into entries_, so it should be used before the next set(), which may
            // overwrite or move the value.
            return &entry.second;
        }
    }
    return nullptr;
}

std::optional<std::string> KeyedArchive::string(const std::string& key) const {
    const auto* value = find(key);
    // A value of another type counts as absent; nothing is converted.
    if (value != nullptr && std::holds_alternative<std::string>(*value)) {
        return std::get<std::string>(*value);
    }
    return std::nullopt;
}

std::optional<std::int64_t> KeyedArchive::integer(const std::string& key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<std::int64_t>(value)) {
        return *number;
    }
    // An unsigned value is accepted only if it fits: 9223372036854775807 is returned, one more
    // gives nullopt instead of a negative number.
    if (const auto* number = std::get_if<std::uint64_t>(value)) {
        if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*number);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> KeyedArchive::unsignedInteger(const std::string& key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<std::uint64_t>(value)) {
        return *number;
    }
    // The usual route for an archive that was read from bytes, where integers are held as signed.
    // Negative ones give nullopt rather than wrapping to huge values.
    if (const auto* number = std::get_if<std::int64_t>(value); number != nullptr && *number >= 0) {
        return static_cast<std::uint64_t>(*number);
    }
    return std::nullopt;
}

std::optional<KeyedArchive::Date> KeyedArchive::date(const std::string& key) const {
    const auto* value = find(key);
    if (value != nullptr && std::holds_alternative<Date>(*value)) {
        return std::get<Date>(*value);
    }
    return std::nullopt;
}

std::optional<KeyedArchive::IndexSet> KeyedArchive::indexSet(const std::string& key) const {
    const auto* value = find(key);
    if (value != nullptr && std::holds_alternative<IndexSet>(*value)) {
        return std::get<IndexSet>(*value);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> KeyedArchive::serialize() const {
    const Node root(plist_new_dict());
    for (const auto& [key, value] : entries_) {
        // The dictionary takes ownership of the new node, so freeing the root is enough to free
        // them all.
        plist_dict_set_item(root.get(), key.c_str(), nodeFor(value));
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    std::vector<std::uint8_t> out;
    // On failure `bytes` stays null and the result is empty. An archive without entries still
    // yields a plist header and trailer, so write can take an empty result as an error.
    if (bytes != nullptr) {
        out.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
        // The buffer was allocated by libplist and is released by its own function once copied.
        plist_to_bin_free(bytes);
    }
    return out;
}

std::optional<KeyedArchive> KeyedArchive::parse(const std::vector<std::uint8_t>& bytes,
                                                std::string* error) {
    // The platform's reader checks the bytes (depth, damage) before libplist walks them.
    if (!PropertyList::parse(bytes, error)) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    // Binary plists begin with these six characters; other input goes to the XML reader. The min
    // keeps the view inside the buffer when there are fewer than six bytes.
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()),
                         std::min<std::size_t>(bytes.size(), 6)) == "bplist") {
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), &parsed);
    } else {
        plist_from_xml(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), &parsed);
    }
    const Node root(parsed);
    // `parsed` is still null if libplist could not read the bytes, so that case gets the same
    // message as a root of another type.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        setError(error, "archive root is not a dictionary");
        return std::nullopt;
    }
    KeyedArchive archive;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    // libplist allocates the iterator and leaves it to the caller to free.
    const std::unique_ptr<void, decltype(&std::free)> ownedIter(iter, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &child);
        // The key is a fresh copy on each pass and must be freed, whereas the child still belongs
        // to the dictionary and must not be.
        const std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
        if (child == nullptr) {
            break;
        }
        // A child of an unsupported type is left out without failing the parse, so one odd entry
        // does not cost the others.
        if (KeyedArchive::Value value; key != nullptr && valueFor(child, value)) {
            archive.set(key, std::move(value));
        }
    }
    return archive;
}

bool KeyedArchive::write(const std::filesystem::path& path, std::string* error) const {
    const auto bytes = serialize();
    if (bytes.empty()) {
        setError(error, "archive could not be serialised");
        return false;
    }
    return PropertyList::writeBytes(bytes, path, error);
}

std::optional<KeyedArchive> KeyedArchive::read(const std::filesystem::path& path,
                                               std::string* error) {
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    // The size is checked before anything is loaded, so an oversized file never reaches memory.
    // `code` is tested first because the size means nothing when the query failed.
    if (code || size > kMaxArchiveBytes) {
        setError(error, code ? code.message() : "archive too large");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // A file that could not be opened has failbit set without eofbit, so it is reported here
    // rather than parsed as empty input.
    if (!in && !in.eof()) {
        setError(error, "cannot read the archive");
        return std::nullopt;
    }
    return parse(bytes, error);
}

}  // namespace vellora::platform
