// The review list with 10,000 rows: the time to fill the model shown in a table view, and to
// sort it by each column in both directions, in milliseconds. Then the main window with
// 10,000 rows listed: the longest stall of its event loop (a 10 ms timer ticking) while the
// list is refreshed, and while every row is deleted, 10,000 junk rows and 10,000 server rows
// (the server refuses the connection, so what the deletion costs is the list's own part).
// Prints figures; never fails on time.
#include "ui/uMain.h"
#include "ui/uReviewCommands.h"
#include "ui/uReviewListModel.h"
#include "ui/uReviewPage.h"

#include "TScriptedDialogs.h"

#include "core/uDateTime.h"
#include "filtering/uJunkStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Nothing listens on port 1: a deletion on the server fails at once, so only the list's part
// of it is measured.
const char* const kWindowOptions = "[Options]\r\nNumAccounts=1\r\n"
                                   "[Account1]\r\nName=Bench\r\nServer=127.0.0.1\r\nPort=1\r\n"
                                   "Enabled=1\r\n";

// The thread's processor time: on a busy machine the wall clock also counts the waits for
// a processor, this only the work.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct TStall {
    double CpuMs = 0;     // the operation's processor time
    double TotalMs = 0;   // the operation itself
    double LongestMs = 0; // the longest gap between two ticks of the 10 ms timer around it
};

// Runs operation from the event loop while a 10 ms timer ticks, and a little longer, so that
// the painting after it counts too.
TStall MeasureStall(const std::function<void()>& operation) {
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
    TStall stall;
    qint64 started = 0;
    QEventLoop loop;
    QTimer::singleShot(30, [&] {
        started = clock.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        operation();
        stall.CpuMs = ThreadCpuMs() - cpu;
        stall.TotalMs = (clock.nsecsElapsed() - started) / 1e6;
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
    });
    timer.start();
    loop.exec();
    for (size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i] >= started)
            stall.LongestMs = std::max(stall.LongestMs, (ticks[i] - ticks[i - 1]) / 1e6);
    return stall;
}

class TBenchWindow {
public:
    QTemporaryDir Dir;
    test::TScriptedDialogs Dialogs; // no box opens
    std::unique_ptr<TfrmPopMain> Window;

    TBenchWindow() {
        QFile file(Dir.filePath("Quillmarsh.ini"));
        if (file.open(QIODevice::WriteOnly)) file.write(kWindowOptions);
        file.close();
        QDir(Dir.path()).mkdir("program");
        Window = std::make_unique<TfrmPopMain>(
            TFolders{Dir.path().toStdString() + "/", Dir.filePath("program").toStdString() + "/"},
            Dialogs);
        Window->resize(900, 700);
        Window->show();
        QApplication::processEvents();
    }
    TAccountItem& Account() {
        return Window->Engine().Config.Account(Window->Engine().Config.IdAt(1));
    }
    // junk entries with their files, and held messages with identifiers.
    void Add(int junk, int messages) {
        TEngine& engine = Window->Engine();
        TAccountItem& account = Account();
        const double now = NowLocalDays();
        for (int i = 0; i < junk; ++i) {
            const TJunkEntry& entry =
                AddJunkEntry(engine.Filter, account, "sender" + std::to_string(i) + "@spam.example",
                             "me@example.com", "Offer number " + std::to_string(i), now - i * 0.1,
                             3, "junk" + std::to_string(i) + ".txt");
            std::ofstream(JunkFilePath(engine.Filter, entry)) << "From: x\r\n\r\nBuy.\r\n";
        }
        for (int i = 0; i < messages; ++i) {
            TMailItem& item = account.Mail.Add();
            item.MsgNum = i + 1;
            item.From = "Sender " + std::to_string(i);
            item.FromAddress = "s" + std::to_string(i) + "@example.com";
            item.Subject = "Subject " + std::to_string(i);
            item.Date = FormatDateTime(now - i / 24.0);
            item.Size = i % 200;
            item.UID = "uid" + std::to_string(i);
            item.MsgID = "<m" + std::to_string(i) + "@example.com>";
        }
        Window->RefreshList(1);
        QApplication::processEvents();
    }
    int Rows() { return Window->Review().Model().rowCount(); }
    void SelectAll() { Window->Review().MailList()->selectAll(); }
    void Delete() { Window->Commands().actDelete->trigger(); }
};

// Several runs, as a busy machine makes single figures wander: the least and the most.
constexpr int kRuns = 5;

void PrintStalls(const char* what, int rows, const std::vector<TStall>& runs) {
    auto least = [&](double TStall::*field) {
        double value = runs.front().*field;
        for (const TStall& run : runs)
            value = std::min(value, run.*field);
        return value;
    };
    auto most = [&](double TStall::*field) {
        double value = runs.front().*field;
        for (const TStall& run : runs)
            value = std::max(value, run.*field);
        return value;
    };
    std::printf("  %-28s %5d rows %7.1f-%7.1f ms (processor %6.1f-%6.1f), longest gap "
                "%6.1f-%6.1f ms\n",
                what, rows, least(&TStall::TotalMs), most(&TStall::TotalMs), least(&TStall::CpuMs),
                most(&TStall::CpuMs), least(&TStall::LongestMs), most(&TStall::LongestMs));
}

// Deletes every row of a window holding junk junk rows and messages server rows, sorted by
// subject, kRuns times.
void MeasureDeletion(const char* what, int junk, int messages) {
    std::vector<TStall> runs;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        TBenchWindow w;
        w.Add(junk, messages);
        rows = w.Rows();
        // Sorted by subject, as a user may keep it: the rows are no longer in the junk
        // list's order.
        w.Window->Review().Model().SortMailList(kColumnSubject, NowLocalDays());
        w.SelectAll();
        runs.push_back(MeasureStall([&] { w.Delete(); }));
        if (w.Rows() != (junk > 0 ? 0 : rows) || !w.Account().JunkList.empty())
            std::printf("  (%d rows and %zu junk entries left)\n", w.Rows(),
                        w.Account().JunkList.size());
    }
    PrintStalls(what, rows, runs);
}

void MeasureWindow() {
    std::printf("main window, %d runs each: time, processor time (the work alone, whatever "
                "the machine's load) and the longest gap of a 10 ms timer on its event loop "
                "(goal: under 50 ms; a deletion well under 1 s besides the server's session)\n",
                kRuns);
    {
        TBenchWindow w;
        w.Add(1000, 9000);
        const int rows = w.Rows();
        std::vector<TStall> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(MeasureStall([&] { w.Window->RefreshList(1); }));
        PrintStalls("refresh, nothing selected", rows, runs);
        runs.clear();
        for (int run = 0; run < kRuns; ++run) {
            w.SelectAll();
            runs.push_back(MeasureStall([&] { w.Window->RefreshList(1); }));
        }
        PrintStalls("refresh, every row selected", rows, runs);
    }
    MeasureDeletion("delete every junk row", 10000, 0);
    // The server refuses the connection: what is left is the list's part.
    MeasureDeletion("delete every server row", 0, 10000);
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
    MeasureWindow();
    return 0;
}
