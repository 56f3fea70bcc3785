#pragma once
// A text field that, while it has no focus, shows a text wider than itself
// cut at its end with "…", as a label would: a title is read from its start
// and is seen to go on. With the focus it is the plain field, every character
// there to edit. Main thread.

#include <QLineEdit>

namespace corvel {

class ElidedLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    /// What the field shows now: its text, or its text cut with "…" when it
    /// has no focus and the text is wider than its room.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Left for another control, it goes back to its start (not for a menu
    /// or another window, after which the edit goes on where it was).
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect textRoom() const;
};

} // namespace corvel
