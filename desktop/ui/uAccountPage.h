// The "Account Settings" page: the account tabs, the fields of the account shown, and the
// commands that save, cancel, add, delete, reorder and test accounts.
#pragma once

#include "checking/uEngine.h"
#include "ui/uDialogs.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabBar;
class QToolButton;

namespace qm {

class TQtHost;

class TAccountPage : public QWidget {
    Q_OBJECT
public:
    TAccountPage(TEngine& engine, TQtHost& host, QWidget* parent);

    // One tab per account; selects and shows the tab at index (clamped), or disables every
    // field when there is no account. Unsaved edits are dropped.
    void Reload(int index = 0);
    // The page becomes the shown one: the tab of the account the review page shows.
    void Enter(int account);
    // The user leaves the page: asks about unsaved edits. False when the user chose to stay
    // (or the save failed, with the edits kept).
    bool CanLeave();

    // The changed flag: the account shown has unsaved edits.
    bool Changed() const { return Changed_; }
    // The account shown was added and never saved.
    bool IsNewAccount() const { return NewAccount_; }
    // The index of the tab shown; -1 with no account.
    int ShownTab() const { return Shown_; }

    void btnSaveClick();
    void btnCancelAccountClick();
    void actAddAccountExecute();
    void actDeleteAccountExecute();
    void actTestAccountExecute();
    // The tab at from was dragged to to (0-based): the account and the rules naming it move.
    void tabDragDrop(int from, int to);

    QTabBar* AccountTabs() { return tabAccounts; }
    QLineEdit* NameBox() { return edtName; }
    QLineEdit* ServerBox() { return edtServer; }
    QLineEdit* PortBox() { return edtPort; }
    QLineEdit* PasswordBox() { return edtPassword; }
    QCheckBox* EnabledBox() { return chkEnabled; }
    QPushButton* SaveButton() { return btnSave; }
    QPushButton* CancelButton() { return btnCancelAccount; }
    QAction* DeleteAction() { return actDeleteAccount; }
    QAction* TestAction() { return actTestAccount; }
    QPushButton* TestProgramButton() { return btnTestProgram; }

signals:
    // Accounts were saved, added, deleted or moved: the review tabs and the timers follow.
    // account: the account to show there (1-based; 0: keep the one shown).
    void AccountsChanged(int account);

private:
    void BuildControls();
    void SelectTab(int index);
    void tabAccountsChange(int index);
    void ShowAccountInEditor(const TAccountItem& account);
    // Copies the fields into the settings of account.
    void ReadEditor(TAccountItem& account) const;
    bool AccountEditorDiffers(int index) const;
    void FieldChanged();
    void SetChanged(bool changed);
    void SetFieldsEnabled(bool enabled);
    void cmbProtocolChange(int index);
    // Drops the unsaved new account and its tab.
    void DropNewAccount();
    // Asks "Account Info changed."; the answer is Yes, No or Cancel.
    TDialogs::TAnswer AskSaveChanges();
    // Performs Save; false when it was refused or failed (the edits stay on the page).
    bool Save();
    void ShowConnectionInfo(const std::string& text);
    void ShowError(const std::string& text);

    TEngine& Engine_;
    TQtHost& Host_;
    bool Changed_ = false;
    bool NewAccount_ = false;
    bool Filling_ = false; // the fields are being filled: no change to record
    int Shown_ = -1;
    // The stored account of the tab shown; kNoAccount for none and for an unsaved new one.
    TAccountId ShownId() const;

    QTabBar* tabAccounts = nullptr;
    QPushButton* btnTestProgram = nullptr;
    QWidget* Fields_ = nullptr;
    QCheckBox* chkEnabled = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtServer = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtSMTPServer = nullptr;
    QLineEdit* edtSMTPPort = nullptr;
    QComboBox* cmbProtocol = nullptr;
    QComboBox* cmbSecurity = nullptr;
    QComboBox* cmbSMTPSecurity = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* cmbColor = nullptr;
    QLineEdit* edtMailProgram = nullptr;
    QLineEdit* edtSound = nullptr;
    QWidget* IntervalRow_ = nullptr;
    QSpinBox* spnInterval = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancelAccount = nullptr;
    QAction* actAddAccount = nullptr;
    QAction* actDeleteAccount = nullptr;
    QAction* actTestAccount = nullptr;
};

} // namespace qm
