/*
 * Turns a PDF's outline into a tree of entries and works out where an outline item or link leads:
 * a page number, a URL or nothing. outlineItems starts a walk that follows "Next" along a list and
 * "First" into nested ones, and asks itemTarget for the target of each titled item. A destination
 * given as a string is looked up in the catalog's name tree. Page dictionaries become page numbers
 * through a table kept per document, guarded by a mutex and dropped when the walk ends.
 */
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"

namespace vellora {

namespace {

using platform::PdfDocument;
using platform::PdfObject;
using platform::PdfObjectId;

// Page tables of documents whose outline is being read, by cache key; each lives until
// the sibling list that built it is finished.
std::mutex& pageTablesMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers must hold pageTablesMutex for as long as they use the returned map or anything in it.
std::map<std::uint64_t, std::map<PdfObjectId, std::int64_t>>& pageTables() {
    static std::map<std::uint64_t, std::map<PdfObjectId, std::int64_t>> tables;
    return tables;
}

// Gives the 1-based number of a page dictionary, or 0 when it is not among the document's pages.
// Pages are matched by object reference, so a dictionary without one cannot be found.
std::int64_t outlinePageOf(const PdfObject& dictionary, PdfDocument& document,
                           std::uint64_t cacheKey) {
    const auto id = dictionary.reference();
    if (!id) {
        return 0;
    }
    // Held while the table is built as well, so a second thread waits for the finished table
    // instead of reading a partial one.
    const std::lock_guard lock(pageTablesMutex());
    // created is true only for the first lookup under this key; later ones skip the loop over the
    // pages.
    auto [table, created] = pageTables().try_emplace(cacheKey);
    if (created) {
        const int count = document.pageCount();
        for (int number = 1; number <= count; ++number) {
            if (const auto page = document.page(number)) {
                if (const auto ref = page->dictionary.reference()) {
                    // emplace keeps the first entry, so an object listed as both page 3 and page 7
                    // counts as page 3.
                    table->second.emplace(*ref, number);
                }
            }
        }
    }
    const auto found = table->second.find(*id);
    return found != table->second.end() ? found->second : 0;
}

// Another walk of the same document that is still running loses nothing but time: its next lookup
// builds the table again.
void dropPageTable(std::uint64_t cacheKey) {
    const std::lock_guard lock(pageTablesMutex());
    pageTables().erase(cacheKey);
}

std::string trimWhiteSpace(const std::string& text) {
    // White space and line breaks, including the Unicode spaces a title may carry.
    static const std::string_view kSpaces[] = {" ",
                                               "\t",
                                               "\n",
                                               "\r",
                                               "\v",
                                               "\f",
                                               "\xC2\x85",
                                               "\xC2\xA0",
                                               "\xE2\x80\xA8",
                                               "\xE2\x80\xA9",
                                               "\xE3\x80\x80",
                                               "\xE2\x80\x80",
                                               "\xE2\x80\x81",
                                               "\xE2\x80\x82",
                                               "\xE2\x80\x83",
                                               "\xE2\x80\x84",
                                               "\xE2\x80\x85",
                                               "\xE2\x80\x86",
                                               "\xE2\x80\x87",
                                               "\xE2\x80\x88",
                                               "\xE2\x80\x89",
                                               "\xE2\x80\x8A",
                                               "\xE2\x80\xAF",
                                               "\xE2\x81\x9F",
                                               "\xE1\x9A\x80"};
    std::string_view view(text);
    // One pass is not enough, because removing one kind of space can uncover another that was
    // already tested: in "\t x" the tab goes in the first pass and the space in the second. Text
    // made up of spaces ends as an empty string.
    bool changed = true;
    while (changed && !view.empty()) {
        changed = false;
        for (const auto space : kSpaces) {
            if (view.starts_with(space)) {
                view.remove_prefix(space.size());
                changed = true;
            }
            if (view.ends_with(space)) {
                view.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return std::string(view);
}

// Names compare as zero-terminated byte strings.
std::string_view untilZero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}
// Orders names by unsigned byte value, giving -1, 0 or 1. A shorter name sorts before a longer one
// that begins with it, as "ab" before "abc", while "ab" followed by a zero byte and more equals
// "ab".
int compareNames(std::string_view a, std::string_view b) {
    a = untilZero(a);
    b = untilZero(b);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed, which would put bytes from 0x80 up before the ASCII ones and
        // upset the "Limits" comparison.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Outline URIs are taken only as pure ASCII without zero bytes; a single other byte means no URL.
std::optional<platform::URL> outlineURL(const std::string& bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return c != '\0' && static_cast<unsigned char>(c) < 0x80;
    });
    if (!ascii) {
        return std::nullopt;
    }
    return platform::URL::URLWithString(bytes);
}

// Link URIs have no ASCII check here: URLWithWebString decides, and a refusal is logged with the
// bytes.
std::optional<platform::URL> linkURL(const std::string& bytes) {
    auto url = platform::URL::URLWithWebString(bytes);
    if (!url) {
        platform::Log::format("{} Bad URI '{}'", "-[ReaderContentPage annotationLinkTarget:]",
                              bytes);
    }
    return url;
}

}  // namespace

// State of one outlineItems call. visited is shared by the nested lists, so an item reachable from
// two places is entered once.
struct ReaderDocumentOutline::Walk {
    std::uint64_t cacheKey = 0;
    std::set<PdfObjectId> visited;
};

// An absent result and an empty list differ: an outline whose items all lack a title gives a list
// with no entries.
std::optional<const DocumentOutlineEntry::Children> ReaderDocumentOutline::outlineFromDocument(
    const std::shared_ptr<PdfDocument>& document) {
    if (!document) {
        return std::nullopt;
    }
    const auto outlines = document->catalog().dictionary("Outlines");
    if (!outlines) {
        return std::nullopt;
    }
    const auto first = outlines->dictionary("First");
    if (!first) {
        return std::nullopt;
    }
    DocumentOutlineEntry::Children entries;
    outlineItems(*first, *document, entries, 0);
    return entries;
}

void ReaderDocumentOutline::outlineItems(const PdfObject& item, PdfDocument& document,
                                         DocumentOutlineEntry::Children& array,
                                         std::int64_t level) {
    Walk walk;
    walk.cacheKey = document.identity();
    walkSiblings(item, document, array, level, walk);
    // The page table serves the whole walk, nested lists included: building it reads
    // every page, too slow to repeat for each list of a long outline.
    dropPageTable(walk.cacheKey);
}

// Siblings are handled by the loop and children by recursion, so a long list does not deepen the
// stack; only nesting does, and kMaxDepth bounds that.
void ReaderDocumentOutline::walkSiblings(const PdfObject& first, PdfDocument& document,
                                         DocumentOutlineEntry::Children& array, std::int64_t level,
                                         Walk& walk) {
    std::optional<PdfObject> item = first;
    while (item) {
        // An item reached twice means "Next" or "First" loops back: the walk ends there.
        if (const auto id = item->reference(); id && !walk.visited.insert(*id).second) {
            break;
        }
        const auto title = item->get("Title").textValue();
        // An item without a title is left out together with its children, but the walk goes on to
        // its "Next".
        if (title) {
            auto entry = DocumentOutlineEntry::newWithTitle(
                trimWhiteSpace(*title), outlineEntryTarget(*item, document, walk.cacheKey), level);
            // The list and entry refer to the same object, so children added below show up in the
            // tree.
            array.push_back(entry);
            if (const auto child = item->dictionary("First")) {
                // The list must exist before the recursion, which fills it in place. An item at
                // level 63 that has children keeps this empty list, since 63 + 1 is not below
                // kMaxDepth.
                entry->setChildren(DocumentOutlineEntry::Children{});
                if (level + 1 < kMaxDepth) {
                    walkSiblings(*child, document, *entry->children(), level + 1, walk);
                }
            }
        }
        item = item->dictionary("Next");
    }
}

ReaderTarget ReaderDocumentOutline::outlineEntryTarget(const PdfObject& item, PdfDocument& document,
                                                       std::uint64_t cacheKey) {
    return itemTarget(item, document, Source::OutlineItem,
                      [&document, cacheKey](const PdfObject& dictionary) {
                          return outlinePageOf(dictionary, document, cacheKey);
                      });
}

// Works in two stages: first find a URL, a destination array or a destination name, then resolve
// the name and turn the array into a page. target keeps its default value when a stage yields
// nothing.
ReaderTarget ReaderDocumentOutline::itemTarget(const PdfObject& item, PdfDocument& document,
                                               Source source,
                                               const PageOfDictionary& pageOfDictionary) {
    ReaderTarget target;
    std::optional<PdfObject> destination;
    std::optional<std::string> destinationName;  // a named destination (string)
    std::optional<std::string> destinationKey;   // an old-style destination name

    // An action takes precedence: when "A" is there, "Dest" is not read, even if the action leads
    // nowhere.
    if (const auto action = item.dictionary("A")) {
        const auto type = action->name("S");
        if (type == "GoTo") {
            const PdfObject d = action->get("D");
            if (d.isArray()) {
                destination = d;
            } else if (d.isString()) {
                destinationName = d.stringValue();
            }
        } else if (type == "URI") {
            if (const auto bytes = action->string("URI")) {
                const auto url =
                    source == Source::OutlineItem ? outlineURL(*bytes) : linkURL(*bytes);
                if (url) {
                    target = *url;
                }
            }
        }
    } else {
        const PdfObject dest = item.get("Dest");
        if (dest.isArray()) {
            destination = dest;
        } else if (dest.isString()) {
            destinationName = dest.stringValue();
        } else if (dest.isName()) {
            destinationKey = dest.nameValue();
        }
    }

    const PdfObject catalog = document.catalog();
    // The two kinds of name live in different places: strings in the name tree under "Names" then
    // "Dests", name objects as keys of the catalog's own "Dests" dictionary.
    if (destinationName) {
        if (const auto names = catalog.dictionary("Names")) {
            if (const auto dests = names->dictionary("Dests")) {
                destination = destinationWithName(*destinationName, *dests);
            }
        }
    } else if (destinationKey) {
        if (const auto dests = catalog.dictionary("Dests")) {
            if (const auto entry = dests->dictionary(*destinationKey)) {
                destination = entry->array("D");
            }
        }
    }

    if (destination) {
        // The first element names the page, either as a page dictionary or as an index: an array
        // starting with 4 leads to page 5.
        const PdfObject first = destination->at(0);
        std::int64_t page = 0;
        if (first.isDictionary()) {
            page = pageOfDictionary(first);
        } else if (const auto index = first.integerValue()) {
            // A zero-based page index; one at the top of the range has no next page.
            page = *index < std::numeric_limits<std::int64_t>::max() ? *index + 1 : 0;
        }
        // Drops failed lookups, which give 0, and negative indexes: -1 becomes 0 as well.
        if (page >= 1) {
            target = page;
        }
    }
    return target;
}

std::optional<PdfObject> ReaderDocumentOutline::destinationWithName(std::string_view name,
                                                                    const PdfObject& node) {
    // Each lookup starts with an empty set, since nodes seen for one name must be open to the
    // next.
    std::set<PdfObjectId> visited;
    return searchNameTree(name, node, 0, visited);
}

std::optional<PdfObject> ReaderDocumentOutline::searchNameTree(std::string_view name,
                                                               const PdfObject& node, int depth,
                                                               std::set<PdfObjectId>& visited) {
    // A node met again means "Kids" loops back; past kMaxDepth the tree is not a real one.
    if (depth >= kMaxDepth) {
        return std::nullopt;
    }
    // A node without a reference cannot be recorded; for those the depth limit alone ends the
    // search.
    if (const auto id = node.reference(); id && !visited.insert(*id).second) {
        return std::nullopt;
    }
    // Skips a whole subtree when the name lies outside its range. Both ends belong to the range:
    // with limits "b" and "m", "b" and "c" are searched and "z" is not. If either limit is missing
    // or not a string, the node is searched anyway.
    if (const auto limits = node.array("Limits")) {
        const auto low = limits->at(0).stringValue();
        const auto high = limits->at(1).stringValue();
        if (low && high && (compareNames(name, *low) < 0 || compareNames(name, *high) > 0)) {
            return std::nullopt;
        }
    }
    if (const auto names = node.array("Names")) {
        const std::size_t count = names->count();
        // Keys and values alternate, so keys sit at even positions. The scan is linear and does
        // not rely on the keys being sorted.
        for (std::size_t i = 0; i < count; i += 2) {
            const auto key = names->at(i).stringValue();
            if (!key || compareNames(name, *key) != 0) {
                continue;
            }
            const PdfObject value = names->at(i + 1);
            if (value.isArray()) {
                return value;
            }
            // A value may wrap its destination array in a dictionary, under "D".
            if (value.isDictionary()) {
                return value.array("D");
            }
            return std::nullopt;
        }
        // A node with "Names" is treated as a leaf: its "Kids", if there are any, are not
        // searched.
        return std::nullopt;
    }
    if (const auto kids = node.array("Kids")) {
        const std::size_t count = kids->count();
        for (std::size_t i = 0; i < count; ++i) {
            const PdfObject kid = kids->at(i);
            if (!kid.isDictionary()) {
                continue;
            }
            // Nothing from one kid, whether pruned, already visited or without the name, lets the
            // search go on to the next.
            if (auto found = searchNameTree(name, kid, depth + 1, visited)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vellora
