// The review list's model: one account's junk entries and held messages as rows of five
// columns, with the status icon, the bold unviewed rows and the sort state.
#pragma once

#include "review/uReviewList.h"

#include <QAbstractTableModel>

#include <vector>

namespace qm {

class TReviewListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TRole {
        StatusIconRole = Qt::UserRole + 1, // int: the row's status icon code
        RowKeyRole,                        // int: message number, or junk position
        JunkRole,                          // bool: a junk row
        JunkFileRole,                      // QString: a junk row's file
    };

    explicit TReviewListModel(QObject* parent = nullptr);

    // Rebuilds the rows from the account (none: empty) and sorts them by the current state.
    // showViewed: unviewed rows are bold. now: the day count an unreadable date sorts as.
    void Fill(const TAccountItem* account, const TOptions& options, double now);

    // Sorts by column (0-4, kSortStatus, kSortNone) in the current direction. The selection
    // and current row follow their rows.
    void SortMailList(int column, double now);
    // A click on a column header: the same column again turns the direction round, another
    // one sorts ascending.
    void HeaderClicked(int column, double now);
    // "No Sort": ascending by the rows' keys, after which fills keep the added order.
    void NoSort(double now);
    int SortColumn() const { return SortColumn_; }
    int SortDirection() const { return SortDirection_; }
    void SetSortState(int column, int direction);

    const TReviewRow& Row(int row) const { return Rows_[static_cast<size_t>(row)]; }
    // The spam commands change a row's icon in place; the rows keep their order.
    void SetStatusIcon(int row, int icon);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<TReviewRow> Rows_;
    bool ShowViewed_ = false;
    int SortColumn_ = kSortNone;
    int SortDirection_ = 1;
};

} // namespace qm
