#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/document-viewer/model/ReaderTarget.h"

namespace vellora {

// One entry of a document's outline (table of contents).
class DocumentOutlineEntry {
  public:
    using Children = std::vector<std::shared_ptr<DocumentOutlineEntry>>;

    static std::shared_ptr<DocumentOutlineEntry> newWithTitle(std::string title,
                                                              ReaderTarget target,
                                                              std::int64_t level);
    DocumentOutlineEntry(std::string title, ReaderTarget target, std::int64_t level);

    std::int64_t level() const { return level_; }
    void setLevel(std::int64_t level) { level_ = level; }
    // Present (possibly empty) only when the outline item has children in the PDF.
    const std::optional<Children>& children() const { return children_; }
    std::optional<Children>& children() { return children_; }
    void setChildren(std::optional<Children> children) { children_ = std::move(children); }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const ReaderTarget& target() const { return target_; }
    void setTarget(ReaderTarget target) { target_ = std::move(target); }

    // For log output: "<DocumentOutlineEntry: 0x…> Title = '…', Target = '…', Level = (n)".
    std::string description() const;

  private:
    std::int64_t level_;
    std::optional<Children> children_;
    std::string title_;
    ReaderTarget target_;
};

}  // namespace vellora
