// Collection operations of the mail records.
#include "core/uObjects.h"

#include <algorithm>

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

TMailItem* TMailItems::FindUnmatchedByUID(const std::string& uid) {
    for (; UidIndexed_ < Items_.size(); ++UidIndexed_)
        ByUid_[Items_[UidIndexed_].UID].push_back(UidIndexed_);
    // The item found is given a number through the pointer: the number index is redone.
    ForgetNumbers();
    auto found = ByUid_.find(uid);
    if (found == ByUid_.end()) return nullptr;
    std::vector<size_t>& positions = found->second;
    // Items leave the unmatched state in order as they are matched: the positions of the
    // matched ones at the front are dropped, so that a listing with many equal identifiers
    // does not scan them again and again.
    size_t skip = 0;
    TMailItem* result = nullptr;
    for (size_t i = 0; i < positions.size(); ++i) {
        TMailItem& item = Items_[positions[i]];
        if (item.MsgNum == -1 && item.UID == uid) {
            result = &item;
            break;
        }
        if (skip == i) ++skip;
    }
    positions.erase(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(skip));
    return result;
}

void TMailItems::SetAllMsgNum(int32_t n) {
    for (auto& item : Items_)
        item.MsgNum = n;
    Invalidate();
}

void TMailItems::SetAllNew(bool b) {
    for (auto& item : Items_)
        item.New = b;
}

void TMailItems::DeleteUnmatched() {
    std::erase_if(Items_, [](const TMailItem& item) { return item.MsgNum == -1; });
    Invalidate();
}

TAccountItem& TAccountItems::Add() {
    auto account = std::make_shared<TAccountItem>();
    account->Id = NextId_++;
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

void TUniqueQueue::Push(TAccountId id) {
    if (std::find(Items_.begin(), Items_.end(), id) == Items_.end()) Items_.push_back(id);
}

TAccountId TUniqueQueue::Pop() {
    TAccountId id = Items_.front();
    Items_.pop_front();
    return id;
}

} // namespace qm
