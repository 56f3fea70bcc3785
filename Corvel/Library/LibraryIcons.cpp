#include "Corvel/Library/LibraryIcons.h"

#include <QIconEngine>
#include <QPainter>

#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {

/// Draws one icon in every state but the selected one, which another draws.
class SelectedSwapEngine final : public QIconEngine {
public:
    SelectedSwapEngine(QIcon normal, QIcon selected) : normal_(std::move(normal)), selected_(std::move(selected)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        pick(mode).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pick(mode).pixmap(size, mode, state);
    }

    QIconEngine* clone() const override { return new SelectedSwapEngine(normal_, selected_); }
    QString key() const override { return QStringLiteral("corvel-selected-swap"); }
    bool isNull() override { return normal_.isNull(); }

private:
    const QIcon& pick(QIcon::Mode mode) const { return mode == QIcon::Selected ? selected_ : normal_; }

    QIcon normal_;
    QIcon selected_;
};

} // namespace

QIcon libraryIcon(std::string_view symbolName) { return Icons::named(symbolName); }

QIcon sidebarIcon(std::string_view symbolName, const QColor& color)
{
    QIcon normal = Icons::named(symbolName, color);
    if (normal.isNull())
        return normal;
    // Without a colour of its own the icon takes the palette's highlighted
    // text colour in the selected state.
    return QIcon(new SelectedSwapEngine(std::move(normal), Icons::named(symbolName)));
}

} // namespace corvel
