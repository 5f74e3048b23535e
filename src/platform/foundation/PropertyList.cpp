/*
 * Converts Json values to and from property lists through libplist, and replaces files on disk
 * with the result. Reading scans binary input for NUL text, lets libplist build a node tree and
 * turns that into Json; writing checks the value, builds the tree and has libplist encode it. Both
 * directions share one text check and one depth limit. The file half pairs a writer, which fills a
 * locked temporary file and renames it over the target, with a cleaner that recognises leftovers
 * by name and by their free lock.
 */
#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <system_error>

#include "platform/foundation/Utf8.h"

namespace vellora::platform {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;
// Comparisons take exactly its 8 characters, without the terminating NUL.
constexpr const char* kBinaryMagic = "bplist00";

// Frees a whole tree, children included, so a Node may own only a root. A child handed to a
// dictionary or array must be released first, or it would be freed twice.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// For text and buffers that libplist allocates with malloc and leaves to the caller.
struct MallocDeleter {
    void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, MallocDeleter>;

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Returns the problem, or nothing when the text is fine. NUL is refused because toNode passes
// strings and keys on as C strings, which would end at the first NUL and silently lose the rest.
std::optional<std::string> checkText(std::string_view text, std::string_view what) {
    if (text.find('\0') != std::string_view::npos) {
        return fmt::format("{} holds a NUL character", what);
    }
    if (!isValidUtf8(text)) {
        return fmt::format("{} is not valid UTF-8", what);
    }
    return std::nullopt;
}

// Walks the value depth first and returns the first problem found. The root has depth 0, so a
// value at depth kMaxDepth still passes and one below it does not; the limit also bounds the
// recursion of toNode, which has no check of its own.
std::optional<std::string> problemIn(const Json& value, int depth) {
    if (depth > PropertyList::kMaxDepth) {
        return std::string("value nested too deeply for a property list");
    }
    switch (value.type()) {
        case Json::value_t::null:
            return std::string("null cannot be stored in a property list");
        case Json::value_t::discarded:
            return std::string("a discarded value cannot be stored in a property list");
        case Json::value_t::string:
            return checkText(value.get_ref<const std::string&>(), "string");
        case Json::value_t::object:
            for (const auto& [key, element] : value.items()) {
                if (auto problem = checkText(key, "dictionary key")) {
                    return problem;
                }
                if (auto problem = problemIn(element, depth + 1)) {
                    return problem;
                }
            }
            return std::nullopt;
        case Json::value_t::array:
            for (const auto& element : value) {
                if (auto problem = problemIn(element, depth + 1)) {
                    return problem;
                }
            }
            return std::nullopt;
        // Booleans, numbers and binary data need no check of their content.
        default:
            return std::nullopt;
    }
}

// libplist 2.2 writes every integer it is given as signed; an unsigned one beyond the
// signed range only comes out of its own XML reader.
Node largeUnsignedNode(std::uint64_t value) {
    // Used for values above 9223372036854775807 only; smaller ones go through plist_new_uint. The
    // node stays null if the library rejects the text, and the caller sees an empty Node.
    const std::string xml =
        fmt::format("<plist version=\"1.0\"><integer>{}</integer></plist>", value);
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return Node(node);
}

// Whether an integer node whose bits do not fit int64 was an unsigned value. The 2.2
// interface does not say, its XML writer does.
bool isLargeUnsigned(plist_t node) {
    // The copy is a tree of one node, so a minus sign right after the tag can only belong to this
    // integer.
    Node copy(plist_copy(node));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    // Without any text the caller falls back to reading the bits as signed.
    if (xml == nullptr) {
        return false;
    }
    const MallocText owned(xml);
    return std::string_view(xml, length).find("<integer>-") == std::string_view::npos;
}

// Builds the libplist tree bottom up and returns null when some part cannot be represented. It
// expects a value that problemIn has accepted: it checks neither depth nor text.
Node toNode(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            Node dict(plist_new_dict());
            for (const auto& [key, element] : value.items()) {
                Node child = toNode(element);
                if (!child) {
                    // Returning here also frees the partly built dictionary with the children it
                    // already owns.
                    return nullptr;
                }
                // The dictionary takes ownership of the child, hence release() and not get().
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
        case Json::value_t::array: {
            Node array(plist_new_array());
            for (const auto& element : value) {
                Node child = toNode(element);
                if (!child) {
                    return nullptr;
                }
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Json::value_t::string:
            return Node(plist_new_string(value.get_ref<const std::string&>().c_str()));
        case Json::value_t::boolean:
            return Node(plist_new_bool(value.get<bool>() ? 1 : 0));
        case Json::value_t::number_integer:
            // The cast keeps the bit pattern: -1 goes in as 18446744073709551615, is written as a
            // signed integer, and toJson casts it back to -1.
            return Node(plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>())));
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Node(plist_new_uint(number));
            }
            return largeUnsignedNode(number);
        }
        case Json::value_t::number_float:
            return Node(plist_new_real(value.get<double>()));
        case Json::value_t::binary: {
            const auto& bytes = value.get_binary();
            return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        // Reached by null and discarded values, which problemIn refuses beforehand.
        default:
            return nullptr;
    }
}

// Turns seconds since 2001 into UTC text such as "2001-01-01T00:00:00Z" for 0 seconds.
std::string dateText(std::int32_t seconds, std::int32_t microseconds) {
    // Whole seconds come truncated toward zero, and the fraction may come without its sign;
    // dropping the fraction means rounding down.
    std::int64_t whole = seconds;
    // A moment 1.5 seconds before the epoch arrives as -1 with a fraction of either sign; it
    // becomes -2 and prints as 2000-12-31T23:59:58Z. With 0 whole seconds only a negative fraction
    // tells that the moment lies before the epoch.
    if ((seconds < 0 && microseconds != 0) || (seconds == 0 && microseconds < 0)) {
        whole -= 1;
    }
    // Added in 64 bits, since the sum can exceed the 32-bit range of the seconds given.
    const auto unix = static_cast<std::time_t>(whole + kReferenceDateUnixSeconds);
    std::tm parts{};
    gmtime_r(&unix, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900,
                       parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// Copies a node and everything below it into Json, so the result does not depend on the tree's
// lifetime. The first failure anywhere abandons the whole conversion and leaves its reason in
// error. Some types change on the way: dates become strings and UIDs plain integers, and saving
// the value again stores them as such.
std::optional<Json> toJson(plist_t node, int depth, std::string& error) {
    if (depth > PropertyList::kMaxDepth) {
        error = "property list nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            Json object = Json::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            // The iterator is a plain malloc allocation, so free releases it on every way out of
            // the loop.
            const std::unique_ptr<void, decltype(&std::free)> ownedIter(iter, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, iter, &key, &child);
                // Each step returns a fresh copy of the key, which is owned here before any exit;
                // the child still belongs to the dictionary.
                const MallocText ownedKey(key);
                // A null child marks the end of the dictionary.
                if (child == nullptr) {
                    break;
                }
                const std::string name = key != nullptr ? key : "";
                if (auto problem = checkText(name, "dictionary key")) {
                    error = std::move(*problem);
                    return std::nullopt;
                }
                auto converted = toJson(child, depth + 1, error);
                if (!converted) {
                    return std::nullopt;
                }
                // A key met twice keeps its later value.
                object[name] = std::move(*converted);
            }
            return object;
        }
        case PLIST_ARRAY: {
            Json array = Json::array();
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                auto converted = toJson(plist_array_get_item(node, i), depth + 1, error);
                if (!converted) {
                    return std::nullopt;
                }
                array.push_back(std::move(*converted));
            }
            return array;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t length = 0;
            // The pointer leads into the node, so the text is copied and not freed. Taking it with
            // its length keeps an embedded NUL visible to checkText.
            const char* text = plist_get_string_ptr(node, &length);
            std::string value = text != nullptr ? std::string(text, length) : std::string();
            // Read as the writer would write it: a value read can always be saved again.
            if (auto problem = checkText(value, "string")) {
                error = std::move(*problem);
                return std::nullopt;
            }
            return Json(std::move(value));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Json(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // The library hands out raw bits: all ones may be -1 or 18446744073709551615. Only
            // values above the signed maximum are ambiguous, so the costly detour through XML is
            // kept for them.
            if (bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                isLargeUnsigned(node)) {
                return Json(bits);
            }
            return Json(static_cast<std::int64_t>(bits));
        }
        case PLIST_UID: {
            std::uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return Json(uid);
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Json(number);
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            return jsonBytes(bytes != nullptr ? Bytes(bytes, bytes + length) : Bytes());
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return Json(dateText(seconds, microseconds));
        }
        default:
            error = "property list holds a value of unknown type";
            return std::nullopt;
    }
}

// Takes the error code as an argument because cleanup calls made before the message is built can
// change errno.
std::string systemError(std::string_view what, const std::filesystem::path& path, int code) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(code));
}

