/*
 * Fills a collapsible grid with one card for each figure computed from the activity and its
 * derived values. The header's click writes the expanded state to the model, and the model's
 * signals call rebuild, which replaces all the cards.
 */
#include "Corvel/Activity/ActivityInfoSection.h"

#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Activity/ActivityTypeNotice.h"
#include "Corvel/Charts/CardGridLayout.h"
#include "Corvel/Charts/MetricCard.h"

namespace corvel {

namespace {
// Three columns need 3 × 150 plus 2 × 12, so 474; a width of 480 holds three and not four, which
// need 636.
constexpr int minimumColumn = 150;
constexpr int infoSpacing = 12;
} // namespace

ActivityInfoSection::ActivityInfoSection(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("infoSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    header_ = new ActivitySectionHeader(QStringLiteral("info.circle"), QStringLiteral("Informations"), std::nullopt, this);
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::info, !model_.isExpanded(DetailSection::info)); });
    column->addWidget(header_);
    // The notice sits outside the grid, so collapsing the section does not hide it from here.
    notice_ = new ActivityTypeNotice(model_, this);
    column->addWidget(notice_);
    grid_ = new QWidget(this);
    gridLayout_ = new CardGridLayout(grid_, minimumColumn, infoSpacing, CardGridLayout::Columns::asTheWidthHolds);
    column->addWidget(grid_);
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityInfoSection::rebuild);
    connect(&model_, &ActivityDetailModel::derivedChanged, this, &ActivityInfoSection::rebuild);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityInfoSection::rebuild);
    rebuild();
}

void ActivityInfoSection::rebuild()
{
    const bool expanded = model_.isExpanded(DetailSection::info);
    header_->setExpanded(expanded);
    grid_->setVisible(expanded);
    // The cards are deleted before the list is cleared, so pointers taken earlier from tiles() do
    // not survive a rebuild.
    for (MetricCard* tile : tiles_)
        delete tile;
    tiles_.clear();
    // Cards are made even when collapsed; the hidden grid keeps them out of sight despite their
    // show().
    for (const InfoTile& t : ActivityDetailRules::statsTiles(model_.activity(), model_.derived())) {
        auto* card = new MetricCard(t.symbol, t.value, t.label, t.tint, grid_, t.detail);
        card->setObjectName(QStringLiteral("tile"));
        tiles_.push_back(card);
        gridLayout_->addWidget(card);
        // Cards made after the section is on screen are shown at once, not on the layout's next pass.
        card->show();
    }
}

} // namespace corvel
