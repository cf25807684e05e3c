// A TTimer over QTimer: ticks arrive on the event loop of the thread that made it.
#include "platform/uQtTimers.h"

#include <QTimer>

namespace qm {
namespace {

class TQtTimer : public TTimer {
public:
    explicit TQtTimer(std::function<void()> onTick) : OnTick_(std::move(onTick)) {
        QObject::connect(&Timer_, &QTimer::timeout, [this] {
            // A handler that lets events run must not get this timer's next tick inside it.
            if (Ticking_) return;
            Ticking_ = true;
            // The handler may destroy this timer: it runs on a copy of the callback.
            auto alive = Alive_;
            std::function<void()> handler = OnTick_;
            handler();
            if (*alive) Ticking_ = false;
        });
    }
    ~TQtTimer() override { *Alive_ = false; }
    void Start(int intervalMs) override {
        if (intervalMs <= 0) {
            Timer_.stop();
            return;
        }
        Timer_.start(intervalMs);
    }
    void Stop() override { Timer_.stop(); }
    bool Active() const override { return Timer_.isActive(); }

private:
    std::function<void()> OnTick_;
    QTimer Timer_;
    bool Ticking_ = false;
    std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<TTimer> TQtTimerService::CreateTimer(std::function<void()> onTick) {
    return std::make_unique<TQtTimer>(std::move(onTick));
}

} // namespace qm
