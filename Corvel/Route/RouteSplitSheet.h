#pragma once
// The sheet that splits a route in two at a chosen point (the middle at first):
// a slider over the route's points with the distance of the cut, "Scinder" and
// "Annuler". It closes itself once the split succeeded.

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

namespace corvel {

class RouteDetailModel;

class RouteSplitSheet final : public QDialog {
    Q_OBJECT
public:
    RouteSplitSheet(RouteDetailModel& model, QWidget* parent = nullptr);
    QSlider* slider() const noexcept { return slider_; }
    QPushButton* splitButton() const noexcept { return split_; }

private:
    void refresh();

    RouteDetailModel& model_;
    QSlider* slider_;
    QLabel* where_;
    QPushButton* split_;
};

} // namespace corvel
