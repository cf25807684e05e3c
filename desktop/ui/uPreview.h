// The preview window: one message read with its header lines, the Body and Raw Message
// views, the parts list, and the commands Save, Print, Reply and Delete. Several may be open;
// each owns its message, its settings' place on the screen and its part files.
#pragma once

#include "review/uDeleting.h"
#include "review/uMessageContent.h"
#include "ui/uPreviewWindowSettings.h"
#include "ui/uToolbarCustomizer.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTabBar;
class QTextBrowser;
class QToolBar;
class QWidget;

namespace qm {

class TfrmPopMain;
class THeaderField;
class TPartsList;
class TPreviewBody;

class TfrmPreview : public QMainWindow {
    Q_OBJECT
public:
    // A new window with the settings of the options file's Preview section, placed so that
    // it does not cover another preview window. It deletes itself when closed.
    explicit TfrmPreview(TfrmPopMain& main);
    ~TfrmPreview() override;

    // A server preview of the account's message msgNum: Delete is allowed when deleteUID
    // (from PreviewDeleteUID) is not empty, with the hint for each case.
    void SetServerMessage(TAccountId account, int32_t msgNum, const std::string& deleteUID);
    // A junk preview: its Delete removes this junk entry of the account as the list's Delete
    // does.
    void SetJunkMessage(TAccountId account, const TDeleteRow& row);

    // The download: the progress panel shows over the body box, OK is disabled and closing
    // is refused; Stop (or Escape) calls StopPreview and sets StopRequested.
    void BeginDownload();
    void SetProgressLabel(const QString& text); // "Downloading...", "Processing..."
    void SetProgress(int64_t received, int64_t size);
    bool StopRequested() const { return StopRequested_; }
    // The download ended: the progress panel hides, OK is enabled and focused.
    void EndDownload();

    // Fills the window (ShowMessageContent): caption, header lines, body, parts list, the
    // stored tab, from the message as received or stored, parsed once; the parts list keeps
    // it for its commands. Save, Print and Reply act only on a message shown, and none of the
    // four commands while a download runs: Delete, when allowed, waits for the message or for
    // the end of a download that brought none.
    void ShowMessage(std::shared_ptr<const TParsedMessage> message);

    // The commands.
    void actSaveExecute();
    void actPrintExecute();
    // Print to a PDF file instead of a printer (path chosen by the user; given in tests).
    void PrintToPdf(const QString& path);
    void actReplyExecute();
    void actDeleteExecute();

    // For tests and the commands.
    int32_t PreviewMsgNum() const { return PreviewMsgNum_; }
    bool FromFile() const { return FromFile_; }
    const std::string& ReplyAddress() const { return ReplyAddress_; }
    const std::string& BodyText() const { return BodyText_; }
    QTextBrowser* BodyBox();
    TPreviewBody* Body() { return reMessage; }
    // The header lines: From, To, CC, Date, Subject, X-Mailer.
    enum THeaderLine { FromLine, ToLine, CcLine, DateLine, SubjectLine, XMailerLine, LineCount };
    QLineEdit* HeaderField(THeaderLine line);
    bool HeaderLineShown(THeaderLine line) const;
    QWidget* ProgressPanel() { return ProgressPanel_; }
    QPushButton* StopButton() { return btnStop; }
    QToolBar* ToolBar() { return ToolBar_; }
    // The body box's edit menu, as its context menu shows it.
    QMenu* EditMenu() { return EditMenu_; }
    // "&Customize..." from the toolbar's context menu.
    void actCustomizeExecute();
    void btnStopClick();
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
    void BuildToolbar();
    void BuildCentre();
    void BuildProgressPanel();
    void BuildEditMenu();
    void BuildShortcuts();
    // Enables Save, Print, Reply and Delete for the message's state.
    void UpdateCommands();
    void LoadSettings();
    void SaveSettings();
    void CentreProgressPanel();
    void tsMessagePartsChange(int index);
    void SwitchTab();
    void ShowPartsList(bool shown);
    QString RawQString() const;
    QString FieldText(THeaderLine line) const;
    void PrintTo(QPrinter& printer);
    void DeleteServerMessage();
    void DeleteJunkEntry();
    // Runs a command: what it throws is shown, never passed into Qt's event loop.
    void Attempt(const std::function<void()>& command);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TfrmPopMain& Main_;
    TAccountId Account_ = kNoAccount; // held while the window is open, wherever it moves
    int32_t PreviewMsgNum_ = 0;
    std::string PreviewUID_;
    TDeleteRow JunkRow_;
    std::shared_ptr<const std::string> RawText_;
    std::string ReplyAddress_;
    std::string BodyText_;
    bool FromFile_ = false;
    bool HasParts_ = false;
    bool StopRequested_ = false;
    bool Loaded_ = false;        // a message is shown
    bool Downloading_ = false;   // between BeginDownload and EndDownload
    bool DownloadEnded_ = false; // a download ended, with or without a message
    bool DeleteAllowed_ = false; // by Safe Delete, or a junk entry
    bool ToolbarChanged_ = false;
    int SavedTab_ = 0;
    TPreviewWindowSettings Settings_;
    TToolbarCustomizer Toolbars_;

    QToolBar* ToolBar_ = nullptr;
    TPreviewBody* reMessage = nullptr;
    QSplitter* Splitter_ = nullptr;
    QLabel* Captions_[LineCount] = {};
    THeaderField* Fields_[LineCount] = {};
    QMenu* EditMenu_ = nullptr;
    QAction* actEditReadOnly = nullptr;
    TPartsList* lvMessageParts = nullptr;
    QTabBar* tsMessageParts = nullptr;
    QPushButton* btnOK = nullptr;
    QWidget* ProgressPanel_ = nullptr;
    QLabel* ProgressLabel_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QPushButton* btnStop = nullptr;
};

} // namespace qm
