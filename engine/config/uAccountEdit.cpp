// Adding and editing an account: checks first, then the junk index's move and the save, each
// undone when a later step fails, so that memory and the files always agree.
#include "config/uAccountEdit.h"

#include "config/uAccountStore.h"
#include "config/uConfiguration.h"
#include "config/uConnection.h"
#include "config/uPasswordEncoding.h"
#include "core/uFiles.h"

namespace qm {
namespace {

TAccountEditOutcome Refused(TAccountEditProblem problem, std::string message,
                            std::exception_ptr error = nullptr) {
    TAccountEditOutcome outcome;
    outcome.Problem = problem;
    outcome.Message = std::move(message);
    outcome.Error = std::move(error);
    return outcome;
}

// The failure that is on its way out of the catch block this runs in.
TAccountEditOutcome SaveFailed() {
    std::exception_ptr error = std::current_exception();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Refused(TAccountEditProblem::Save, e.what(), error);
    } catch (...) {
        return Refused(TAccountEditProblem::Save, "the account could not be saved", error);
    }
}

TAccountEditOutcome Saved(TConfiguration& engine, TAccountItem& account) {
    account.HasError = false;
    account.UIDLSupported = true;
    BindProtocol(engine, account);
    TAccountEditOutcome outcome;
    outcome.Account = account.Id;
    return outcome;
}

TAccountEditOutcome AddAccount(TConfiguration& engine, const TAccountItem& edited) {
    TAccountItem& account = AddNewAccount(engine);
    const TAccountId id = account.Id;
    CopyAccountSettings(account, edited);
    try {
        SaveAccount(engine, id);
    } catch (...) {
        engine.Accounts.Delete(static_cast<size_t>(engine.NumberOf(id) - 1));
        return SaveFailed();
    }
    return Saved(engine, account);
}

TAccountEditOutcome EditAccount(TConfiguration& engine, TAccountItem& account,
                                const TAccountItem& edited) {
    const TAccountItem before = EditableSettings(account);
    const std::string junkIndexName = account.JunkIndexName;
    const std::string oldIndex = JunkIndexPath(engine, account);
    const std::string newIndex = JunkIndexPath(engine, edited.Name);
    const bool renaming = edited.Name != account.Name;
    const bool moving = renaming && oldIndex != newIndex && FileExists(oldIndex);
    try {
        if (renaming) RenameAccount(engine, account.Id, edited.Name); // moves the junk index too
        CopyAccountSettings(account, edited);
        SaveAccount(engine, account.Id);
    } catch (...) {
        // The options file still holds the account as it was: so do memory and the index.
        CopyAccountSettings(account, before);
        account.JunkIndexName = junkIndexName;
        // Best effort: the save's own error is the one to report.
        if (moving && FileExists(newIndex) && !FileExists(oldIndex))
            RenameFileNoReplace(newIndex, oldIndex);
        return SaveFailed();
    }
    return Saved(engine, account);
}

} // namespace

TAccountItem EditableSettings(const TAccountItem& account) {
    TAccountItem settings;
    CopyAccountSettings(settings, account);
    return settings;
}

TAccountEditOutcome ApplyAccountEdit(TConfiguration& engine, TAccountId id,
                                     const TAccountItem& edited) {
    const bool adding = id == kNoAccount;
    if (!adding) engine.Account(id); // refuses an unknown account
    try {
        engine.Env.Run.RefuseWhileRunning(adding ? "add an account" : "change an account");
    } catch (const EBusy& error) {
        return Refused(TAccountEditProblem::Busy, error.what(), std::current_exception());
    }
    // A name the account has already is left alone: an older options file may hold names
    // that no longer pass, and the account keeps its junk index file.
    if (adding || edited.Name != engine.Account(id).Name)
        if (std::string refusal = AccountNameRefusal(engine, edited.Name, id); !refusal.empty())
            return Refused(TAccountEditProblem::Name, std::move(refusal));
    for (const std::string* password : {&edited.Password, &edited.SMTPPassword})
        if (std::string problem = PasswordProblem(*password); !problem.empty())
            return Refused(TAccountEditProblem::Password, std::move(problem));
    return adding ? AddAccount(engine, edited) : EditAccount(engine, engine.Account(id), edited);
}

} // namespace qm
