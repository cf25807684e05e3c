// The account page: showing an account, tracking unsaved edits, and the account commands.
#include "ui/uAccountPage.h"

#include "checking/uAccountTest.h"
#include "config/uAccountEdit.h"
#include "config/uAccountStore.h"
#include "config/uColorText.h"
#include "config/uPasswordEncoding.h"
#include "filtering/uAccountRules.h"
#include "ui/uAccessible.h"
#include "ui/uMailHandOver.h"
#include "ui/uQtHost.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qm {
namespace {

// Turns the engine's UTF-8 strings into Qt strings for the boxes and captions.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The named colours of the colour box, in the order colour choosers list them.
const char* const kColorNames[] = {"clBlack",  "clMaroon",  "clGreen",      "clOlive",   "clNavy",
                                   "clPurple", "clTeal",    "clGray",       "clSilver",  "clRed",
                                   "clLime",   "clYellow",  "clBlue",       "clFuchsia", "clAqua",
                                   "clWhite",  "clMedGray", "clMoneyGreen", "clSkyBlue", "clCream"};

// 00BBGGRR as a Qt colour.
QColor ToQColor(uint32_t color) {
    // The low byte is red, the next green, the third blue, and the top byte is ignored: 0x00FF8000
    // gives red 0x00, green 0x80, blue 0xFF.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QIcon Swatch(uint32_t color) {
    // A 16 by 12 picture filled with the colour and framed in dark gray on its outermost pixels,
    // so that white and cream entries still show an edge in the colour box.
    QPixmap pixmap(16, 12);
    pixmap.fill(ToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

// A port box's text as a number; fallback when it is not one.
int32_t PortValue(const QString& text, int32_t fallback) {
    // The text is trimmed before it is read, so " 995 " gives 995, while "" or "99a" gives the
    // fallback. Any whole number is returned as it stands, for example 99999.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The name a tab shows: a '&' of the name is a literal one.
QString TabCaption(const std::string& name) {
    // The tab bar takes a single '&' as an accelerator mark. Doubling it keeps the name as typed:
    // "R&D" becomes "R&&D", which the tab shows as "R&D".
    return Q(name).replace("&", "&&");
}

} // namespace

TAccountPage::TAccountPage(TEngine& engine, TQtHost& host, QWidget* parent)
    : QWidget(parent), Engine_(engine), Host_(host) {
    // The controls must exist before Reload fills them; the first account is shown, or none when
    // there are no accounts.
    BuildControls();
    Reload(0);
}

void TAccountPage::BuildControls() {
    auto* page = new QVBoxLayout(this);

    auto* toolBar = Named(new QToolBar(this), "Account");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actAddAccount = toolBar->addAction(QIcon::fromTheme("list-add"), tr("&Add Account"));
    actDeleteAccount = toolBar->addAction(QIcon::fromTheme("list-remove"), tr("&Delete Account"));
    actTestAccount = toolBar->addAction(QIcon::fromTheme("network-connect"), tr("&Test Account"));
    // Each tool bar button gets the text of its action, without the accelerator mark, as its
    // accessible name.
    for (QAction* action : toolBar->actions())
        if (QWidget* button = toolBar->widgetForAction(action)) Named(button, action->text());
    connect(actAddAccount, &QAction::triggered, this, &TAccountPage::actAddAccountExecute);
    connect(actDeleteAccount, &QAction::triggered, this, &TAccountPage::actDeleteAccountExecute);
    connect(actTestAccount, &QAction::triggered, this, &TAccountPage::actTestAccountExecute);
    page->addWidget(toolBar);

    tabAccounts = Named(new QTabBar(this), "Accounts");
    // A dragged tab reaches tabDragDrop through tabMoved, which moves the account in the
    // configuration or puts the tab back.
    tabAccounts->setMovable(true);
    tabAccounts->setExpanding(false);
    tabAccounts->setDrawBase(true);
    connect(tabAccounts, &QTabBar::currentChanged, this, &TAccountPage::tabAccountsChange);
    connect(tabAccounts, &QTabBar::tabMoved, this, &TAccountPage::tabDragDrop);
    page->addWidget(tabAccounts);

    Fields_ = new QWidget(this);
    auto* form = new QFormLayout(Fields_);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Makes the caption's label, ties it to its box and names the box after the caption without
    // the trailing colon: "&Name:" names the box "Name".
    auto label = [this](const QString& caption, QWidget* buddy) {
        auto* l = new QLabel(caption, Fields_);
        l->setBuddy(buddy);
        Named(buddy, caption.endsWith(':') ? caption.chopped(1) : caption);
        return l;
    };
    auto portBox = [this] {
        auto* box = new QLineEdit(Fields_);
        // Five characters hold any port up to 65535; the box is about seven digits wide plus room
        // for its frame.
        box->setMaxLength(5);
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance("0000000") + 12);
        return box;
    };
    auto row = [](std::initializer_list<QWidget*> widgets) {
        // A layout without margins, so that a row lines up with the single boxes above and below
        // it.
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        // The first widget takes the room; the labels and small boxes after it keep their size.
        for (QWidget* widget : widgets)
            layout->addWidget(widget, layout->count() == 0 ? 1 : 0);
        return layout;
    };

    chkEnabled = Named(new QCheckBox(tr("Ena&bled"), Fields_), tr("Ena&bled"));
    form->addRow(QString(), chkEnabled);

    edtName = new QLineEdit(Fields_);
    // The nine characters file names may not hold: the key press is dropped.
    edtName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(R"([^/\\:*?"<>|]*)"), edtName));
    form->addRow(label(tr("&Name:"), edtName), edtName);

    edtServer = new QLineEdit(Fields_);
    edtPort = portBox();
    form->addRow(label(tr("Incoming &Server:"), edtServer),
                 row({edtServer, label(tr("P&ort:"), edtPort), edtPort}));

    edtSMTPServer = new QLineEdit(Fields_);
    edtSMTPPort = portBox();
    form->addRow(label(tr("&Outgoing SMTP Server:"), edtSMTPServer),
                 row({edtSMTPServer, label(tr("Po&rt:"), edtSMTPPort), edtSMTPPort}));

    cmbProtocol = new QComboBox(Fields_);
    // The box lists ProtocolTable in its order, so item i is table entry i; cmbProtocolChange
    // depends on this.
    for (const TProtocol& protocol : Engine_.Config.ProtocolTable)
        cmbProtocol->addItem(Q(protocol.Name));
    form->addRow(label(tr("&Protocol:"), cmbProtocol), cmbProtocol);

    // Items 0 to 3 in this order are the stored Security and SMTPSecurity values;
    // ShowAccountInEditor clamps a stored value into that range.
    const QStringList securities = {tr("None (clear text)"), tr("STARTTLS when offered"),
                                    tr("STARTTLS required"), tr("TLS")};
    cmbSecurity = new QComboBox(Fields_);
    cmbSecurity->addItems(securities);
    cmbSMTPSecurity = new QComboBox(Fields_);
    cmbSMTPSecurity->addItems(securities);
    form->addRow(
        label(tr("Securit&y:"), cmbSecurity),
        row({cmbSecurity, label(tr("SMTP Secur&ity:"), cmbSMTPSecurity), cmbSMTPSecurity}));

    edtLogin = new QLineEdit(Fields_);
    form->addRow(label(tr("&Login:"), edtLogin), edtLogin);
    edtPassword = new QLineEdit(Fields_);
    edtPassword->setEchoMode(QLineEdit::Password);
    // The box holds at most kMaxPasswordBytes characters.
    edtPassword->setMaxLength(static_cast<int>(kMaxPasswordBytes));
    form->addRow(label(tr("Pass&word:"), edtPassword), edtPassword);

    cmbColor = new QComboBox(Fields_);
    for (const char* name : kColorNames) {
        // Each name becomes its colour number, with gray when it is not known. The item shows the
        // name without its first two letters ("clMaroon" shows "Maroon") and keeps the number as
        // data for findData and ReadEditor.
        const uint32_t color = TextToColor(name, kColorGray);
        cmbColor->addItem(Swatch(color), QString(name).mid(2), static_cast<uint>(color));
    }
    form->addRow(label(tr("&Color:"), cmbColor), cmbColor);

    // A box with a value of the user's or, while empty, its gray placeholder; the browse
    // button fills it, the test button tries it.
    auto chooser = [&](QLineEdit*& box, const QString& caption, const QString& placeholder,
                       const QString& what) {
        // The box is handed back through the reference parameter; the browse and test buttons are
        // returned as a pair.
        box = new QLineEdit(Fields_);
        box->setPlaceholderText(placeholder);
        // The browse button shows the folder icon; its name says what it browses for.
        auto* browse = Named(new QPushButton(Fields_), tr("Browse for ") + what);
        browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        browse->setToolTip(tr("Browse for ") + what);
        auto* test = Named(new QPushButton(tr("Test"), Fields_), tr("Test"));
        test->setAccessibleDescription(tr("Test ") + what);
        test->setMaximumWidth(test->sizeHint().width());
        // The browse button is made about as wide as the test button is high, so that it is nearly
        // square.
        browse->setMaximumWidth(test->sizeHint().height() + 8);
        form->addRow(label(caption, box), row({box, browse, test}));
        return std::pair{browse, test};
    };
    auto [browseProgram, testProgram] = chooser(edtMailProgram, tr("&E-Mail Program:"),
                                                tr("[Use Default Program]"), tr("e-mail program"));
    auto [browseSound, testSound] =
        chooser(edtSound, tr("So&und:"), tr("[Use Default Sound]"), tr("sound"));
    connect(browseProgram, &QPushButton::clicked, this, [this] {
        const QString file = Host_.Dialogs().AskOpenFileName(
            this, tr("E-Mail Program"), QFileInfo(edtMailProgram->text()).path(),
            tr("All files") + " (*)");
        // A cancelled dialog gives an empty name, and the box keeps what it held.
        if (!file.isEmpty()) edtMailProgram->setText(file);
    });
    // The e-mail program as last saved (the tray's command uses the same).
    btnTestProgram = testProgram;
    connect(testProgram, &QPushButton::clicked, this,
            [this] { TMailHandOver(Engine_, Host_).StartMailClient(ShownId()); });
    connect(browseSound, &QPushButton::clicked, this, [this] {
        const QString file =
            Host_.Dialogs().AskOpenFileName(this, tr("Sound"), QFileInfo(edtSound->text()).path(),
                                            tr("WAV files") + " (*.wav *.WAV)");
        if (!file.isEmpty()) edtSound->setText(file);
    });
    connect(testSound, &QPushButton::clicked, this, [this] {
        // An empty box falls back to the global sound, and when that is empty too nothing is
        // played.
        const std::string sound = edtSound->text().isEmpty() ? Engine_.Config.Options.Sound
                                                             : edtSound->text().toStdString();
        if (!sound.empty()) Host_.PlaySoundFile(sound);
    });

    // Enter shows or hides this row according to Options.TimerAccount.
    IntervalRow_ = new QWidget(Fields_);
    auto* interval = new QHBoxLayout(IntervalRow_);
    interval->setContentsMargins(0, 0, 0, 0);
    spnInterval = new QSpinBox(IntervalRow_);
    // From 0 to 999 minutes; the Never button sets 0.
    spnInterval->setRange(0, 999);
    auto* never = Named(new QPushButton(tr("Ne&ver"), IntervalRow_), tr("Ne&ver"));
    connect(never, &QPushButton::clicked, this, [this] { spnInterval->setValue(0); });
    auto* every = new QLabel(tr("Chec&k for new mail every "), IntervalRow_);
    every->setBuddy(spnInterval);
    // The spin box's accessible name joins the text before it and the word after it, so a screen
    // reader hears the whole sentence.
    Named(spnInterval, tr("Chec&k for new mail every minutes"));
    interval->addWidget(every);
    interval->addWidget(spnInterval);
    interval->addWidget(new QLabel(tr("minutes."), IntervalRow_));
    interval->addWidget(never);
    interval->addStretch(1);
    form->addRow(QString(), IntervalRow_);
    page->addWidget(Fields_);
    page->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = Named(new QPushButton(tr("Save Account"), this), tr("Save Account"));
    // The default button, so Enter in a box saves the account.
    btnSave->setDefault(true);
    btnSave->setAutoDefault(true);
    btnCancelAccount = Named(new QPushButton(tr("Cancel"), this), tr("Cancel"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancelAccount);
    page->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TAccountPage::btnSaveClick);
    connect(btnCancelAccount, &QPushButton::clicked, this, &TAccountPage::btnCancelAccountClick);

    for (QLineEdit* box : {edtName, edtServer, edtPort, edtSMTPServer, edtSMTPPort, edtLogin,
                           edtPassword, edtMailProgram, edtSound})
        connect(box, &QLineEdit::textChanged, this, &TAccountPage::FieldChanged);
    for (QComboBox* box : {cmbSecurity, cmbSMTPSecurity, cmbColor})
        connect(box, &QComboBox::currentIndexChanged, this, &TAccountPage::FieldChanged);
    // activated comes only from the user's choice, not from setCurrentIndex, so filling the editor
    // for an account never overwrites its stored port with the protocol's usual one.
    connect(cmbProtocol, &QComboBox::activated, this, &TAccountPage::cmbProtocolChange);
    connect(cmbProtocol, &QComboBox::currentIndexChanged, this, &TAccountPage::FieldChanged);
    connect(chkEnabled, &QCheckBox::toggled, this, &TAccountPage::FieldChanged);
    connect(spnInterval, &QSpinBox::valueChanged, this, &TAccountPage::FieldChanged);
}

void TAccountPage::Reload(int index) {
    {
        // Without the blocker, removing and adding tabs would call tabAccountsChange, which could
        // ask to save edits of an account that is no longer shown.
        const QSignalBlocker blocker(tabAccounts);
        while (tabAccounts->count() > 0)
            tabAccounts->removeTab(0);
        for (const TAccountItem& account : Engine_.Config.Accounts)
            tabAccounts->addTab(TabCaption(account.Name));
    }
    NewAccount_ = false;
    // Shown_ is cleared first, so that no index from before the reload stays meaningful.
    Shown_ = -1;
    const int count = tabAccounts->count();
    // The index is clamped into the tabs there are: 5 with three tabs selects tab 2, and with no
    // tabs -1 shows no account.
    SelectTab(count == 0 ? -1 : std::clamp(index, 0, count - 1));
}

TAccountId TAccountPage::ShownId() const {
    // Tabs count from 0 and account numbers from 1, so tab 0 is account number 1.
    return NewAccount_ ? kNoAccount : Engine_.Config.FindIdAt(Shown_ + 1);
}

void TAccountPage::Enter(int account) {
    IntervalRow_->setVisible(Engine_.Config.Options.TimerAccount);
    // An unsaved new account stays shown: the user comes back to it.
    if (NewAccount_ || Changed_) return;
    // account is a number from 1: 0 or less selects the first tab, and number n selects tab n - 1.
    if (Engine_.Config.AccountCount() > 0) SelectTab(std::max(account, 1) - 1);
}

void TAccountPage::SelectTab(int index) {
    {
        const QSignalBlocker blocker(tabAccounts);
        // The tab is set without its signal, so tabAccountsChange does not ask about edits that
        // the caller has already dealt with.
        tabAccounts->setCurrentIndex(index);
    }
    Shown_ = index;
    // When no account sits at that place (index -1 included), the fields are emptied and disabled,
    // and Shown_ becomes -1.
    if (const TAccountItem* account =
            Engine_.Config.Accounts.Find(Engine_.Config.FindIdAt(index + 1))) {
        SetFieldsEnabled(true);
        ShowAccountInEditor(*account);
    } else {
        Shown_ = -1;
        SetFieldsEnabled(false);
        SetChanged(false);
    }
    // Delete and Test work on the account shown, so they are enabled only while one is.
    actDeleteAccount->setEnabled(Shown_ >= 0);
    actTestAccount->setEnabled(Shown_ >= 0);
}

void TAccountPage::tabAccountsChange(int index) {
    // An index equal to Shown_ comes from putting the tab back; -1 comes when the last tab is
    // removed.
    if (index == Shown_ || index < 0) return;
    if (Changed_) {
        const TDialogs::TAnswer answer = AskSaveChanges();
        // On Cancel, or on Yes when the save fails, the tab bar goes back to the shown account and
        // the edits stay in the editor.
        if (answer == TDialogs::TAnswer::Cancel || (answer == TDialogs::TAnswer::Yes && !Save())) {
            const QSignalBlocker blocker(tabAccounts);
            tabAccounts->setCurrentIndex(Shown_);
            return;
        }
        if (answer == TDialogs::TAnswer::No && NewAccount_) {
            // The new tab is the last: the chosen one keeps its index.
            DropNewAccount();
        }
    }
    SelectTab(index);
}

void TAccountPage::ShowAccountInEditor(const TAccountItem& account) {
    // Filling_ keeps FieldChanged quiet while each box is set; the changed state is cleared once
    // at the end.
    Filling_ = true;
    // The account's own program's icon, else the global client's.
    btnTestProgram->setIcon(TMailHandOver(Engine_, Host_).ClientIcon(ShownId()));
    chkEnabled->setChecked(account.Enabled);
    edtName->setText(Q(account.Name));
    edtServer->setText(Q(account.Server));
    edtPort->setText(QString::number(account.Port));
    edtSMTPServer->setText(Q(account.SMTPServer));
    edtSMTPPort->setText(QString::number(account.SMTPPort));
    // A protocol name the table does not know finds no item, and the box is left showing none.
    cmbProtocol->setCurrentIndex(cmbProtocol->findText(Q(account.Protocol), Qt::MatchExactly));
    cmbSecurity->setCurrentIndex(std::clamp(account.Security, 0, 3));
    cmbSMTPSecurity->setCurrentIndex(std::clamp(account.SMTPSecurity, 0, 3));
    edtLogin->setText(Q(account.Login));
    edtPassword->setText(Q(account.Password));
    // A colour without a name gets an entry of its own, so that it is kept as it is.
    const uint32_t color = TextToColor(account.Color, kColorGray);
    // A colour that matches no named item is appended under its own text, so saving keeps the
    // exact value. Such items stay in the box when other accounts are shown later.
    int colorIndex = cmbColor->findData(static_cast<uint>(color));
    if (colorIndex < 0) {
        cmbColor->addItem(Swatch(color), Q(ColorToText(color)), static_cast<uint>(color));
        colorIndex = cmbColor->count() - 1;
    }
    cmbColor->setCurrentIndex(colorIndex);
    edtMailProgram->setText(Q(account.MailProgram));
    edtSound->setText(Q(account.Sound));
    spnInterval->setValue(account.Interval);
    // A protocol without a server address: no server and no port to give.
    const bool addressed = account.Port >= 0;
    if (!addressed) {
        edtServer->clear();
        edtPort->clear();
    }
    edtServer->setEnabled(addressed);
    edtPort->setEnabled(addressed);
    Filling_ = false;
    SetChanged(false);
}

// Only the fields that have a box are written; the caller's item keeps every other field. An empty
// or non-numeric port becomes -1.
void TAccountPage::ReadEditor(TAccountItem& account) const {
    account.Name = edtName->text().toStdString();
    account.Server = edtServer->text().toStdString();
    account.SMTPServer = edtSMTPServer->text().toStdString();
    account.Login = edtLogin->text().toStdString();
    account.Password = edtPassword->text().toStdString();
    account.Protocol = cmbProtocol->currentText().toStdString();
    account.Port = PortValue(edtPort->text(), -1);
    account.SMTPPort = PortValue(edtSMTPPort->text(), -1);
    account.Security = cmbSecurity->currentIndex();
    account.SMTPSecurity = cmbSMTPSecurity->currentIndex();
    account.MailProgram = edtMailProgram->text().toStdString();
    account.Sound = edtSound->text().toStdString();
    account.Color = ColorToText(cmbColor->currentData().toUInt());
    account.Enabled = chkEnabled->isChecked();
    account.Interval = spnInterval->value();
}

bool TAccountPage::AccountEditorDiffers(int index) const {
    // With no account at that place there is nothing to compare, and the editor counts as
    // unchanged.
    const TAccountItem* stored = Engine_.Config.Accounts.Find(Engine_.Config.FindIdAt(index + 1));
    if (!stored) return false;
    const TAccountItem& account = *stored;
    TAccountItem shown;
    ReadEditor(shown);
    // An empty or wrong port box compares as the protocol's usual port.
    shown.Port = PortValue(edtPort->text(), 110);
    shown.SMTPPort = PortValue(edtSMTPPort->text(), 25);
    return shown.Name != account.Name || shown.Server != account.Server ||
           shown.SMTPServer != account.SMTPServer || shown.Port != account.Port ||
           shown.SMTPPort != account.SMTPPort || shown.Protocol != account.Protocol ||
           shown.Login != account.Login || shown.Password != account.Password ||
           shown.Security != account.Security || shown.SMTPSecurity != account.SMTPSecurity ||
           TextToColor(shown.Color, kColorGray) != TextToColor(account.Color, kColorGray) ||
           shown.Enabled != account.Enabled || shown.Sound != account.Sound ||
           shown.MailProgram != account.MailProgram || shown.Interval != account.Interval;
}

void TAccountPage::FieldChanged() {
    if (Filling_ || Shown_ < 0) return;
    // An unsaved new account always counts as changed, however its fields compare.
    SetChanged(NewAccount_ || AccountEditorDiffers(Shown_));
}

void TAccountPage::SetChanged(bool changed) {
    Changed_ = changed;
    // Save and Cancel are enabled only while there are unsaved edits.
    btnSave->setEnabled(changed);
    btnCancelAccount->setEnabled(changed);
}

void TAccountPage::SetFieldsEnabled(bool enabled) {
    Fields_->setEnabled(enabled);
    // Without an account the fields show the window's colour, not that of a text box.
    Fields_->setAutoFillBackground(!enabled);
    if (!enabled) {
        Filling_ = true;
        // The boxes are cleared under Filling_, so the clearing is not taken for edits. The check
        // box, the combo boxes and the spin box keep their values.
        for (QLineEdit* box : Fields_->findChildren<QLineEdit*>())
            box->clear();
        Filling_ = false;
    }
}

void TAccountPage::cmbProtocolChange(int index) {
    // The index stands for the ProtocolTable entry of the same place, as the box was filled in
    // that order.
    if (index < 0 || index >= static_cast<int>(Engine_.Config.ProtocolTable.size())) return;
    const int32_t port = Engine_.Config.ProtocolTable[static_cast<size_t>(index)].Port;
    // A protocol without a server empties and disables the server and port boxes; any other
    // protocol puts its usual port in the port box, replacing what was typed there.
    if (port < 0) {
        edtServer->clear();
        edtPort->clear();
    } else {
        edtPort->setText(QString::number(port));
    }
    edtServer->setEnabled(port >= 0);
    edtPort->setEnabled(port >= 0);
    // The account is bound to its protocol when it is saved: a check of the stored account
    // meanwhile keeps the protocol it has.
    FieldChanged();
}

void TAccountPage::DropNewAccount() {
    if (!NewAccount_) return;
    NewAccount_ = false;
    const QSignalBlocker blocker(tabAccounts);
    // The new account's tab is always the last one; the blocker keeps the removal from reaching
    // tabAccountsChange.
    tabAccounts->removeTab(tabAccounts->count() - 1);
    // When the new tab was the one shown, Shown_ moves to the new last tab, or to -1 when no other
    // tab is left.
    if (Shown_ >= tabAccounts->count()) Shown_ = tabAccounts->count() - 1;
}

TDialogs::TAnswer TAccountPage::AskSaveChanges() {
    return Host_.Dialogs().AskYesNoCancel(
        this, "Quillmarsh", tr("Account Info changed.") + "\n" + tr("Do you want to save it?"));
}

bool TAccountPage::CanLeave() {
    if (!Changed_) return true;
    const TDialogs::TAnswer answer = AskSaveChanges();
    if (answer == TDialogs::TAnswer::Cancel) return false;
    // The result of Save is returned, so a save that fails keeps the user on the page.
    if (answer == TDialogs::TAnswer::Yes) return Save();
    // No: the edits are dropped; a new account goes with them.
    if (NewAccount_) {
        DropNewAccount();
        SelectTab(tabAccounts->count() - 1);
    } else {
        // Selecting the same tab again refills the editor from the stored account, which drops the
        // edits.
        SelectTab(Shown_);
    }
    return true;
}

void TAccountPage::btnSaveClick() {
    Save();
}

bool TAccountPage::Save() {
    // With no account shown there is nothing to save.
    if (Shown_ < 0) return false;
    // The fields the page has no box for keep their stored values.
    const TAccountId id = ShownId();
    TAccountItem edited =
        NewAccount_ ? NewAccountDefaults() : EditableSettings(Engine_.Config.Account(id));
    ReadEditor(edited);
    // The edit may be refused, and the outcome's message then says why; the editor keeps the
    // edits.
    const TAccountEditOutcome outcome = ApplyAccountEdit(Engine_.Config, id, edited);
    if (!outcome.Saved()) {
        ShowError(outcome.Message);
        return false;
    }
    NewAccount_ = false;
    // The tab to rename is found by the number of the account the outcome names, which also covers
    // a new account that has just been given its place.
    tabAccounts->setTabText(Engine_.Config.NumberOf(outcome.Account) - 1, TabCaption(edited.Name));
    SetChanged(false);
    emit AccountsChanged(0);
    return true;
}

void TAccountPage::btnCancelAccountClick() {
    if (NewAccount_) {
        DropNewAccount();
        // The new tab is gone, so the last stored account is shown.
        SelectTab(tabAccounts->count() - 1);
        return;
    }
    // The account changes only when it is saved: what it holds is what the file holds.
    SelectTab(Shown_);
}

void TAccountPage::actAddAccountExecute() {
    if (Changed_) {
        const TDialogs::TAnswer answer = AskSaveChanges();
        if (answer == TDialogs::TAnswer::Cancel) return;
        if (answer == TDialogs::TAnswer::Yes && !Save()) return;
    }
    try {
        // RefuseWhileRunning throws EBusy while a check runs; its message is shown and no account
        // is added.
        Engine_.Env.Run.RefuseWhileRunning("add an account");
    } catch (const EBusy& error) {
        ShowError(error.what());
        return;
    }
    // One unsaved account at a time: a new one replaces the last.
    DropNewAccount();
    {
        const QSignalBlocker blocker(tabAccounts);
        // The tab is added and selected without signals, so tabAccountsChange does not treat it as
        // a switch that needs the save question.
        tabAccounts->addTab(tr("NoName"));
        tabAccounts->setCurrentIndex(tabAccounts->count() - 1);
    }
    NewAccount_ = true;
    Shown_ = tabAccounts->count() - 1;
    SetFieldsEnabled(true);
    TAccountItem defaults = NewAccountDefaults();
    defaults.Name = tr("NoName").toStdString();
    ShowAccountInEditor(defaults);
    // ShowAccountInEditor has just cleared the changed state; a new account needs saving even when
    // its fields are left as they are.
    SetChanged(true);
    actDeleteAccount->setEnabled(true);
    actTestAccount->setEnabled(true);
    edtName->setFocus();
    edtName->selectAll();
}

void TAccountPage::actDeleteAccountExecute() {
    // An unsaved new account is simply dropped, and the last stored account is shown.
    if (NewAccount_) {
        DropNewAccount();
        SelectTab(tabAccounts->count() - 1);
        return;
    }
    if (Shown_ < 0) return;
    const TAccountId id = ShownId();
    // The last remaining account is never deleted.
    if (Engine_.Config.AccountCount() == 1) {
        ShowError(tr("Cannot delete last Account").toStdString());
        return;
    }
    if (!Host_.AskYesNo(tr("Delete Account:").toStdString() + " " +
                        Engine_.Config.Account(id).Name + " ?"))
        return;
    try {
        // Deletes the account and renumbers the rules; on failure the message is shown and the
        // page is left as it was.
        DeleteAccountAndRenumberRules(Engine_.Filter, id);
    } catch (const std::exception& error) {
        ShowError(error.what());
        return;
    }
    // The first account is shown afterwards.
    Reload(0);
    emit AccountsChanged(1);
}

void TAccountPage::tabDragDrop(int from, int to) {
    // The tab bar has already moved the tab, so undoing means moving it back, without the signal
    // that would call this method again.
    auto undo = [&] {
        const QSignalBlocker blocker(tabAccounts);
        tabAccounts->moveTab(to, from);
    };
    // The unsaved account has no place in the order yet.
    if (NewAccount_ && (from == tabAccounts->count() - 1 || to == tabAccounts->count() - 1)) {
        undo();
        return;
    }
    const bool changed = Changed_;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The account at number from + 1 is moved to number to + 1; both count from 1.
        MoveAccountAndRenumberRules(Engine_.Filter, Engine_.Config.IdAt(from + 1), to + 1);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& error) {
        // The cursor is restored on both paths before anything else is shown.
        QApplication::restoreOverrideCursor();
        undo();
        ShowError(error.what());
        return;
    }
    // The shown account keeps its edits; it is found at its new place.
    if (Shown_ == from)
        Shown_ = to;
    else if (from < Shown_ && Shown_ <= to)
        --Shown_;
    else if (to <= Shown_ && Shown_ < from)
        ++Shown_;
    // The changed state from before the move is set again, so the move neither adds nor drops
    // unsaved edits.
    SetChanged(changed);
    // The number passed is the moved account's new number.
    emit AccountsChanged(to + 1);
}

