#pragma once
// The two segmented pickers of the profile ("Altitude" / "Vitesse",
// "Distance" / "Temps"), bound to the screen model's metric and mode; the
// profile section and the fullscreen profile each have one.

#include <QWidget>

class QButtonGroup;

namespace corvel {

class ActivityDetailModel;

class ActivityProfilePickers final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityProfilePickers(ActivityDetailModel& model, QWidget* parent = nullptr);
    QButtonGroup* metrics() const noexcept { return metrics_; }
    QButtonGroup* modes() const noexcept { return modes_; }

private:
    void refresh();

    ActivityDetailModel& model_;
    QButtonGroup* metrics_;
    QButtonGroup* modes_;
};

} // namespace corvel
