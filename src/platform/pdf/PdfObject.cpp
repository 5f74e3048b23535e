/*
 * Wraps poppler objects as values that keep their document's core alive and convert to plain C++
 * types. Looking up a dictionary entry or array element takes the document's lock, lets poppler
 * follow a reference, and wraps the result with the number of the indirect object it came from.
 * The typed lookups chain such a read with a conversion, and since a missing entry becomes the
 * null object, a failed step ends in an empty result instead of an error.
 */
#include "platform/pdf/PdfObject.h"

#include <cmath>

#include "platform/foundation/Utf8.h"
#include "platform/pdf/PdfCore.h"

namespace vellora::platform {

namespace {

// One surrogate or value above 0x10FFFF makes the whole result nothing; bad characters are not
// dropped or replaced. The branches choose one to four bytes by size: U+00E9 becomes C3 A9, and
// U+20AC becomes E2 82 AC.
std::optional<std::string> utf8FromCodePoints(const Unicode* text, int length) {
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const Unicode c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

PdfObject PdfObjectData::make(const std::shared_ptr<PdfDocumentCore>& core, Object value,
                              std::optional<PdfObjectId> reference) {
    // The shared core keeps the parsed document alive for as long as the value exists, even after
    // the PdfDocument is gone.
    auto data = std::make_shared<PdfObjectData>();
    data->core = core;
    data->value = std::move(value);
    data->reference = reference;
    return PdfObject(std::move(data));
}

PdfObject::PdfObject() = default;

PdfObject::PdfObject(std::shared_ptr<const PdfObjectData> data) : data_(std::move(data)) {
}

PdfObject::Type PdfObject::type() const {
    if (!data_) {
        return Type::Null;
    }
    switch (data_->value.getType()) {
        case objBool:
            return Type::Boolean;
        case objInt:
        case objInt64:
            return Type::Integer;
        case objReal:
            return Type::Real;
        case objString:
        case objHexString:
            return Type::String;
        case objName:
            return Type::Name;
        case objArray:
            return Type::Array;
        case objDict:
            return Type::Dictionary;
        case objStream:
            return Type::Stream;
        // poppler's markers for no value, end of input and a moved-from object count as null too,
        // so callers have one empty case to test.
        case objNull:
        case objNone:
        case objEOF:
        case objDead:
            return Type::Null;
        default:
            return Type::Other;
    }
}

PdfObject PdfObject::get(std::string_view key) const {
    if (!data_ || data_->core == nullptr) {
        return {};
    }
    // The lookup may fetch an indirect object through the document's cross-reference table and
    // cache, which other threads use under this same lock.
    const std::lock_guard lock(data_->core->mutex);
    const Dict* dict = nullptr;
    if (data_->value.isDict()) {
        dict = data_->value.getDict();
    } else if (data_->value.isStream()) {
        dict = data_->value.streamGetDict();
    }
    if (dict == nullptr) {
        return {};
    }
    // A string_view need not end in a zero byte, but the lookup takes a C string.
    const std::string name(key);
    Ref ref = Ref::INVALID();
    Object value = dict->lookup(name.c_str(), &ref);
    std::optional<PdfObjectId> id;
    // poppler fills ref only when the entry was a reference it followed. A direct value leaves it
    // invalid, and the result then carries no identity.
    if (ref != Ref::INVALID()) {
        id = PdfObjectId{ref.num, ref.gen};
    }
    return PdfObjectData::make(data_->core, std::move(value), id);
}

std::optional<PdfObject> PdfObject::dictionary(std::string_view key) const {
    auto value = get(key);
    // A stream is refused here, although get() does look inside a stream's dictionary; callers
    // that expect a stream must use get().
    return value.isDictionary() ? std::optional(std::move(value)) : std::nullopt;
}

std::optional<PdfObject> PdfObject::array(std::string_view key) const {
    auto value = get(key);
    return value.isArray() ? std::optional(std::move(value)) : std::nullopt;
}

std::optional<std::string> PdfObject::name(std::string_view key) const {
    return get(key).nameValue();
}

std::optional<std::string> PdfObject::string(std::string_view key) const {
    return get(key).stringValue();
}

std::optional<double> PdfObject::number(std::string_view key) const {
    return get(key).numberValue();
}

std::optional<std::int64_t> PdfObject::integer(std::string_view key) const {
    return get(key).integerValue();
}

std::size_t PdfObject::count() const {
    if (!data_ || !data_->value.isArray()) {
        return 0;
    }
    const std::lock_guard lock(data_->core->mutex);
    const int length = data_->value.getArray()->getLength();
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

PdfObject PdfObject::at(std::size_t index) const {
    if (!data_ || !data_->value.isArray()) {
        return {};
    }
    const std::lock_guard lock(data_->core->mutex);
    Array* array = data_->value.getArray();
    // The index is compared at full width before it is narrowed to int below, so a huge index
    // cannot wrap round to a valid element.
    if (index >= static_cast<std::size_t>(std::max(array->getLength(), 0))) {
        return {};
    }
    Ref ref = Ref::INVALID();
    Object value = array->get(static_cast<int>(index), &ref);
    std::optional<PdfObjectId> id;
    if (ref != Ref::INVALID()) {
        id = PdfObjectId{ref.num, ref.gen};
    }
    return PdfObjectData::make(data_->core, std::move(value), id);
}

std::optional<double> PdfObject::numberAt(std::size_t index) const {
    return at(index).numberValue();
}

std::optional<std::string> PdfObject::stringValue() const {
    if (!data_ || !data_->value.isString()) {
        return std::nullopt;
    }
    return data_->value.getString()->toStr();
}

std::optional<std::string> PdfObject::textValue() const {
    auto bytes = stringValue();
    if (!bytes) {
        return std::nullopt;
    }
    // Plain char may be signed, in which case the byte 0xEF would read as -17 and never match;
    // hence the casts.
    if (bytes->size() >= 3 && static_cast<unsigned char>((*bytes)[0]) == 0xEF &&
        static_cast<unsigned char>((*bytes)[1]) == 0xBB &&
        static_cast<unsigned char>((*bytes)[2]) == 0xBF) {
        std::string text = bytes->substr(3);
        // Once the UTF-8 mark is seen there is no fallback: invalid bytes after it give nothing,
        // not a reading in another encoding.
        return isValidUtf8(text) ? std::optional(std::move(text)) : std::nullopt;
    }
    Unicode* codePoints = nullptr;
    const int length = TextStringToUCS4(*bytes, &codePoints);
    auto text = utf8FromCodePoints(codePoints, length);
    // The array was allocated by TextStringToUCS4 and belongs to this method, so it is freed only
    // after the text has been built from it.
    gfree(codePoints);
    return text;
}

std::optional<std::string> PdfObject::nameValue() const {
    if (!data_ || !data_->value.isName()) {
        return std::nullopt;
    }
    return std::string(data_->value.getName());
}

std::optional<double> PdfObject::numberValue() const {
    if (!data_) {
        return std::nullopt;
    }
    const Object& value = data_->value;
    if (value.isInt64()) {
        // A double holds whole numbers exactly only up to 2^53; larger ones are rounded, so
        // integerValue is the exact way to read them.
        return static_cast<double>(value.getInt64());
    }
    if (value.isNum()) {
        return value.getNum();
    }
    return std::nullopt;
}

std::optional<std::int64_t> PdfObject::integerValue() const {
    // Reals are refused even when whole: 3.0 gives nothing here but 3.0 from numberValue.
    if (!data_ || !data_->value.isIntOrInt64()) {
        return std::nullopt;
    }
    return data_->value.getIntOrInt64();
}

std::optional<PdfObjectId> PdfObject::reference() const {
    return data_ ? data_->reference : std::nullopt;
}

bool PdfObject::isSameObject(const PdfObject& other) const {
    if (!data_ || !other.data_ || data_->core != other.data_->core) {
        return false;
    }
    // A reference on either side decides alone: 12 0 equals 12 0 however often it was read, and a
    // value with a reference never equals one without.
    if (data_->reference || other.data_->reference) {
        return data_->reference == other.data_->reference;
    }
    const Object& a = data_->value;
    const Object& b = other.data_->value;
    // Direct containers are compared by address, not content, so two dictionaries with equal
    // entries still differ. Direct values of other types, such as numbers and strings, have no
    // identity here and answer false.
    if (a.isDict() && b.isDict()) {
        return a.getDict() == b.getDict();
    }
    if (a.isArray() && b.isArray()) {
        return a.getArray() == b.getArray();
    }
    return false;
}

}  // namespace vellora::platform
