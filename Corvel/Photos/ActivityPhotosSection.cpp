/*
 * Builds the section's widgets once, header and body alike, then only updates them. User actions
 * go to the media state first: the header's toggle, the map switch and the picked items each end
 * in a call on media_. Changes come back as its signals, which lead to a single refresh() that
 * recomputes the display from the current state. As no copy of that state is kept here, the
 * signals may arrive in any order or number.
 */
#include "Corvel/Photos/ActivityPhotosSection.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Photos/MediaPickerDialog.h"
#include "Corvel/Photos/PhotoThumbnailGrid.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivityPhotosSection::ActivityPhotosSection(ActivityMediaState& media, QWidget* parent)
    : QWidget(parent), media_(media)
{
    setObjectName(QStringLiteral("photosSection"));
    // The default picker; pick() goes through this member alone, so setPicker() can replace it at
    // any time.
    picker_ = [this](QWidget& over) { return MediaPickerDialog::pick(media_, over); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    header_ = new ActivitySectionHeader(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Photos & vidéos"),
                                        std::nullopt, this);
    // The header is not redrawn here: refresh() sets its expanded look from the media state.
    connect(header_, &ActivitySectionHeader::toggleRequested, this, [this] { media_.setExpanded(!media_.expanded()); });
    count_ = new QLabel(header_);
    count_->setObjectName(QStringLiteral("photosCount"));
    Style::setTextColor(*count_, Style::secondaryColor(palette()));
    header_->addAfterTitle(count_);
    add_ = new QPushButton(Icons::named("plus"), QStringLiteral("Ajouter"), header_);
    add_->setObjectName(QStringLiteral("photosAddButton"));
    add_->setToolTip(QStringLiteral("Importer des photos ou vidéos de la photothèque et les placer sur le parcours"));
    add_->setAccessibleName(QStringLiteral("Ajouter"));
    connect(add_, &QPushButton::clicked, this, &ActivityPhotosSection::pick);
    header_->addTrailing(add_);
    onMap_ = new QCheckBox(QStringLiteral("Sur la carte"), header_);
    onMap_->setObjectName(QStringLiteral("photosOnMapSwitch"));
    onMap_->setFont(Style::captionFont());
    // toggled fires for changes made in code as well as for clicks, which is why refresh() blocks
    // it.
    connect(onMap_, &QCheckBox::toggled, this, [this](bool on) { media_.setPhotosOnMapEnabled(on); });
    header_->addTrailing(onMap_);
    column->addWidget(header_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("photosProgress"));
    // An empty range makes Qt show a busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(120, 6);
    column->addWidget(progress_, 0, Qt::AlignHCenter);

    denied_ = new QWidget(this);
    denied_->setObjectName(QStringLiteral("photosDenied"));
    auto* deniedRow = new FlowRowLayout(FlowRowLayout::Alignment::left, denied_);
    deniedRow->setContentsMargins(0, 0, 0, 0);
    deniedRow->setSpacing(8);
    auto* deniedText = new QLabel(QStringLiteral("Accès à la photothèque refusé."), denied_);
    Style::setTextColor(*deniedText, Style::secondaryColor(palette()));
    deniedRow->addWidget(deniedText);
    auto* settings = new QPushButton(QStringLiteral("Ouvrir les réglages…"), denied_);
    settings->setObjectName(QStringLiteral("photosOpenSettings"));
    // The library's folders are chosen in the general pane of the settings.
    connect(settings, &QPushButton::clicked, this, [this] {
        // Looked up at click time, in whatever window holds the section by then. Without an action
        // of that name the button does nothing.
        if (auto* preferences = window()->findChild<QAction*>(QStringLiteral("preferences")))
            preferences->trigger();
    });
    deniedRow->addWidget(settings);
    column->addWidget(denied_);

    unavailable_ = new QLabel(this);
    unavailable_->setObjectName(QStringLiteral("photosUnavailable"));
    unavailable_->setWordWrap(true);
    unavailable_->setFont(Style::captionFont());
    Style::setTextColor(*unavailable_, Style::secondaryColor(palette()));
    column->addWidget(unavailable_);

    empty_ = new QLabel(QStringLiteral("Aucune photo trouvée à proximité du parcours pendant cette activité."), this);
    empty_->setObjectName(QStringLiteral("photosEmpty"));
    empty_->setWordWrap(true);
    Style::setTextColor(*empty_, Style::secondaryColor(palette()));
    column->addWidget(empty_);

    grid_ = new PhotoThumbnailGrid(media_, this);
    column->addWidget(grid_);

    // One slot serves all four signals, as some rows depend on several values: the empty text
    // needs the count, the loading flag and the access status.
    connect(&media_, &ActivityMediaState::assetsChanged, this, &ActivityPhotosSection::refresh);
    connect(&media_, &ActivityMediaState::loadingChanged, this, &ActivityPhotosSection::refresh);
    connect(&media_, &ActivityMediaState::settingsChanged, this, &ActivityPhotosSection::refresh);
    connect(&media_, &ActivityMediaState::availabilityChanged, this, &ActivityPhotosSection::refresh);
    // No signal has come yet, so the current state is applied once by hand.
    refresh();
}

// Collapsed, the section hides its body rows as well as the add button and the map switch; the
// count stays visible as long as there are items.
void ActivityPhotosSection::refresh()
{
    const bool expanded = media_.expanded();
    header_->setExpanded(expanded);
    const auto n = media_.photoAssets().size();
    // Twelve items read "(12)"; at zero the label is emptied and hidden.
    count_->setText(n == 0 ? QString() : QStringLiteral("(%1)").arg(n));
    count_->setVisible(n > 0);
    const PhotoAuthorizationStatus status = media_.status();
    // Limited access counts as granted, so the add button is offered for it too.
    const bool authorised =
        status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited;
    add_->setVisible(expanded && authorised);
    {
        // Without the blocker, setChecked() would emit toggled on a change and write the value
        // just read back into the media state.
        const QSignalBlocker quiet(onMap_);
        onMap_->setChecked(media_.photosOnMapEnabled());
    }
    onMap_->setVisible(n > 0 && expanded);
    const bool loading = media_.isLoading();
    // A refusal is held back while loading, so the progress bar and the refusal row never show
    // together.
    const bool denied = !loading && (status == PhotoAuthorizationStatus::denied ||
                                     status == PhotoAuthorizationStatus::restricted);
    progress_->setVisible(expanded && loading);
    denied_->setVisible(expanded && denied);
    const QString away = media_.unavailableText();
    unavailable_->setText(away);
    // Looks neither at loading nor at n, so it can stand above the grid, the empty text or the
    // progress bar. Only a refusal hides a text that is there.
    unavailable_->setVisible(expanded && !denied && !away.isEmpty());
    // This condition and the grid's differ only in n: with access granted and loading over, 0
    // shows the text and 5 shows the grid, never both.
    empty_->setVisible(expanded && !loading && !denied && n == 0);
    grid_->setVisible(expanded && !loading && !denied && n > 0);
}

void ActivityPhotosSection::pick()
{
    std::vector<std::string> chosen = picker_(*this);
    // Nothing is imported for an empty choice. The grid is not touched here: the display changes
    // when the media state signals.
    if (!chosen.empty())
        media_.importPickedItems(std::move(chosen));
}

} // namespace corvel
