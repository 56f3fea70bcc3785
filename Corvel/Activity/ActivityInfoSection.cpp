#include "Corvel/Activity/ActivityInfoSection.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Charts/MetricCard.h"

namespace corvel {

namespace {
constexpr int minimumColumn = 150;
constexpr int spacing = 12;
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
    grid_ = new QWidget(this);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(spacing);
    gridLayout_->setVerticalSpacing(spacing);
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
    for (MetricCard* tile : tiles_)
        tile->deleteLater();
    tiles_.clear();
    columns_ = 0;
    for (const InfoTile& t : ActivityDetailRules::statsTiles(model_.activity(), model_.derived())) {
        auto* card = new MetricCard(t.symbol, t.value, t.label, t.tint, grid_);
        card->setObjectName(QStringLiteral("tile"));
        tiles_.push_back(card);
    }
    layoutTiles();
}

void ActivityInfoSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void ActivityInfoSection::layoutTiles()
{
    const int available = std::max(width(), minimumColumn);
    const int columns = std::max(1, (available + spacing) / (minimumColumn + spacing));
    if (columns == columns_ && gridLayout_->count() == static_cast<int>(tiles_.size()))
        return;
    columns_ = columns;
    while (gridLayout_->count() > 0)
        delete gridLayout_->takeAt(0);
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        gridLayout_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    for (int c = 0; c < columns; ++c)
        gridLayout_->setColumnStretch(c, 1);
}

} // namespace corvel
