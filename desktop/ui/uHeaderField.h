// A header line of the preview window: a borderless read-only field whose whole text is
// selected on entering it, and again at the first click after that, so that one click
// leaves it ready for copying.
#pragma once

#include <QLineEdit>

namespace qm {

class THeaderField : public QLineEdit {
    Q_OBJECT
public:
    explicit THeaderField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool SelectAtClick_ = false;
};

} // namespace qm
