/*
 * Turns a symbol name into an icon in three steps: a table read from the resource files gives the
 * SVG's path, the SVG's bytes are read into memory, and an icon engine keeps them to render at
 * each paint. The colour is chosen at paint time, not at load time, so an icon made without a
 * colour takes the palette in force when it is drawn. A failed lookup travels as an empty path and
 * ends as a null icon.
 */
#include "Corvel/Style/Icons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace corvel::Icons {

namespace {

const QHash<QString, QString>& symbolTable()
{
    // Built on the first lookup and kept for the rest of the run, so the resources must be
    // registered before then: an empty table would be kept just the same.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        const QDir folder(QStringLiteral(":/icons"));
        // Sorted by name so that duplicates resolve the same way each time: insert() replaces, so
        // the last file naming a symbol wins.
        for (const QString& name : folder.entryList({QStringLiteral("*.symbols")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // "map outline/map.svg" becomes "map" → ":/icons/outline/map.svg"; a line with any
                // other number of parts is skipped.
                if (parts.size() == 2)
                    result.insert(parts[0], QStringLiteral(":/icons/") + parts[1]);
            }
        }
        return result;
    }();
    return table;
}

/// Renders the SVG with its "currentColor" replaced by the colour of the state
/// it is drawn in, so that icons follow the palette like text does.
class TintedSvgEngine final : public QIconEngine {
public:
    TintedSvgEngine(QByteArray svg, std::optional<QColor> color) : svg_(std::move(svg)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color;
        // A fixed colour has no disabled variant, so it is faded relative to its own alpha: 0.5
        // becomes 0.2. Without one, the palette supplies the disabled colour.
        if (color_) {
            color = *color_;
            if (mode == QIcon::Disabled)
                color.setAlphaF(0.4f * color.alphaF());
        } else {
            const QPalette palette = QApplication::palette();
            color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal,
                                  mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
        }
        QByteArray coloured = svg_;
        // HexRgb leaves the alpha out, so it is applied through the painter's opacity below.
        coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(coloured);
        painter->save();
        // Multiplied, not set, so that a painter already at half opacity stays fainter; save() and
        // restore() keep this from the caller's later drawing.
        painter->setOpacity(painter->opacity() * color.alphaF());
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new TintedSvgEngine(svg_, color_); }
    QString key() const override { return QStringLiteral("corvel-tinted-svg"); }

private:
    QByteArray svg_;
    std::optional<QColor> color_;
};

} // namespace

QString resourcePath(std::string_view symbolName)
{
    return symbolTable().value(QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size())));
}

QIcon named(std::string_view symbolName, std::optional<QColor> color)
{
    const QString path = resourcePath(symbolName);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The QIcon takes ownership of the engine, which holds the bytes and no longer needs the file.
    return QIcon(new TintedSvgEngine(file.readAll(), color));
}

} // namespace corvel::Icons
