// The welcome dialog's texts and choices.
#include "ui/uWelcome.h"

#include "ui/uAccessible.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qm {

// Named returns the widget it is given, so each widget is created, given its name and kept in one
// expression; all widgets and layouts get this dialog or the group as parent, which owns and
// deletes them.
TfrmWelcome::TfrmWelcome(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Welcome"));
    Named(this, tr("Welcome"));
    auto* layout = new QVBoxLayout(this);
    auto* heading =
        Named(new QLabel(tr("Welcome to Quillmarsh"), this), tr("Welcome to Quillmarsh"));
    // The heading is bold and 1.3 times the label's own size: for example, a 9-point font becomes
    // 11.7 points.
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    layout->addWidget(heading);
    const QString text =
        tr("You currently have no e-mail accounts setup. In order to use the software "
           "efficiently, you will need to setup your accounts. You can choose to do this either "
           "automatically (for Outlook and Outlook Express accounts only) or manually.");
    auto* body = Named(new QLabel(text, this), text);
    // Without word wrap the long paragraph would stay on one line and widen the dialog.
    body->setWordWrap(true);
    layout->addWidget(body);
    const QString line = tr("Please take a moment to setup your e-mail accounts.");
    layout->addWidget(Named(new QLabel(line, this), line));

    auto* group = Named(new QGroupBox(tr(" Please select... "), this), tr("Please select..."));
    auto* choices = new QVBoxLayout(group);
    const QString outlook = tr("I use Outlook or Outlook Express as my e-mail client");
    const QString other = tr("I use another e-mail client");
    rbOutlook = Named(new QRadioButton(outlook, group), outlook);
    rbOther = Named(new QRadioButton(other, group), other);
    // Both radio buttons share the group as parent, so they exclude each other; checking the first
    // here means one choice is always selected, and OtherClient is false unless the user picks the
    // second.
    rbOutlook->setChecked(true);
    choices->addWidget(rbOutlook);
    choices->addWidget(rbOther);
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Named(buttons->button(QDialogButtonBox::Ok), tr("OK"));
    Named(buttons->button(QDialogButtonBox::Cancel), tr("Cancel"));
    // OK and Cancel end the dialog through accept and reject, so exec returns Accepted or Rejected
    // to the caller.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

// The buttons live as long as the dialog, so this can be read after exec has returned.
bool TfrmWelcome::OtherClient() const {
    return rbOther->isChecked();
}

} // namespace qm
