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

void TUniqueQueue::Push(int n) {
    if (std::find(Items_.begin(), Items_.end(), n) == Items_.end()) Items_.push_back(n);
}

int TUniqueQueue::Pop() {
    int n = Items_.front();
    Items_.pop_front();
    return n;
}

} // namespace qm
