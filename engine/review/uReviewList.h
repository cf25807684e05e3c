// The rows of the review list for one account: their cells, status icons and sort order. The
// window's list model shows them; everything here is testable without a window.
#pragma once

#include "config/uConfiguration.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// Status icon codes of a row; 0-4 are the plain message's priority.
enum : int {
    kIconIgnored = 5,
    kIconAttachment = 6,
    kIconNew = 7,
    kIconImportant = 9,
    kIconSpam = 10,
    kIconNewAttachment = 11,
    kIconProtected = 12, // + 1 when new, + 2 with attachments
    kIconJunk = 18,
};

// Sort columns: the five visible columns, and two without a column.
enum : int {
    kColumnFrom = 0,
    kColumnTo = 1,
    kColumnSubject = 2,
    kColumnDate = 3,
    kColumnSize = 4,
    kReviewColumns = 5,
    kSortNone = -1,
    kSortStatus = -2,
};

struct TReviewRow {
    bool Junk = false;
    // A server row's message number, a junk row's position in the junk list (from 0).
    int32_t Key = 0;
    int StatusIcon = 0;
    bool Unviewed = false;
    std::string Cells[kReviewColumns];
    std::string FileName;    // junk rows: the junk file
    std::string FromAddress; // server rows: the tool tip of the From cell
    // Finds the row of the same junk entry or message again in a rebuilt list, where keys
    // and message numbers may have moved: a junk row's file name, a server row's identifiers
    // (its number when it has none). Unique within one list.
    std::string Identity;
    // Sort keys, filled by PrepareSortKeys for the column sorted by.
    double DateKey = 0;
    int64_t SizeKey = 0;
};

int MailStatusIcon(const TMailItem& item);
// What a row's status icon and its bold type show, in words for screen readers ("junk",
// "spam", "protected, new, attachment", "high priority, unviewed"); empty for a plain
// message of normal priority that was viewed. unviewedShown: unviewed rows are in bold.
std::string RowStatusWords(const TReviewRow& row, bool unviewedShown);

// The account counts over the messages held.
int CountUnviewed(const TAccountItem& account); // neither viewed nor ignored
int CountIgnoredShown(const TAccountItem& account,
                      const TOptions& options); // with HideViewed: unviewed only
int CountSpam(const TAccountItem& account);

// Tab icon positions of an account tab.
enum : int {
    kTabIdle = 0,
    kTabHeld = 1,
    kTabDisabled = 2,
    kTabError = 3,
    kTabChecking = 4,
    kTabUnviewed = 9,
};

struct TTabState {
    std::string Caption;
    int Icon = kTabIdle;
};
// An account tab's caption ("Work - 4", "Work - 0/7" with HideViewed) and icon.
TTabState AccountTabState(const TAccountItem& account, const TOptions& options, bool checking);

// The status bar's message count: "1 message.", "12 msgs. (3 ignored)".
std::string MessageCountText(const TAccountItem& account, const TOptions& options);

// The account's rows in list order: its junk entries head first, then the messages held that
// are not from allowed senders (and, with HideViewed, not viewed).
std::vector<TReviewRow> BuildReviewRows(const TAccountItem& account, const TOptions& options);

// The subject without a leading reply prefix ("Re: ", "Fwd: "): when the first ':' is the
// third or fourth character, it goes with what precedes it and the character after it.
std::string SubjectSortText(const std::string& subject);

// Reads a Date cell ("2026-12-16", "2026-12-16 14:05" or "2026-12-16 14:05:09") as a day
// count; false when it is not one.
bool ReadDateCell(const std::string& text, double& days);

// Sorts rows by column (0-4, kSortStatus, kSortNone: by key) in direction +1 or -1; rows
// that compare equal keep their order. now: the day count an unreadable date counts as.
void SortReviewRows(std::vector<TReviewRow>& rows, int column, int direction, double now);

// The permutation SortReviewRows applies: result[i] is the old position of the row that ends
// at position i.
std::vector<size_t> ReviewSortOrder(std::vector<TReviewRow>& rows, int column, int direction,
                                    double now);

} // namespace qm
