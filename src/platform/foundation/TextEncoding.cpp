/*
 * Converts bytes in a named charset to UTF-8 and runs text through script transforms, both with
 * ICU. The charset functions start at open(), which turns a name into an owned converter or null,
 * so an unknown name ends in nullopt before any bytes are read. Text passes through a UTF-16
 * UnicodeString on its way to UTF-8. Calls share no state here: each makes its own converter or
 * transliterator and releases it on return.
 */
#include "platform/foundation/TextEncoding.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace vellora::platform {
namespace {

struct ConverterDeleter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

Converter open(std::string_view name) {
    // The name goes on as a C string, which ends at its first NUL, so "utf-8\0x" would open as
    // "utf-8". Such a name is refused, as is an empty one.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(std::string(name).c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

}  // namespace

std::optional<std::string> TextEncoding::canonicalName(std::string_view charsetName) {
    const auto converter = open(charsetName);
    if (!converter) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || name == nullptr) {
        return std::nullopt;
    }
    // ICU's name pointer belongs to the converter, so the text is copied before the converter
    // closes.
    return std::string(name);
}

std::optional<std::string> TextEncoding::decode(std::span<const std::uint8_t> bytes,
                                                std::string_view charsetName) {
    const auto converter = open(charsetName);
    if (!converter) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Stop at the first sequence that is not a character in the charset.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto* source = reinterpret_cast<const char*>(bytes.data());
    const icu::UnicodeString text(source, static_cast<int32_t>(bytes.size()), converter.get(),
                                  status);
    // The stop callback makes malformed input end up in status. With ICU's default callback the
    // bad bytes would turn into U+FFFD and the call would succeed.
    if (U_FAILURE(status) || text.isBogus()) {
        return std::nullopt;
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::optional<std::string> TextEncoding::transliterate(std::string_view text,
                                                       std::string_view transform) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(transform.data(), static_cast<int32_t>(transform.size()))),
        UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) {
        return std::nullopt;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    transliterator->transliterate(unicode);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace vellora::platform
