// The review list with 10,000 rows: the time to fill the model shown in a table view, and to
// sort it by each column in both directions, in milliseconds.
#include "ui/uReviewListModel.h"

#include "core/uDateTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <cstdio>
#include <string>

using namespace qm;

namespace {

TAccountItem MakeAccount(int messages, int junk) {
    TAccountItem account;
    account.Name = "Bench";
    account.Enabled = true;
    const double now = NowLocalDays();
    for (int i = 0; i < junk; ++i)
        account.JunkList.push_back({"sender" + std::to_string(i * 7919 % junk) + "@spam.example",
                                    "Offer number " + std::to_string(i * 104729 % junk), "me",
                                    "Junk/" + std::to_string(i) + ".txt", now - i * 0.37,
                                    static_cast<uint16_t>(i % 500)});
    for (int i = 0; i < messages; ++i) {
        TMailItem& item = account.Mail.Add();
        item.MsgNum = i + 1;
        item.From = (i % 3 ? "Sender " : "sender ") + std::to_string(i * 7919 % messages);
        item.FromAddress = "s" + std::to_string(i) + "@example.com";
        item.To = "me@example.com";
        item.Subject =
            (i % 4 ? "Re: Subject " : "Subject ") + std::to_string(i * 104729 % messages);
        item.Date = i % 50 ? FormatDateTime(now - (i * 7877 % messages) / 24.0) : "garbled";
        item.Size = i * 31 % 2000;
        item.Viewed = i % 2;
        item.Spam = i % 11 == 0;
        item.New = i % 5 == 0;
    }
    return account;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const TAccountItem account = MakeAccount(9000, 1000);
    TOptions options;
    options.ShowViewed = true;
    TReviewListModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    model.Fill(&account, options, NowLocalDays());
    view.repaint();
    std::printf("review list, %d rows (goal: under 100 ms each)\n", model.rowCount());
    std::printf("  fill                 %7.1f ms\n", timer.nsecsElapsed() / 1e6);
    const char* names[] = {"From", "To", "Subject", "Date", "Size"};
    for (int column = 0; column < kReviewColumns; ++column) {
        for (int click = 0; click < 2; ++click) {
            timer.restart();
            model.HeaderClicked(column, NowLocalDays());
            view.repaint();
            std::printf("  sort %-8s %s %7.1f ms\n", names[column], click ? "desc" : "asc ",
                        timer.nsecsElapsed() / 1e6);
        }
    }
    timer.restart();
    model.SortMailList(kSortStatus, NowLocalDays());
    view.repaint();
    std::printf("  sort by status       %7.1f ms\n", timer.nsecsElapsed() / 1e6);
    timer.restart();
    model.NoSort(NowLocalDays());
    view.repaint();
    std::printf("  no sort (by key)     %7.1f ms\n", timer.nsecsElapsed() / 1e6);
    return 0;
}
