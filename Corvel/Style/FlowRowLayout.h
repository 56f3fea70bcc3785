#pragma once
// A row of widgets that wraps: the items stand on one line while the width
// holds them, and those that do not fit go to lines of their own below, so
// the row is never wider than its widest item (a section header or a legend
// in a narrow column or a side panel). Its height follows its width.

#include <QLayout>

#include <vector>

namespace corvel {

class FlowRowLayout final : public QLayout {
public:
    enum class Alignment {
        left,               ///< every line from the left edge (legends, figures)
        firstLeftRestRight, ///< the first item at the left, the others at the right edge (a header's title and its controls)
    };

    explicit FlowRowLayout(Alignment alignment, QWidget* parent = nullptr);
    ~FlowRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    /// Everything on one line.
    QSize sizeHint() const override;
    /// The widest item.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the items out in `rect` when `apply`, else only measures; the height used.
    int arrange(const QRect& rect, bool apply) const;

    Alignment alignment_;
    std::vector<QLayoutItem*> items_;
};

} // namespace corvel
