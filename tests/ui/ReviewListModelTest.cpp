// The review list's model, under Qt's model checker: which rows an account gives, their
// cells, icons and bold face, the sort orders of the header clicks and the sort commands,
// and the signals that tell views of each change.
#include "ui/uReviewListModel.h"

#include "core/uDateTime.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

using namespace qm;

namespace {

const double kNow = 46000.5; // 2025-12-09 12:00, the time an unreadable date sorts as

TMailItem& AddMail(TAccountItem& account, int32_t msgNum, const std::string& from,
                   const std::string& subject, const std::string& date, int32_t size) {
    TMailItem& item = account.Mail.Add();
    item.MsgNum = msgNum;
    item.From = from;
    item.FromAddress = from + "@example.com";
    item.To = "me";
    item.Subject = subject;
    item.Date = date;
    item.Size = size;
    item.Priority = 2;
    return item;
}

// Two junk entries (head first) and four messages, one of them from an allowed sender.
TAccountItem Fixture() {
    TAccountItem account;
    account.Name = "Work";
    account.Enabled = true;
    account.JunkList.push_back({"junk1@spam.example", "Buy now", "me", "Junk/a.txt", 45990.75, 3});
    account.JunkList.push_back({"junk2@spam.example", "Re: Offer", "me", "Junk/b.txt", 45980, 40});
    AddMail(account, 1, "carol", "Offer", "2025-12-01 09:00:00", 12).Viewed = true;
    AddMail(account, 2, "Bob", "Fwd: Agenda", "not a date", 7);
    AddMail(account, 3, "alice", "Re:Zebra", "2025-11-30", 120).Spam = true;
    AddMail(account, 4, "friend", "hello", "2025-12-02", 1).OnAllowList = true;
    return account;
}

QStringList Column(const TReviewListModel& model, int column) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.data(model.index(row, column)).toString();
    return cells;
}

QList<int> Keys(const TReviewListModel& model) {
    QList<int> keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.data(model.index(row, 0), TReviewListModel::RowKeyRole).toInt();
    return keys;
}

// Qt's model checker on a model under test: a broken rule of the model interface (counts,
// indexes, the signals around a reset, a sort or a change) fails the test.
class TModelChecker : public QAbstractItemModelTester {
public:
    explicit TModelChecker(QAbstractItemModel* model)
        : QAbstractItemModelTester(model, FailureReportingMode::QtTest) {}
};

} // namespace

