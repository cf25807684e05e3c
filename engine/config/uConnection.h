// Binding an account to its protocol object and opening its connection: what every server
// conversation starts with.
#pragma once

#include "config/uConfiguration.h"

#include <optional>
#include <string>

namespace qm {

// Binds the account to the first protocol table entry whose name equals its Protocol
// exactly, else to entry 0, and installs the progress callback.
void BindProtocol(TConfiguration& config, TAccountItem& account);
// Opens the account's connection with its settings and the TimeOut option; a failure the
// settings may mend is kept in the account's ConnectProblem.
void ConnectAccount(TConfiguration& config, TAccountItem& account);
// The server's unique identifier of one message; empty when the server cannot tell (a
// server without UIDL also clears the account's UIDLSupported).
std::optional<std::string> FetchUID(TAccountItem& account, int32_t msgNum);
// The identifier a held message gets when the server could not tell: "Error" and a random
// number, which matches no stored identifier.
std::string UidPlaceholder();
// Whether uid is such a placeholder.
bool IsUidPlaceholder(const std::string& uid);

} // namespace qm
