#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "platform/pdf/PdfDocument.h"
#include "plugins/document-viewer/model/DocumentOutlineEntry.h"

namespace vellora {

// Reads a PDF's outline into DocumentOutlineEntry trees, and resolves the targets of
// outline items and link annotations. Malformed files cannot make it loop or recurse
// without bound: every walk remembers the objects it has been through and stops at
// kMaxDepth levels.
class ReaderDocumentOutline {
  public:
    static constexpr int kMaxDepth = 64;

    // The top-level entries, or nothing when the PDF has no outline or none is given.
    static std::optional<const DocumentOutlineEntry::Children> outlineFromDocument(
        const std::shared_ptr<platform::PdfDocument>& document);

    // Walks one list of siblings from item into array, at the level given.
    static void outlineItems(const platform::PdfObject& item, platform::PdfDocument& document,
                             DocumentOutlineEntry::Children& array, std::int64_t level);

    // The target of an outline item; cacheKey names the document's page table.
    static ReaderTarget outlineEntryTarget(const platform::PdfObject& item,
                                           platform::PdfDocument& document, std::uint64_t cacheKey);

    // The destination array for the name in a name tree ("Names", "Kids", "Limits").
    static std::optional<platform::PdfObject> destinationWithName(std::string_view name,
                                                                  const platform::PdfObject& node);

    // What outline items and link annotations share; they differ in how a URI's bytes
    // are read and how a page dictionary is looked up.
    enum class Source { OutlineItem, LinkAnnotation };
    using PageOfDictionary = std::function<std::int64_t(const platform::PdfObject&)>;
    static ReaderTarget itemTarget(const platform::PdfObject& item, platform::PdfDocument& document,
                                   Source source, const PageOfDictionary& pageOfDictionary);

  private:
    struct Walk;
    static void walkSiblings(const platform::PdfObject& item, platform::PdfDocument& document,
                             DocumentOutlineEntry::Children& array, std::int64_t level, Walk& walk);
    static std::optional<platform::PdfObject> searchNameTree(
        std::string_view name, const platform::PdfObject& node, int depth,
        std::set<platform::PdfObjectId>& visited);
};

}  // namespace vellora