// Goes on after a short write from where it stopped and retries when a signal interrupts it. On
// false, errno still holds the cause for the caller.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Must equal the width randomSuffix prints, or isTemporaryOf would no longer recognise the files
// writeBytes creates.
constexpr std::size_t kSuffixLength = 12;

std::string randomSuffix() {
    // One generator per thread needs no lock. The mask below keeps 48 bits, which is exactly 12
    // hex digits.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:012x}", generator() & 0xFFFFFFFFFFFFull);
}

// The temporary file a write of the path goes through, hidden so that nobody listing the
// folder mistakes it for content: ".<name>.<12 hex digits>.tmp".
std::string temporaryPrefix(const std::filesystem::path& path) {
    // Appended, not added up: GCC 12 takes "." + text for an overlapping copy.
    std::string prefix(1, '.');
    prefix += path.filename().string();
    prefix += '.';
    return prefix;
}

// For "a.plist" the prefix is ".a.plist." and a match has 9 + 12 + 4 = 25 characters, as in
// ".a.plist.0123456789ab.tmp". The exact length is tested first, which keeps the later offsets
// within the name.
bool isTemporaryOf(const std::string& name, const std::string& prefix) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != prefix.size() + kSuffixLength + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + kSuffixLength; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// A big-endian unsigned number of 1 to 8 bytes at the offset; nothing past the end.
std::optional<std::uint64_t> bigEndian(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                       unsigned size) {
    // The offset is compared with the size before the subtraction, which would otherwise wrap
    // around for an offset past the end.
    if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

// Whether a binary property list holds a text (a key or a string) with a NUL in it. The
// library stops the process when asked for such a key, so these are refused before it
// reads them; a table that does not add up is left to the library, which refuses it.
bool binaryHoldsNulText(std::span<const std::uint8_t> bytes) {
    // The last 32 bytes describe the file: the width of an offset at byte 6, the number of objects
    // at 8 and the position of the offset table at 24.
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < 8 + kTrailer || std::memcmp(bytes.data(), kBinaryMagic, 8) != 0) {
        return false;
    }
    const auto trailer = bytes.size() - kTrailer;
    const unsigned offsetSize = bytes[trailer + 6];
    const auto count = bigEndian(bytes, trailer + 8, 8);
    const auto table = bigEndian(bytes, trailer + 24, 8);
    // Each object needs at least one byte in the table, so a count above the file size cannot be
    // true; refusing it also bounds the loop below.
    if (!count || !table || *table >= bytes.size() || offsetSize == 0 || offsetSize > 8 ||
        *count > bytes.size()) {
        return false;
    }
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto offset = bigEndian(bytes, *table + i * offsetSize, offsetSize);
        if (!offset || *offset >= bytes.size()) {
            return false;
        }
        const std::uint8_t marker = bytes[*offset];
        // The high four bits of an object's first byte give its type, the low four its length:
        // 0x53 is ASCII text of 3 characters.
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6 && kind != 0x7) {  // ASCII, UTF-16, UTF-8 text
            continue;
        }
        std::uint64_t length = marker & 0x0F;
        std::uint64_t start = *offset + 1;
        if (length == 0x0F) {  // the length follows as an integer object
            if (start >= bytes.size() || (bytes[start] >> 4) != 0x1) {
                return false;
            }
            // The low bits hold a power of two: 0x11 means a length of 2 bytes. Sizes above 8 are
            // turned down by bigEndian.
            const unsigned size = 1U << (bytes[start] & 0x0F);
            const auto given = bigEndian(bytes, start + 1, size);
            if (!given) {
                return false;
            }
            length = *given;
            start += 1 + size;
        }
        // UTF-16 lengths count units of two bytes, not bytes.
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        // Dividing the space that is left, instead of multiplying the length, cannot overflow on a
        // huge stated length.
        if (start > bytes.size() || length > (bytes.size() - start) / unit) {
            return false;
        }
        for (std::uint64_t at = 0; at < length; ++at) {
            const auto* character = bytes.data() + start + at * unit;
            // In UTF-16 a single zero byte is normal, as in 00 41 for "A"; only a unit with both
            // bytes zero is a NUL.
            if (character[0] == 0 && (unit == 1 || character[1] == 0)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<Json> PropertyList::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty property list");
        return std::nullopt;
    }
    // The library takes lengths as 32-bit numbers, so the cast below would cut a larger one.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, "property list too large");
        return std::nullopt;
    }
    if (binaryHoldsNulText(bytes)) {
        setError(error, "a text in the property list holds a NUL character");
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    plist_from_memory(data, length, &root);
    // Frees the tree on every return; on a failed parse it holds null and does nothing.
    const Node owned(root);
    if (root == nullptr) {
        const bool binary = bytes.size() >= 8 && std::memcmp(data, kBinaryMagic, 8) == 0;
        setError(error, binary ? "damaged binary property list" : "damaged XML property list");
        return std::nullopt;
    }
    std::string problem;
    auto value = toJson(root, 0, problem);
    if (!value) {
        setError(error, problem);
    }
    return value;
}

