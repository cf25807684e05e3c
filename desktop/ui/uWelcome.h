// The welcome dialog of a first run, when no account is set up yet: it asks which mail
// program the user has, for the account set-up that follows.
#pragma once

#include <QDialog>

class QRadioButton;

namespace qm {

class TfrmWelcome : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWelcome(QWidget* parent = nullptr);
    // The second choice: "I use another e-mail client".
    bool OtherClient() const;

private:
    QRadioButton* rbOutlook = nullptr;
    QRadioButton* rbOther = nullptr;
};

} // namespace qm
