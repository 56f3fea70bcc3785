#pragma once
// "Informations": the grid of figure tiles of the activity shown, as many
// columns of at least 150 points as the width holds, 12 points apart, below
// the notice of a track beyond its type.

#include <QWidget>

#include <vector>

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;
class CardGridLayout;
class MetricCard;
class ActivityTypeNotice;

class ActivityInfoSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityInfoSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    const std::vector<MetricCard*>& tiles() const noexcept { return tiles_; }
    ActivitySectionHeader* header() const noexcept { return header_; }

private:
    void rebuild();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    ActivityTypeNotice* notice_;
    QWidget* grid_;
    CardGridLayout* gridLayout_;
    std::vector<MetricCard*> tiles_;
};

} // namespace corvel
