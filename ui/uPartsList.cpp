// The preview window's parts list (placeholder until the list is built).
#include "ui/uPartsList.h"

#include "ui/uQtHost.h"

namespace qm {

TPartsList::TPartsList(TQtHost& host, QWidget* parent, std::string partBase)
    : QListWidget(parent), Host_(host), Files_(std::move(partBase)) {}

void TPartsList::SetMessage(std::shared_ptr<const std::string> raw,
                            std::vector<TMessagePart> parts) {
    Raw_ = std::move(raw);
    Parts_ = std::move(parts);
}

void TPartsList::actAttachmentOpenExecute() {}
void TPartsList::actAttachmentSaveExecute() {}
void TPartsList::actAttachmentSaveAllExecute() {}

} // namespace qm
