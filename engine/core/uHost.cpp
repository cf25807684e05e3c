// The system clock the engine reads outside the tests.
#include "core/uHost.h"

#include "core/uDateTime.h"

namespace qm {

double TSystemClock::Now() const {
    return NowLocalDays();
}

} // namespace qm
