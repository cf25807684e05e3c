// The desktop services under the engine: Qt timers as the scheduler uses them, and the end
// signals turned into an orderly quit.
#include "platform/uQtTimers.h"
#include "platform/uTermSignal.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace qm;

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    // A tick handler that lets events run gets no tick of its own timer inside it; a handler
    // may destroy its timer.
    void TimerTicks() {
        TQtTimerService service;
        int ticks = 0, nested = 0, depth = 0;
        std::unique_ptr<TTimer> timer = service.CreateTimer([&] {
            ++ticks;
            if (depth > 0) ++nested;
            ++depth;
            QTest::qWait(30); // lets events run, as a check does
            --depth;
        });
        timer->Start(5);
        QVERIFY(timer->Active());
        QTRY_VERIFY(ticks >= 3);
        timer->Stop();
        QVERIFY(!timer->Active());
        QCOMPARE(nested, 0);

        std::unique_ptr<TTimer> once;
        once = service.CreateTimer([&] { once.reset(); });
        once->Start(1);
        QTRY_VERIFY(!once);
        timer->Start(0); // an interval of 0 stops
        QVERIFY(!timer->Active());
    }

    void TermSignalIsDeliveredOnTheEventLoop() {
        TTermSignal signal;
        QSignalSpy terminated(&signal, &TTermSignal::Terminated);
        std::raise(SIGTERM);
        QTRY_COMPARE(terminated.count(), 1);
        std::raise(SIGINT);
        QTRY_COMPARE(terminated.count(), 2);
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "PlatformTest.moc"
