#pragma once
// Figure cards in adaptive columns of at least `cellWidth`, `gap` apart, in
// equal columns that share the whole width. Its height follows its width, so
// the column around it gives it its full height in the same pass as it
// resizes it (columns chosen after the resize left the cards squeezed until a
// later pass).

#include <QLayout>

#include <vector>

namespace corvel {

class CardGridLayout final : public QLayout {
public:
    enum class Columns {
        asTheWidthHolds, ///< as many as fit, even with fewer cards than columns
        atMostCards,     ///< never more than cards, so that a few cards share the width
    };

    CardGridLayout(QWidget* parent, int cellWidth, int gap, Columns columns);
    ~CardGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override { return {cellWidth_, heightForWidth(currentWidth())}; }
    QSize sizeHint() const override { return {cellWidth_, heightForWidth(currentWidth())}; }
    void setGeometry(const QRect& rect) override;

private:
    int currentWidth() const { return geometry().width() > 0 ? geometry().width() : cellWidth_; }
    /// The height the cards take in `rect`'s width; placed there when `place`.
    int arrange(const QRect& rect, bool place) const;

    int cellWidth_;
    int gap_;
    Columns columns_;
    std::vector<QLayoutItem*> items_;
};

} // namespace corvel