class ReviewListModelTest : public QObject {
    Q_OBJECT
private slots:
    void RowsAndCells() {
        const TAccountItem account = Fixture();
        TOptions options;
        TReviewListModel model;
        const TModelChecker checker(&model);
        model.Fill(&account, options, kNow);
        QCOMPARE(model.columnCount(), 5);
        QStringList captions;
        for (int column = 0; column < 5; ++column)
            captions << model.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"From", "To", "Subject", "Date", "Size"}));

        // Junk first, newest (the head) first and numbered from 0; the allowed sender's
        // message is left out.
        QCOMPARE(Keys(model), (QList<int>{0, 1, 1, 2, 3}));
        QCOMPARE(
            Column(model, kColumnFrom),
            (QStringList{"junk1@spam.example", "junk2@spam.example", "carol", "Bob", "alice"}));
        QCOMPARE(Column(model, kColumnDate),
                 (QStringList{"2025-11-29", "2025-11-19", "2025-12-01 09:00:00", "not a date",
                              "2025-11-30"}));
        QCOMPARE(Column(model, kColumnSize),
                 (QStringList{"3 KB", "40 KB", "12 KB", "7 KB", "120 KB"}));
        QCOMPARE(model.data(model.index(0, 0), TReviewListModel::StatusIconRole).toInt(), 18);
        QCOMPARE(model.data(model.index(4, 0), TReviewListModel::StatusIconRole).toInt(), 10);
        QCOMPARE(model.data(model.index(1, 0), TReviewListModel::JunkFileRole).toString(),
                 QString("Junk/b.txt"));
        QVERIFY(!model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model.data(model.index(2, kColumnSize), Qt::TextAlignmentRole).toInt() &
                     Qt::AlignRight,
                 int(Qt::AlignRight));
        // The sender's address is the From cell's tip on server rows only.
        QCOMPARE(model.data(model.index(2, kColumnFrom), Qt::ToolTipRole).toString(),
                 QString("carol@example.com"));
        QVERIFY(model.data(model.index(2, kColumnSubject), Qt::ToolTipRole).isNull());
        QVERIFY(model.data(model.index(0, kColumnFrom), Qt::ToolTipRole).isNull());

        options.HideViewed = true; // the viewed message goes too
        model.Fill(&account, options, kNow);
        QCOMPARE(Keys(model), (QList<int>{0, 1, 2, 3}));
        model.Fill(nullptr, options, kNow);
        QCOMPARE(model.rowCount(), 0);
    }

    // A sender or subject cannot reorder itself: bidirectional controls show as marks, for
    // screen readers too.
    void BidiControlsAreShownAsMarks() {
        TAccountItem account;
        account.Enabled = true;
        AddMail(account, 1, "\u202Eevil", "invoice\u202Efdp.sh", "2025-12-01", 1);
        TOptions options;
        TReviewListModel model;
        const TModelChecker checker(&model);
        model.Fill(&account, options, kNow);
        QCOMPARE(model.data(model.index(0, kColumnSubject)).toString(),
                 QString("invoice<U+202E>fdp.sh"));
        QCOMPARE(model.data(model.index(0, kColumnFrom), Qt::AccessibleTextRole).toString(),
                 QString("<U+202E>evil"));
    }

    void BoldUnviewedRowsWithShowViewed() {
        const TAccountItem account = Fixture();
        TOptions options;
        TReviewListModel model;
        const TModelChecker checker(&model);
        auto bold = [&model](int row) {
            return model.data(model.index(row, 1), Qt::FontRole).value<QFont>().bold();
        };
        model.Fill(&account, options, kNow);
        for (int row = 0; row < model.rowCount(); ++row)
            QVERIFY(!bold(row));
        options.ShowViewed = true;
        model.Fill(&account, options, kNow);
        // Junk rows and unviewed messages are bold, the viewed message (row 2) is not.
        QCOMPARE((QList<bool>{bold(0), bold(1), bold(2), bold(3), bold(4)}),
                 (QList<bool>{true, true, false, true, true}));
    }

    void StatusIcons() {
        struct TCase {
            bool Spam, Important, Protected, Ignored, New, Attachment;
            int Priority, Icon;
        };
        const TCase cases[] = {
            {true, true, false, false, false, false, 2, 10}, // spam wins over important
            {false, true, true, false, false, false, 2, 9},
            {false, false, true, false, true, true, 2, 15},
            {false, false, true, true, false, false, 2, 12}, // protected before ignored
            {false, false, false, true, true, false, 2, 5},
            {false, false, false, false, true, true, 2, 11},
            {false, false, false, false, true, false, 2, 7},
            {false, false, false, false, false, true, 2, 6},
            {false, false, false, false, false, false, 0, 0},
            {false, false, false, false, false, false, 4, 4},
        };
        for (const TCase& c : cases) {
            TMailItem item;
            item.Spam = c.Spam;
            item.Important = c.Important;
            item.Protected = c.Protected;
            item.Ignored = c.Ignored;
            item.New = c.New;
            item.Attachment = c.Attachment;
            item.Priority = static_cast<uint8_t>(c.Priority);
            QCOMPARE(MailStatusIcon(item), c.Icon);
        }
    }

    void SortOrders() {
        const TAccountItem account = Fixture();
        TReviewListModel model;
        const TModelChecker checker(&model);
        model.Fill(&account, TOptions{}, kNow);
        // From: letter case ignored.
        model.HeaderClicked(kColumnFrom, kNow);
        QCOMPARE(
            Column(model, kColumnFrom),
            (QStringList{"alice", "Bob", "carol", "junk1@spam.example", "junk2@spam.example"}));
        // Date: the unreadable date counts as now, the newest; a second click turns round.
        model.HeaderClicked(kColumnDate, kNow);
        QCOMPARE(Keys(model), (QList<int>{1, 0, 3, 1, 2}));
        model.HeaderClicked(kColumnDate, kNow);
        QCOMPARE(model.SortDirection(), -1);
        QCOMPARE(Keys(model), (QList<int>{2, 1, 3, 0, 1}));
        // Another column sorts ascending again; sizes compare as numbers.
        model.HeaderClicked(kColumnSize, kNow);
        QCOMPARE(model.SortDirection(), 1);
        QCOMPARE(Column(model, kColumnSize),
                 (QStringList{"3 KB", "7 KB", "12 KB", "40 KB", "120 KB"}));
        // Subject without its reply prefix: "Re: Offer" sorts with "Offer", "Re:Zebra" as
        // "ebra", "Fwd: Agenda" as "Agenda"; the two equal ones keep their order (by size).
        model.HeaderClicked(kColumnSubject, kNow);
        QCOMPARE(Column(model, kColumnSubject),
                 (QStringList{"Fwd: Agenda", "Buy now", "Re:Zebra", "Offer", "Re: Offer"}));
        // Status codes: 2 (plain: Bob, carol in their order) before 10 (spam) before 18 (junk).
        model.SortMailList(kSortStatus, kNow);
        QCOMPARE(Keys(model).mid(0, 3), (QList<int>{2, 1, 3}));
        // No Sort: by key, junk positions among message numbers; a later fill keeps the
        // added order.
        model.NoSort(kNow);
        QCOMPARE(Keys(model), (QList<int>{0, 1, 1, 2, 3}));
        model.HeaderClicked(kColumnSize, kNow);
        model.Fill(&account, TOptions{}, kNow);
        QCOMPARE(Column(model, kColumnSize).first(), QString("3 KB")); // fills keep the sort
        model.NoSort(kNow);
        model.Fill(&account, TOptions{}, kNow);
        QCOMPARE(Column(model, kColumnFrom).first(), QString("junk1@spam.example"));
    }

    void SelectionFollowsItsRowsWhenSorted() {
        const TAccountItem account = Fixture();
        TReviewListModel model;
        const TModelChecker checker(&model);
        model.Fill(&account, TOptions{}, kNow);
        QItemSelectionModel selection(&model);
        selection.select(model.index(4, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        model.HeaderClicked(kColumnFrom, kNow); // alice moves to the top
        const QModelIndexList rows = selection.selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(model.data(rows[0]).toString(), QString("alice"));
    }

    // Views learn each change from its signal: a fill resets the model, a sort moves the rows
    // as a vertical layout change, and a new status icon changes that row's cells only.
    void SignalsTellViewsWhatChanged() {
        const TAccountItem account = Fixture();
        TReviewListModel model;
        const TModelChecker checker(&model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.Fill(&account, TOptions{}, kNow);
        QCOMPARE(resets.count(), 1);
        model.HeaderClicked(kColumnSize, kNow);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(layouts.at(0).at(1).value<QAbstractItemModel::LayoutChangeHint>(),
                 QAbstractItemModel::VerticalSortHint);
        QCOMPARE(resets.count(), 1);
        model.SetStatusIcon(2, 13);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toModelIndex(), model.index(2, 0));
        QCOMPARE(changes.at(0).at(1).toModelIndex(), model.index(2, kReviewColumns - 1));
        QCOMPARE(model.data(model.index(2, 0), TReviewListModel::StatusIconRole).toInt(), 13);
        model.SetStatusIcon(model.rowCount(), 13); // no such row
        QCOMPARE(changes.count(), 1);
    }

    void SubjectPrefixesAndDates() {
        QCOMPARE(SubjectSortText("Re: Hi"), std::string("Hi"));
        QCOMPARE(SubjectSortText("Fwd: Hi"), std::string("Hi"));
        QCOMPARE(SubjectSortText("Re:Offer"), std::string("ffer"));
        QCOMPARE(SubjectSortText("Note: x"), std::string("Note: x")); // fifth character
        QCOMPARE(SubjectSortText("A: x"), std::string("A: x"));       // second character
        QCOMPARE(SubjectSortText("Ré:é!"), std::string("!"));         // characters, not bytes
        double days = 0;
        QVERIFY(ReadDateCell("2025-12-01 09:00:00", days));
        QCOMPARE(FormatDateTime(days), std::string("2025-12-01 09:00:00"));
        QVERIFY(ReadDateCell("2025-12-01", days));
        QVERIFY(!ReadDateCell("2025-02-30", days));
        QVERIFY(!ReadDateCell("2025-12-01 25:00", days));
        QVERIFY(!ReadDateCell("Mon, 1 Dec 2025", days));
    }

    void TabCaptionsAndCounts() {
        TAccountItem account = Fixture();
        TOptions options;
        account.Mail.Items(2).Ignored = true; // alice's message
        TTabState tab = AccountTabState(account, options, false);
        QCOMPARE(tab.Caption, std::string("Work - 4"));
        QCOMPARE(tab.Icon, int(kTabUnviewed));
        QCOMPARE(MessageCountText(account, options), std::string("4 msgs. (1 ignored)"));
        options.HideViewed = true;
        // Unviewed and not ignored: Bob's and the allowed sender's.
        QCOMPARE(AccountTabState(account, options, false).Caption, std::string("Work - 2/4"));
        QCOMPARE(AccountTabState(account, options, true).Icon, int(kTabChecking));
        account.HasError = true;
        tab = AccountTabState(account, options, false);
        QCOMPARE(tab.Caption, std::string("Work"));
        QCOMPARE(tab.Icon, int(kTabError));
        TAccountItem single;
        single.Name = "Home";
        single.Enabled = true;
        AddMail(single, 1, "x", "y", "2025-12-01", 1).Viewed = true;
        QCOMPARE(MessageCountText(single, TOptions{}), std::string("1 message."));
        QCOMPARE(AccountTabState(single, TOptions{}, false).Icon, int(kTabHeld));
        options.HideViewed = true;
        QCOMPARE(AccountTabState(single, options, false).Caption, std::string("Home - 0/1"));
        single.Enabled = false;
        QCOMPARE(AccountTabState(single, TOptions{}, false).Icon, int(kTabDisabled));
    }
};

QTEST_MAIN(ReviewListModelTest)
#include "ReviewListModelTest.moc"
