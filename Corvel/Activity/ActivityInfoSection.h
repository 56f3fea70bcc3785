#pragma once
// "Informations": the grid of figure tiles of the activity shown, as many
// columns of at least 150 points as the width holds, 12 points apart.

#include <QWidget>

#include <vector>

class QGridLayout;

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;
class MetricCard;

class ActivityInfoSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityInfoSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    const std::vector<MetricCard*>& tiles() const noexcept { return tiles_; }
    ActivitySectionHeader* header() const noexcept { return header_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutTiles();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<MetricCard*> tiles_;
    int columns_ = 0;
};

} // namespace corvel
