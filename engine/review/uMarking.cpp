// Spam marks set by hand, the viewed state of an account's messages, and the senders of
// selected rows added to the allow or block list.
#include "review/uMarking.h"

#include "filtering/uLists.h"

namespace qm {

void MarkAccountViewed(TConfiguration& config, TAccountId id) {
    TAccountItem* found = config.Accounts.Find(id);
    // An unknown account, or one holding no messages, returns here, so its ViewedMsgIDs stays as
    // it was instead of being emptied.
    if (!found || found->Mail.Count() == 0) return;
    TAccountItem& account = *found;
    std::vector<std::string> viewed;
    viewed.reserve(account.Mail.Count());
    for (TMailItem& item : account.Mail) {
        item.Viewed = true;
        viewed.push_back(item.MsgID);
    }
    // Replaced wholesale, so identifiers of messages no longer held drop out.
    account.ViewedMsgIDs = std::move(viewed);
    config.Env.Host.RefreshTray();
}

void MarkShownAccountViewed(TEngine& engine) {
    // Whatever id FindIdAt gives for the shown tab goes straight in; an id no account has changes
    // nothing.
    MarkAccountViewed(engine.Config, engine.Config.FindIdAt(engine.Env.Host.ShownAccount()));
}

void MarkAllViewed(TEngine& engine) {
    THost& host = engine.Env.Host;
    for (const TAccountItem& account : engine.Config.Accounts)
        MarkAccountViewed(engine.Config, account.Id);
    host.CloseMailInfo();
    // Refreshed only while the window is visible and a tab is shown (number above 0).
    if (host.WindowVisible() && host.ShownAccount() > 0) host.RefreshList(host.ShownAccount());
}

std::vector<TRowIcon> MarkSpam(TAccountItem& account, const std::vector<TReviewRow>& selected,
                               bool spam) {
    std::vector<TRowIcon> changed;
    // A leading junk row cancels the whole selection: [junk, server] marks nothing.
    if (selected.empty() || selected.front().Junk) return changed;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (selected[i].Junk) continue;
        TMailItem* item = account.Mail.FindByMsgNum(selected[i].Key);
        if (!item) continue; // the list is older than the messages held
        item->Spam = spam;
        // Index counts positions in the selection, junk rows included: [server 3, junk, server 7]
        // yields indices 0 and 2.
        changed.push_back({i, MailStatusIcon(*item)});
    }
    return changed;
}

std::vector<size_t> SpamRows(TAccountItem& account, const std::vector<TReviewRow>& rows) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Junk) continue;
        const TMailItem* item = account.Mail.FindByMsgNum(rows[i].Key);
        if (item && item->Spam) positions.push_back(i);
    }
    return positions;
}

std::vector<std::string> SendersOfRows(const std::vector<TReviewRow>& selected) {
    std::vector<std::string> senders;
    senders.reserve(selected.size());
    for (const TReviewRow& row : selected)
        senders.push_back(row.Junk ? row.Cells[kColumnFrom] : row.FromAddress);
    return senders;
}

std::vector<TRowIcon> AddSendersOfRows(TFilterData& filter, TAccountId id,
                                       const std::vector<TReviewRow>& selected, bool block) {
    // Marking follows only when AddSendersToList returns some senders; an empty result leaves
    // every mark alone.
    if (AddSendersToList(filter, block, SendersOfRows(selected)).empty()) return {};
    TAccountItem* account = filter.Config.Accounts.Find(id);
    if (!filter.Config.Options.BlackListSpam || !account) return {};
    // block true marks the rows as spam, false unmarks them.
    return MarkSpam(*account, selected, block);
}

} // namespace qm
