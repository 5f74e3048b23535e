#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::platform {

struct PdfObjectData;

// The number and generation of an indirect object: its identity within one document.
struct PdfObjectId {
    int number = 0;
    int generation = 0;
    bool operator==(const PdfObjectId&) const = default;
    auto operator<=>(const PdfObjectId&) const = default;
};

// One value read out of an open PDF: a dictionary, array, name, string, number... It
// keeps its document open. Typed lookups answer nothing when the entry is missing or
// of another type; references are followed. Safe to use from any thread (reads go
// through the document's lock), though the viewer reads structure on the main thread.
class PdfObject {
  public:
    enum class Type {
        Null,
        Boolean,
        Integer,
        Real,
        String,
        Name,
        Array,
        Dictionary,
        Stream,
        Other
    };

    PdfObject();  // the null object
    explicit PdfObject(std::shared_ptr<const PdfObjectData> data);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isName() const { return type() == Type::Name; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Real; }
    bool isInteger() const { return type() == Type::Integer; }

    // Dictionary entries (a stream's dictionary counts).
    PdfObject get(std::string_view key) const;  // null when missing
    std::optional<PdfObject> dictionary(std::string_view key) const;
    std::optional<PdfObject> array(std::string_view key) const;
    std::optional<std::string> name(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;  // raw bytes
    std::optional<double> number(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;

    // Array elements; count() is 0 for anything but an array.
    std::size_t count() const;
    PdfObject at(std::size_t index) const;  // null when out of range
    std::optional<double> numberAt(std::size_t index) const;

    // The value itself.
    std::optional<std::string> stringValue() const;  // raw bytes of a string
    // A text string (UTF-16BE with its byte-order mark, UTF-8 with its mark, or PDF
    // document encoding) as UTF-8; nothing when it is not a string or holds no valid text.
    std::optional<std::string> textValue() const;
    std::optional<std::string> nameValue() const;
    std::optional<double> numberValue() const;
    std::optional<std::int64_t> integerValue() const;

    // The indirect object this value was read from, if it was one.
    std::optional<PdfObjectId> reference() const;
    // Whether both are the very same object of the same document: the same indirect
    // object, or the same direct dictionary or array.
    bool isSameObject(const PdfObject& other) const;

    const std::shared_ptr<const PdfObjectData>& data() const { return data_; }

  private:
    std::shared_ptr<const PdfObjectData> data_;
};

}  // namespace vellora::platform
