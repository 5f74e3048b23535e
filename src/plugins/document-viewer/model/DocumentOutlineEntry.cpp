#include "plugins/document-viewer/model/DocumentOutlineEntry.h"

#include <fmt/format.h>

namespace vellora {

std::shared_ptr<DocumentOutlineEntry> DocumentOutlineEntry::newWithTitle(std::string title,
                                                                         ReaderTarget target,
                                                                         std::int64_t level) {
    return std::make_shared<DocumentOutlineEntry>(std::move(title), std::move(target), level);
}

DocumentOutlineEntry::DocumentOutlineEntry(std::string title, ReaderTarget target,
                                           std::int64_t level)
    : level_(level), title_(std::move(title)), target_(std::move(target)) {
}

std::string DocumentOutlineEntry::description() const {
    return fmt::format("<DocumentOutlineEntry: {}> Title = '{}', Target = '{}', Level = ({})",
                       static_cast<const void*>(this), title_, describeTarget(target_),
                       static_cast<int>(level_));
}

}  // namespace vellora
