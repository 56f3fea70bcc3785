#pragma once
// A label of one plain text broken to its width: at spaces, and inside a
// word wider than a line (a long file name) wherever it must, so that it
// never widens its column nor runs out of sight. Main thread.

#include <QLabel>
#include <QStringList>

namespace corvel {

class WrappingLabel final : public QLabel {
public:
    using QLabel::QLabel;

    /// Shows `text` broken into as many lines as its width needs.
    void setWholeText(const QString& text);
    const QString& wholeText() const noexcept { return whole_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The lines of the text in `width` pixels of its font.
    QStringList lines(int width) const;
    void fit();

    QString whole_;
};

} // namespace corvel
