#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ListViewCell.h"
#include "platform/ui/ScrollView.h"

namespace vellora::platform {

// A vertically scrolling list of equally high rows. Only the rows in sight have cells:
// rows scrolled away give theirs back to a queue by reuse identifier, from which the
// data source takes them again (dequeueReusableCellWithIdentifier). A tap on a row
// (a touch lifting within 10 points of where it went down) selects it. Main thread.
class ListView : public ScrollView {
  public:
    struct DataSource {
        std::function<int(ListView&)> numberOfRows;
        std::function<std::shared_ptr<ListViewCell>(ListView&, int row)> cellForRow;
    };
    using Selection = std::function<void(ListView&, int row)>;

    explicit ListView(Rect frame = {});

    void setDataSource(DataSource dataSource) { dataSource_ = std::move(dataSource); }
    void setDidSelectRow(Selection selection) { didSelectRow_ = std::move(selection); }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);

    // Asks the data source again: every cell goes back to the queue, then the rows in
    // sight are filled.
    void reloadData();
    std::shared_ptr<ListViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    int numberOfRows() const { return rows_; }
    // The cell of a row in sight, or null.
    std::shared_ptr<ListViewCell> cellForRowAtIndex(int row) const;
    Rect rectForRow(int row) const;
    // The row under a point in the list's bounds (content coordinates), or -1.
    int rowAtPoint(Point location) const;
    int indexOfSelectedRow() const { return selectedRow_; }
    // Selects (and shows selected) a row; -1 clears. Does not call the selection.
    void selectRow(int row);

    void layoutSubviews() override;
    void touchesBegan(Point locationInWindow) override;
    void touchesMoved(Point locationInWindow) override;
    void touchesEnded(Point locationInWindow) override;
    void touchesCancelled() override;

  protected:
    void didChange(ViewChange change) override;

  private:
    void tile();
    void enqueue(int row);

    DataSource dataSource_;
    Selection didSelectRow_;
    double rowHeight_ = 44;
    int rows_ = 0;
    int selectedRow_ = -1;
    std::map<int, std::shared_ptr<ListViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<ListViewCell>>> queue_;
    bool touching_ = false;
    Point touchStart_;
};

}  // namespace vellora::platform
