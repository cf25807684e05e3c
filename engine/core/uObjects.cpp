// Collection operations of the mail records.
#include "core/uObjects.h"

#include <algorithm>
#include <string_view>

namespace qm {

TMailItem& TMailItems::Add() {
    return Items_.emplace_back();
}

void TMailItems::Clear() {
    Items_.clear();
    Invalidate();
}

TMailItem* TMailItems::FindByMsgNum(int32_t n) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (; NumIndexed_ < Items_.size(); ++NumIndexed_)
            ByNum_.try_emplace(Items_[NumIndexed_].MsgNum, NumIndexed_);
        auto found = ByNum_.find(n);
        if (found == ByNum_.end()) return nullptr;
        TMailItem& item = Items_[found->second];
        if (item.MsgNum == n) return &item;
        // The number was changed through a pointer handed out: index the numbers anew.
        ForgetNumbers();
    }
    return nullptr;
}

TMailItem* TMailItems::FindUnmatchedByUID(std::string_view uid) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    if (UidIndexed_ == 0) ByUid_.reserve(Items_.size());
    // A position is linked to the end of its identifier's chain; the ends met in this pass
    // are remembered, so that only an identifier already indexed earlier has its chain walked.
    std::unordered_map<std::string_view, size_t> last;
    for (; UidIndexed_ < Items_.size(); ++UidIndexed_) {
        NextSameUid_.push_back(kNone);
        const std::string& key = Items_[UidIndexed_].UID;
        auto [head, added] = ByUid_.try_emplace(key, TUidChain{UidIndexed_, UidIndexed_});
        if (added) continue;
        auto [tail, firstInPass] = last.try_emplace(key, head->second.Head);
        if (firstInPass)
            while (NextSameUid_[tail->second] != kNone)
                tail->second = NextSameUid_[tail->second];
        NextSameUid_[tail->second] = UidIndexed_;
        tail->second = UidIndexed_;
    }
    // The item found is given a number through the pointer: the number index is redone.
    ForgetNumbers();
    auto found = ByUid_.find(uid);
    if (found == ByUid_.end()) return nullptr;
    // Items leave the unmatched state as they are matched: the chain's head moves past them,
    // so a listing with many equal identifiers does not scan them again and again.
    size_t& head = found->second.Head;
    for (size_t at = head; at != kNone; at = NextSameUid_[at]) {
        TMailItem& item = Items_[at];
        if (item.MsgNum == -1 && item.UID == uid) return &item;
        if (at == head && item.MsgNum != -1 && NextSameUid_[at] != kNone) head = NextSameUid_[at];
    }
    return nullptr;
}

void TMailItems::SetAllMsgNum(int32_t n) {
    for (auto& item : Items_)
        item.MsgNum = n;
    // The identifiers stay: their chains start again at their first items.
    ForgetNumbers();
    for (auto& entry : ByUid_)
        entry.second.Head = entry.second.First;
}

void TMailItems::SetAllNew(bool b) {
    for (auto& item : Items_)
        item.New = b;
}

void TMailItems::DeleteUnmatched() {
    if (std::erase_if(Items_, [](const TMailItem& item) { return item.MsgNum == -1; }) > 0)
        Invalidate();
}

TAccountItem& TAccountItems::Add() {
    auto account = std::make_shared<TAccountItem>();
    account->Id = TAccountId{NextId_++};
    return *Items_.emplace_back(std::move(account));
}

void TAccountItems::Move(size_t from, size_t to) {
    if (from == to || from >= Items_.size() || to >= Items_.size()) return;
    auto account = std::move(Items_[from]);
    Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(from));
    Items_.insert(Items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(account));
}

std::optional<size_t> TAccountItems::PositionOf(TAccountId id) const {
    for (size_t i = 0; i < Items_.size(); ++i)
        if (Items_[i]->Id == id) return i;
    return std::nullopt;
}

TAccountItem* TAccountItems::Find(TAccountId id) {
    auto position = PositionOf(id);
    return position ? Items_[*position].get() : nullptr;
}

const TAccountItem* TAccountItems::Find(TAccountId id) const {
    auto position = PositionOf(id);
    return position ? Items_[*position].get() : nullptr;
}

void TUniqueQueue::Push(TAccountId id) {
    if (std::find(Items_.begin(), Items_.end(), id) == Items_.end()) Items_.push_back(id);
}

TAccountId TUniqueQueue::Pop() {
    TAccountId id = Items_.front();
    Items_.pop_front();
    return id;
}

} // namespace qm
