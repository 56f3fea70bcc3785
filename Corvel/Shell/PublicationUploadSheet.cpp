/*
 * Shows an upload's progress and turns every way of dismissing the dialog into a single cancel
 * request. The owner feeds it through report and closes it when the upload ends, since the sheet
 * does not close itself. The cancelled flag and the enabled state of the button together decide
 * whether a report or a dismissal still counts.
 */
#include "Corvel/Shell/PublicationUploadSheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Style/Style.h"

namespace corvel {

PublicationUploadSheet::PublicationUploadSheet(std::size_t total, QWidget* parent) : QDialog(parent), total_(total)
{
    setObjectName(QStringLiteral("publicationUploadSheet"));
    setWindowTitle(QStringLiteral("Publication sur le web"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Publication sur le web"), this);
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);
    count_ = new QLabel(countText(0, total_), this);
    count_->setObjectName(QStringLiteral("publicationUploadCount"));
    column->addWidget(count_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("publicationUploadBar"));
    bar_->setTextVisible(false);
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of a
    // value.
    bar_->setRange(0, static_cast<int>(std::max<std::size_t>(total_, 1)));
    bar_->setValue(0);
    column->addWidget(bar_);
    auto* note = new QLabel(QStringLiteral("Le lien n'est enregistré qu'une fois tous les fichiers envoyés."), this);
    note->setWordWrap(true);
    note->setFont(Style::captionFont());
    Style::setTextColor(*note, Style::secondaryColor(palette()));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("publicationUploadCancel"));
    // Keeps Enter from pressing the button, as QDialog would otherwise do with an auto-default
    // one.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &PublicationUploadSheet::reject);
}

QString PublicationUploadSheet::countText(std::size_t sent, std::size_t total)
{
    return QStringLiteral("Envoi des fichiers : %1 / %2").arg(sent).arg(total);
}

void PublicationUploadSheet::report(const QString& line, double fraction)
{
    // Late progress lines must not overwrite the cancellation message.
    if (cancelled_)
        return;
    if (line.startsWith(QStringLiteral("Envoi "))) {
        // The client's fraction is the count of files answered over the total.
        const auto sent = static_cast<std::size_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(total_)));
        count_->setText(countText(sent, total_));
        bar_->setValue(static_cast<int>(sent));
    } else {
        // Every file is in: what is left (the cache's purge) is not stopped.
        count_->setText(line);
        bar_->setValue(bar_->maximum());
        cancel_->setEnabled(false);
    }
}

void PublicationUploadSheet::reject()
{
    // The sheet stays until the upload has really stopped; its owner closes it.
    if (cancelled_ || !cancel_->isEnabled())
        return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    count_->setText(QStringLiteral("Annulation de l'envoi…"));
    emit cancelRequested();
}

} // namespace corvel
