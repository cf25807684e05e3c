// The preview window's parts list: one line per part with the icon of its kind, its name and
// its size, and the commands that open a part through the desktop (never anything it would
// run), save one, or save them all.
#pragma once

#include "platform/uPartFiles.h"
#include "review/uMessageContent.h"

#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;

namespace qm {

class TQtHost;

class TPartsList : public QListWidget {
    Q_OBJECT
public:
    // Boxes and save dialogs go through host; part files are written under partBase (empty:
    // where TPartFiles puts them).
    TPartsList(TQtHost& host, QWidget* parent = nullptr, std::string partBase = {});

    // An entry's size as the list shows it, right of its name.
    static constexpr int SizeRole = Qt::UserRole + 1;

    // The parts of the message, as its Content lists them; each command on a part decodes
    // it from the message parsed once.
    void SetMessage(std::shared_ptr<const TParsedMessage> message);
    const std::vector<TMessagePart>& Parts() const;

    // "&Open...": refuses programs and scripts (by kind, name and content) with the security
    // box; writes an attachment or an HTML text part to the private folder and hands it to
    // the desktop; shows any other text part in the body box (ShowText).
    void actAttachmentOpenExecute();
    // "&Save...": the selected part, decoded, to a file the user chooses.
    void actAttachmentSaveExecute();
    // "Save &All Attachments...": every entry in turn, one dialog each.
    void actAttachmentSaveAllExecute();

    QAction* actAttachmentOpen = nullptr;
    QAction* actAttachmentSave = nullptr;
    QAction* actAttachmentSaveAll = nullptr;

    // The files written for opening parts; removed with the list.
    const TPartFiles& Files() const { return Files_; }

    // As high as a few entries, so that the body keeps the room.
    QSize sizeHint() const override;

protected:
    // Enter opens the selected entry, as a double click does.
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // A text part opened: the body box shows this text.
    void ShowText(const QString& text);

private:
    // The row of the selected entry, -1 when none.
    int SelectedPart() const;
    void ShowError(const std::string& text);

    TQtHost& Host_;
    TPartFiles Files_;
    std::shared_ptr<const TParsedMessage> Message_;
    QMenu* Menu_ = nullptr;
};

} // namespace qm
