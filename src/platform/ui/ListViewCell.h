#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace vellora::platform {

// One row of a ListView: a text label indented by level, on white. Cells with the
// same reuse identifier are recycled by the list as rows scroll out of sight.
class ListViewCell : public View {
  public:
    static constexpr double kTextInset = 15;

    explicit ListViewCell(std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    std::int64_t indentationLevel() const { return indentationLevel_; }
    // Negative levels count as 0.
    void setIndentationLevel(std::int64_t level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double width);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // Called before the list hands the cell out again.
    virtual void prepareForReuse();
    void layoutSubviews() override;

  private:
    std::string reuseIdentifier_;
    std::shared_ptr<Label> textLabel_;
    std::int64_t indentationLevel_ = 0;
    double indentationWidth_ = 10;
    bool selected_ = false;
};

}  // namespace vellora::platform
