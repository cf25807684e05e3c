// Whether some network is up, read from the kernel's routing table.
#include "core/uDefaultRoute.h"

#include <fstream>
#include <string>

namespace qm {

bool HasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string interface, destination, line;
    std::getline(routes, line); // the heading
    while (routes >> interface >> destination) {
        if (destination == "00000000") return true;
        std::getline(routes, line);
    }
    return false;
}

} // namespace qm
