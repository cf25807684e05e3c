// The engine's timers on the Qt event loop, for the desktop program's check scheduling.
#pragma once

#include "core/uTimers.h"

namespace qm {

class TQtTimerService : public TTimerService {
public:
    std::unique_ptr<TTimer> CreateTimer(std::function<void()> onTick) override;
};

} // namespace qm
