// Whether some network is up: the hosts' answer before a check goes online.
#pragma once

namespace qm {

// Whether the kernel's routing table has a default route.
bool HasDefaultRoute();

} // namespace qm
