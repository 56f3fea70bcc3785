/*
 * Lays out a static rounded panel in its constructor, with an icon on the left and a bold title
 * over a wrapped explanation on the right; it reads no model and keeps no state of its own.
 */
#include "Corvel/Activity/ActivityNoTrackNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivityNoTrackNotice::ActivityNoTrackNotice(QWidget* parent) : RoundedPanel(12, parent)
{
    setObjectName(QStringLiteral("noTrackNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    // The pixmap is fixed here, with its colour from the palette and its density from the device
    // pixel ratio at construction.
    icon->setPixmap(Icons::named("mappin.slash", Style::secondaryColor(palette())).pixmap(QSize(22, 22), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Pas de tracé GPS"), this);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    texts->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Cette séance a été enregistrée sans position (activité sur place). Les "
                                           "mesures disponibles sont affichées ci-dessus."),
                            this);
    text->setWordWrap(true);
    text->setFont(Style::captionFont());
    Style::setTextColor(*text, Style::secondaryColor(palette()));
    texts->addWidget(text);
    // Stretch 1 against the icon's 0 gives the texts all the spare width.
    row->addLayout(texts, 1);
}

} // namespace corvel
