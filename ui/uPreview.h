// The preview window: one message read with its header lines, the Body and Raw Message
// views, the parts list, and the commands Save, Print, Reply and Delete. Several may be open;
// each owns its message, its settings' place on the screen and its part files.
#pragma once

#include "review/uDeleting.h"
#include "review/uMessageContent.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTextBrowser;
class QToolBar;
class QWidget;

namespace qm {

class TfrmPopMain;
class TPartsList;

class TfrmPreview : public QMainWindow {
    Q_OBJECT
public:
    // A new window with the settings of the options file's Preview section, placed so that
    // it does not cover another preview window. It deletes itself when closed.
    explicit TfrmPreview(TfrmPopMain& main);
    ~TfrmPreview() override;

    // A server preview of account n's message msgNum: Delete is enabled when deleteUID (from
    // PreviewDeleteUID) is not empty, with the hint for each case.
    void SetServerMessage(int n, int32_t msgNum, const std::string& deleteUID);
    // A junk preview: its Delete removes this junk entry of account n as the list's Delete does.
    void SetJunkMessage(int n, const TDeleteRow& row);

    // The download: the progress panel shows over the body box, OK is disabled and closing
    // is refused; Stop (or Escape) calls StopPreview and sets StopRequested.
    void BeginDownload();
    void SetProgressLabel(const QString& text); // "Downloading...", "Processing..."
    void SetProgress(int64_t received, int64_t size);
    bool StopRequested() const { return StopRequested_; }
    // The download ended: the progress panel hides, OK is enabled and focused.
    void EndDownload();

    // Fills the window (ShowMessageContent): caption, header lines, body, parts list, the
    // stored tab. raw is the message as received or stored.
    void ShowMessage(std::shared_ptr<const std::string> raw, const TMessageContent& content);

    // The commands.
    void actSaveExecute();
    void actPrintExecute();
    // Print to a PDF file instead of a printer (path chosen by the user; given in tests).
    void PrintToPdf(const QString& path);
    void actReplyExecute();
    void actDeleteExecute();

    // For tests and the commands.
    int AccountNumber() const { return AccountNumber_; }
    int32_t PreviewMsgNum() const { return PreviewMsgNum_; }
    bool FromFile() const { return FromFile_; }
    const std::string& ReplyAddress() const { return ReplyAddress_; }
    const std::string& BodyText() const { return BodyText_; }
    QTextBrowser* BodyBox() { return reMessage; }
    TPartsList* Parts() { return lvMessageParts; }
    QTabBar* Tabs() { return tsMessageParts; }
    QPushButton* OkButton() { return btnOK; }
    QAction* actSave = nullptr;
    QAction* actPrint = nullptr;
    QAction* actReply = nullptr;
    QAction* actDelete = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TfrmPopMain& Main_;
    int AccountNumber_ = 0;
    int32_t PreviewMsgNum_ = 0;
    std::string PreviewUID_;
    TDeleteRow JunkRow_;
    std::shared_ptr<const std::string> RawText_;
    std::string ReplyAddress_;
    std::string BodyText_;
    bool FromFile_ = false;
    bool HasParts_ = false;
    bool StopRequested_ = false;
    bool ToolbarChanged_ = false;
    int SavedTab_ = 0;

    QToolBar* ToolBar_ = nullptr;
    QTextBrowser* reMessage = nullptr;
    TPartsList* lvMessageParts = nullptr;
    QTabBar* tsMessageParts = nullptr;
    QPushButton* btnOK = nullptr;
    QWidget* ProgressPanel_ = nullptr;
    QLabel* ProgressLabel_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QPushButton* btnStop = nullptr;
};

} // namespace qm
