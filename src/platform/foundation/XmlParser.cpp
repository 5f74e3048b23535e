/*
 * Turns XML text held in memory into delegate calls by driving expat. The parse creates a fresh
 * expat parser, feeds it the text slice by slice, and expat calls back into the handlers here,
 * which convert its C strings and forward them. A ParseState on the stack of the parse ties the
 * two sides together: the handlers find the delegate through it and leave there an exception the
 * delegate threw. The parser is freed before that exception is rethrown or a syntax error
 * reported.
 */
#include "platform/foundation/XmlParser.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vellora::platform {
namespace {

// expat takes its input length as an int; large documents go in slices.
constexpr std::size_t kSliceSize = std::size_t{1} << 20;

// Shared by one parse and its handlers, which receive its address as expat's user data. A set
// failure means the delegate threw, which is told apart from a syntax error after the loop.
struct ParseState {
    XML_Parser parser = nullptr;
    XmlParserDelegate* delegate = nullptr;
    std::exception_ptr failure;
};

// Runs a delegate call; an exception must not unwind through expat's C frames, so it is
// kept and the parser stopped.
template <typename Call>
void guarded(ParseState& state, Call&& call) {
    // Expat may still make a few calls after it was told to stop, such as the end of an empty
    // element, so a delegate that has thrown must be shielded from them here.
    if (state.failure || state.delegate == nullptr) {
        return;
    }
    try {
        call(*state.delegate);
    } catch (...) {
        state.failure = std::current_exception();
        XML_StopParser(state.parser, XML_FALSE);
    }
}

void startElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(userData);
    guarded(state, [&](XmlParserDelegate& delegate) {
        std::map<std::string, std::string> map;
        // Expat passes names and values alternately, ended by a null name: id="a" lang="b" arrives
        // as id, a, lang, b, null, hence the step of two.
        for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
            map.emplace(attribute[0], attribute[1]);
        }
        delegate.didStartElement(name, map);
    });
}

void endElement(void* userData, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(userData);
    guarded(state, [&](XmlParserDelegate& delegate) { delegate.didEndElement(name); });
}

void characterData(void* userData, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(userData);
    guarded(state, [&](XmlParserDelegate& delegate) {
        // The text is not null-terminated, so the length has to bound the copy.
        delegate.foundCharacters(std::string(text, static_cast<std::size_t>(length)));
    });
}

// Whether this expat guards against entity expansion bombs; where it does, the guard is
// on by default (a hundredfold amplification past 8 MiB).
bool hasExpansionProtection() {
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    // The headers decide whether this query compiles; the feature list tells what the library in
    // use was built with. The answer cannot change while running, so it is looked up once.
    static const bool found = [] {
        for (const XML_Feature* feature = XML_GetFeatureList();
             feature != nullptr && feature->feature != XML_FEATURE_END; ++feature) {
            if (feature->feature ==
                XML_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_MAXIMUM_AMPLIFICATION_DEFAULT) {
                return true;
            }
        }
        return false;
    }();
    return found;
#else
    return false;
#endif
}

void refuseEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<ParseState*>(userData)->parser, XML_FALSE);
}

}  // namespace

XmlParser::XmlParser(std::string data) : data_(std::move(data)) {
}

std::unique_ptr<XmlParser> XmlParser::fromFile(const std::filesystem::path& path) {
    std::error_code error;
    // Directories and missing paths end here; the error code keeps the check from throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return nullptr;
    }
    return std::make_unique<XmlParser>(std::move(data));
}

void XmlParser::setDelegate(XmlParserDelegate* delegate) {
    delegate_ = delegate;
}

// The text is left untouched and each call has its own parser, so a document can be parsed again
// from the start.
bool XmlParser::parse() {
    ParseState state;
    state.delegate = delegate_;
    state.parser = XML_ParserCreate(nullptr);
    if (state.parser == nullptr) {
        if (delegate_ != nullptr) {
            delegate_->parseErrorOccurred("out of memory");
        }
        return false;
    }
    // External entities and the external DTD stay unread: no external-entity handler is
    // installed and parameter entities are not parsed (expat's defaults, made explicit).
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    if (hasExpansionProtection()) {
#ifdef XML_DTD
        // Entity expansion may not grow the input more than a hundredfold past 8 MiB.
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(state.parser, 100.0F);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(state.parser, 8ULL << 20);
#endif
    } else {
        // Without the library's guard, entity declarations are refused outright.
        XML_SetEntityDeclHandler(state.parser, refuseEntityDeclaration);
    }
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, startElement, endElement);
    XML_SetCharacterDataHandler(state.parser, characterData);

    bool ok = true;
    std::size_t offset = 0;
    // The body runs at least once, so empty text still reaches expat as a final slice of length
    // zero and is reported as an error. Text of 2.5 MiB goes as 1, 1 and 0.5 MiB, with only the
    // third marked last.
    do {
        const std::size_t length = std::min(kSliceSize, data_.size() - offset);
        const bool last = offset + length == data_.size();
        if (XML_Parse(state.parser, data_.data() + offset, static_cast<int>(length),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        offset += length;
    } while (offset < data_.size());

    std::string description;
    if (!ok && !state.failure) {
        // The code and position live in the parser and must be read before it is freed. With
        // delegate exceptions excluded above, an aborted parse can only come from
        // refuseEntityDeclaration. Expat counts columns from zero, so one is added.
        const XML_Error code = XML_GetErrorCode(state.parser);
        const char* text = code == XML_ERROR_ABORTED ? "entity declarations are not allowed"
                                                     : XML_ErrorString(code);
        description = fmt::format("line {}, column {}: {}", XML_GetCurrentLineNumber(state.parser),
                                  XML_GetCurrentColumnNumber(state.parser) + 1,
                                  text != nullptr ? text : "unknown error");
    }
    XML_ParserFree(state.parser);

    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    if (!ok && delegate_ != nullptr) {
        delegate_->parseErrorOccurred(description);
    }
    return ok;
}

}  // namespace vellora::platform
