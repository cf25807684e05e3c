// Collection operations of the mail records.
#include "core/uObjects.h"

#include <algorithm>

namespace qm {

TMailItem& TMailItems::Add() {
    return Items_.emplace_back();
}

TMailItem* TMailItems::FindByMsgNum(int32_t n) {
    for (auto& item : Items_)
        if (item.MsgNum == n) return &item;
    return nullptr;
}

TMailItem* TMailItems::FindUnmatchedByUID(const std::string& uid) {
    for (auto& item : Items_)
        if (item.MsgNum == -1 && item.UID == uid) return &item;
    return nullptr;
}

void TMailItems::SetAllMsgNum(int32_t n) {
    for (auto& item : Items_)
        item.MsgNum = n;
}

void TMailItems::SetAllNew(bool b) {
    for (auto& item : Items_)
        item.New = b;
}

void TMailItems::DeleteUnmatched() {
    std::erase_if(Items_, [](const TMailItem& item) { return item.MsgNum == -1; });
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
