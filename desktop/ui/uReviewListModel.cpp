// The review list's model over the engine's rows.
#include "ui/uReviewListModel.h"

#include "ui/uStatusIcons.h"

#include "core/uUtf8.h"

#include <QFont>

namespace qm {
namespace {

// Header captions, indexed by column number.
const char* const kCaptions[kReviewColumns] = {"From", "To", "Subject", "Date", "Size"};

} // namespace

TReviewListModel::TReviewListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A model reset is used because the whole row vector is replaced. Views drop their selection and
// persistent indexes. When the sort column is kSortNone, the rows keep the order BuildReviewRows
// gives.
void TReviewListModel::Fill(const TAccountItem* account, const TOptions& options, double now) {
    beginResetModel();
    ShowViewed_ = options.ShowViewed;
    Rows_ = account ? BuildReviewRows(*account, options) : std::vector<TReviewRow>{};
    if (SortColumn_ != kSortNone) SortReviewRows(Rows_, SortColumn_, SortDirection_, now);
    endResetModel();
}

// layoutAboutToBeChanged comes before any row moves, so views can save their state first.
// order[to] is the old index of the row that ends up at position to, and newRowOf inverts it. With
// order {2, 0, 1}, old row 0 moves to row 1, so a persistent index on row 0, such as the selection
// or the current row, follows it.
void TReviewListModel::SortMailList(int column, double now) {
    SortColumn_ = column;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<size_t> order = ReviewSortOrder(Rows_, column, SortDirection_, now);
    std::vector<int> newRowOf(order.size());
    std::vector<TReviewRow> sorted;
    sorted.reserve(Rows_.size());
    for (size_t to = 0; to < order.size(); ++to) {
        newRowOf[order[to]] = static_cast<int>(to);
        sorted.push_back(std::move(Rows_[order[to]]));
    }
    Rows_ = std::move(sorted);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& index : persistent)
        moved.append(this->index(newRowOf[static_cast<size_t>(index.row())], index.column()));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TReviewListModel::HeaderClicked(int column, double now) {
    // With column 2 sorted ascending, clicking 2 again gives -1, while clicking 3 gives 1.
    SortDirection_ = column == SortColumn_ ? -SortDirection_ : 1;
    SortMailList(column, now);
}

void TReviewListModel::NoSort(double now) {
    SortDirection_ = 1;
    SortMailList(kSortNone, now);
}

void TReviewListModel::SetSortState(int column, int direction) {
    // A column outside kSortStatus up to the last column becomes kSortNone. Any negative direction
    // becomes -1, and zero or a positive one becomes 1.
    SortColumn_ = column >= kSortStatus && column < kReviewColumns ? column : kSortNone;
    SortDirection_ = direction < 0 ? -1 : 1;
}

int TReviewListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TReviewListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kReviewColumns;
}

QVariant TReviewListModel::data(const QModelIndex& index, int role) const {
    // A row beyond the rows held returns an empty value instead of reading past Rows_.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TReviewRow& row = Row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Bidirectional controls as marks: shown raw they reorder a name or a subject.
        return QString::fromStdString(MarkBidiControls(row.Cells[column]));
    case Qt::DecorationRole:
        return column == kColumnFrom ? QVariant(StatusIcon(row.StatusIcon)) : QVariant();
    case Qt::AccessibleDescriptionRole:
        // The status icon and the bold type, which a screen reader cannot see.
        return column == kColumnFrom
                   ? QVariant(QString::fromStdString(RowStatusWords(row, ShowViewed_)))
                   : QVariant();
    case Qt::FontRole:
        // Bold applies only while the option to show viewed state is on and the row is unviewed.
        // Otherwise the view's default font is used.
        if (ShowViewed_ && row.Unviewed) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        return column == kColumnSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // Only a held message's From cell has a tooltip, which is the sender's address. Junk rows
        // have none.
        return !row.Junk && column == kColumnFrom
                   ? QVariant(QString::fromStdString(row.FromAddress))
                   : QVariant();
    case StatusIconRole:
        return row.StatusIcon;
    case RowKeyRole:
        return row.Key;
    case JunkRole:
        return row.Junk;
    case JunkFileRole:
        return QString::fromStdString(row.FileName);
    default:
        return {};
    }
}

QVariant TReviewListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kReviewColumns) return {};
    // Any other orientation, section or role returns an empty QVariant.
    if (role == Qt::DisplayRole) return tr(kCaptions[section]);
    if (role == Qt::TextAlignmentRole)
        return section == kColumnSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                      : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void TReviewListModel::SetStatusIcon(int row, int icon) {
    // Out-of-range rows are ignored. dataChanged spans the whole row but names only the roles the
    // icon affects.
    if (row < 0 || row >= rowCount()) return;
    Rows_[static_cast<size_t>(row)].StatusIcon = icon;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                     {Qt::DecorationRole, Qt::AccessibleDescriptionRole, StatusIconRole});
}

} // namespace qm