void TAccountPage::actTestAccountExecute() {
    if (Shown_ < 0) return;
    TAccountItem settings;
    // A new account has no stored settings, so the fields the page has no box for keep the
    // defaults of a plain TAccountItem.
    if (!NewAccount_) {
        const TAccountItem& stored = Engine_.Config.Account(ShownId());
        settings.CertPin = stored.CertPin;
        // The page has no fields for the SMTP login and pin: the test uses the stored ones.
        settings.SMTPCertPin = stored.SMTPCertPin;
        settings.SMTPAuth = stored.SMTPAuth;
        settings.SMTPLogin = stored.SMTPLogin;
        settings.SMTPPassword = stored.SMTPPassword;
    }
    // The boxes then fill in the rest, so the test uses the unsaved values on the page.
    ReadEditor(settings);
    TAccountTestResult result;
    try {
        // A test that cannot be run throws; its message is shown instead of the connection info.
        result = TestAccount(Engine_.Config, settings);
    } catch (const std::exception& error) {
        ShowError(error.what());
        return;
    }
    ShowConnectionInfo(result.Text);
}

void TAccountPage::ShowConnectionInfo(const std::string& text) {
    Host_.Dialogs().ShowText(this, tr("Connection Info"), Q(text));
}

void TAccountPage::ShowError(const std::string& text) {
    Host_.ShowError("Quillmarsh", text);
}

} // namespace qm
