// One check of one account: what it holds and lets go of.
#include "filtering/uCheckRun.h"

#include "core/uSmtp.h"

namespace qm {

TCheckRun::TCheckRun(TFilterData& engine, std::shared_ptr<TAccountItem> account, bool recheck)
    : Engine(engine), Account(*account), Recheck(recheck), Holder_(std::move(account)) {}

TCheckRun::~TCheckRun() = default;

} // namespace qm
