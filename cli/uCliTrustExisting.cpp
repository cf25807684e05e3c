// account add --trust-existing: the senders of today's mail go on the allow list.
#include "uCliDryRun.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "filtering/uLists.h"

#include <iostream>

namespace qm::cli {

int TrustExistingSenders(TEngine& engine, int n) {
    // The headers are read as a check reads them; nothing on the server or in the data
    // folder changes but the allow list.
    TDryRunResult result;
    try {
        result = DryRunCheck(engine, engine.Config.IdAt(n));
    } catch (const std::exception& error) {
        std::cerr << "quillmarsh-cli: account " << n
                  << " was added, but its messages could not be read: " << VisibleText(error.what())
                  << "\nNo sender was put on the allow list. Correct the account with 'account "
                     "edit "
                  << n << "', then add senders with 'lists add allow ADDRESS' or 'lists import'.\n";
        return ExitCodeFor(error);
    }
    TLists& lists = engine.Filter.Lists;
    size_t added = 0;
    size_t senders = 0;
    for (const TDryRunMessage& message : result.Messages) {
        if (message.FromAddress.empty()) continue;
        ++senders;
        if (AddAddress(lists.AllowList, lists.AllowSorted, message.FromAddress)) ++added;
    }
    if (added > 0) SaveLists(engine.Filter);
    std::cout << "Put " << added << " sender(s) on the allow list, from the "
              << result.Messages.size() << " message(s) on the server";
    if (senders > added) std::cout << " (" << senders - added << " already there or repeated)";
    std::cout << ".\n";
    if (!result.Error.empty()) {
        std::cerr << "quillmarsh-cli: not every message could be read: "
                  << VisibleText(result.Error) << "\n";
        return kExitTempFail;
    }
    return kExitOk;
}

} // namespace qm::cli