std::optional<Json> PropertyList::read(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ignored;
    // On Linux opening a folder as a stream can succeed, so folders are tested for separately. In
    // that case errno says nothing useful and EISDIR is reported in its place.
    if (!in || std::filesystem::is_directory(path, ignored)) {
        setError(error, systemError("cannot read", path, in ? EISDIR : errno));
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        setError(error, fmt::format("cannot read {}", path.string()));
        return std::nullopt;
    }
    return parse(bytes, error);
}

bool PropertyList::isValid(const Json& value, std::string* error) {
    if (auto problem = problemIn(value, 0)) {
        setError(error, *problem);
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> PropertyList::serialize(const Json& value, Format format,
                                                                 std::string* error) {
    // Has to come before toNode, which relies on the depth and text checks made here. It also
    // fills in the error.
    if (!isValid(value, error)) {
        return std::nullopt;
    }
    const Node root = toNode(value);
    if (!root) {
        setError(error, "value cannot be stored in a property list");
        return std::nullopt;
    }
    char* out = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    if (out == nullptr) {
        setError(error, "property list could not be written");
        return std::nullopt;
    }
    const MallocText owned(out);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

bool PropertyList::write(const Json& value, const std::filesystem::path& path, Format format,
                         std::string* error) {
    const auto bytes = serialize(value, format, error);
    if (!bytes) {
        return false;
    }
    return writeBytes(*bytes, path, error);
}

// Replaces the target so that other processes see either the old content or all of the new. The
// order matters: write, flush, rename, then flush the folder. False does not always mean the old
// file is still there, since the last steps can fail after the rename.
bool PropertyList::writeBytes(const std::vector<std::uint8_t>& bytes,
                              const std::filesystem::path& path, std::string* error) {
    // True for an empty path and for one ending in a slash, such as "data/".
    if (path.filename().empty()) {
        setError(error, fmt::format("not a file path: {}", path.string()));
        return false;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // Created beside the target because a rename cannot cross file systems.
        temporary = folder / (temporaryPrefix(path) + randomSuffix() + ".tmp");
        // O_EXCL makes a name already in use fail with EEXIST, which leads to a new suffix; other
        // errors end the loop at once.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
        if (fd < 0) {
            continue;
        }
        // Locked while it is being written, so that removeStaleTemporaries leaves it alone.
        // One removed between its creation and the lock is given up for another name.
        struct stat created {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &created) != 0 || created.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            // Gives the message below a defined cause if this was the last attempt.
            errno = EEXIST;
        }
    }
    if (fd < 0) {
        setError(error, systemError("cannot create a temporary file beside", path, errno));
        return false;
    }
    // Unlinks before closing, while the lock is still held. Callers pass errno as an argument, so
    // it is read before these calls can change it.
    const auto fail = [&](std::string_view what, int code) {
        ::unlink(temporary.c_str());
        ::close(fd);
        setError(error, systemError(what, path, code));
        return false;
    };
    // The rename puts a new file in place of the old one, so the old permissions are copied over
    // first; a new target keeps 0666 reduced by the umask.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    if (!writeAll(fd, bytes)) {
        return fail("cannot write", errno);
    }
    // Without this flush a crash could leave the new name pointing at content that never reached
    // the disk.
    if (::fsync(fd) != 0) {
        return fail("cannot flush", errno);
    }
    // Renamed while still open and locked, so that it is never taken for a stale one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("cannot replace", errno);
    }
    if (::close(fd) != 0) {
        setError(error, systemError("cannot write", path, errno));
        return false;
    }
    // The rename lasts through a crash only once the folder itself is on disk.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        setError(error, systemError("written but cannot flush the folder of", path, errno));
        return false;
    }
    // EINVAL means the file system does not support flushing a folder, which is accepted as
    // success. The code is saved next because close may overwrite errno.
    const bool flushed = ::fsync(folderFd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(folderFd);
    if (!flushed) {
        setError(error, systemError("written but cannot flush the folder of", path, code));
        return false;
    }
    return true;
}

// Deletes temporaries that interrupted writes of this path left behind. It reports nothing:
// entries it cannot open or lock are skipped.
void PropertyList::removeStaleTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty loop and no
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryOf(name, prefix)) {
            continue;
        }
        // O_NOFOLLOW refuses a symbolic link with a matching name, so the checks below concern the
        // entry itself and not a file elsewhere.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A writer that is alive holds the lock; one that died let go of it with its process.
        struct stat info {};
        // LOCK_NB returns at once when a writer holds the lock, where a plain LOCK_EX would wait
        // for it to finish. The file is unlinked with the lock held, so a writer that was waiting
        // for it then finds a link count of 0 and picks another name.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(entry.path().c_str());
        }
        ::close(fd);
    }
}

}  // namespace vellora::platform
