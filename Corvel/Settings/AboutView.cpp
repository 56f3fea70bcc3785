/*
 * Builds a static pane once, in its constructor: a tinted map symbol, the application's name, its
 * version and a one-line description, stacked and centred. Nothing is updated afterwards.
 */
#include "Corvel/Settings/AboutView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Corvel/Settings/PaneText.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

AboutView::AboutView(const QString& version, QWidget* parent) : QWidget(parent)
{
    // The equal stretches added first and last hold the labels in the middle of the pane's height.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("aboutSymbol"));
    // 36 points in the tint colour.
    const int side = static_cast<int>(36.0 * logicalDpiY() / 72.0);
    // The side is in pixels: at 96 dpi, 36 * 96 / 72 gives 48.
    symbol->setPixmap(Icons::named("map", Style::tintColor(palette())).pixmap(side, side));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto* name = new QLabel(QStringLiteral("Corvel"));
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() + 8);
    title.setBold(true);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    // Trimming serves the blank test alone; a version that isn't blank is shown as given.
    auto* versionLabel = PaneText::caption(version.trimmed().isEmpty() ? QStringLiteral("—") : version,
                                           PaneText::Tone::secondary);
    versionLabel->setObjectName(QStringLiteral("aboutVersion"));
    // Replaces the caption's font with the pane's own, so it has to follow the `caption` call.
    versionLabel->setFont(font());
    versionLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(versionLabel);

    auto* line = new QLabel(QStringLiteral("Application Linux native pour gérer vos fichiers GPS."));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(line);
    layout->addStretch(1);
}

} // namespace corvel
