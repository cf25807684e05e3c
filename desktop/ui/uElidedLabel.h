// A one-line label that shows as much of its text as fits and ends it with "…": a long
// status must not push the panels beside it out of the status bar. The whole text is its
// tool tip and its accessible description while it is cut.
#pragma once

#include <QLabel>
#include <QString>

namespace qm {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // The whole text; what shows is cut to the label's width.
    void SetFullText(const QString& text);
    const QString& FullText() const { return FullText_; }

    // Any width will do: the text is cut to whatever the layout gives.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString FullText_;
};

} // namespace qm
