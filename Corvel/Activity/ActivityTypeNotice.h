#pragma once
// The notice of a track beyond its type (a car ride filed as a hike): its
// figures are counted without the type's top speed, and a button gives it
// the type its speeds fit. Hidden for any other track.

#include "Corvel/Activity/ActivitySectionHeader.h"

class QLabel;
class QPushButton;

namespace corvel {

class ActivityDetailModel;

class ActivityTypeNotice final : public RoundedPanel {
    Q_OBJECT

public:
    explicit ActivityTypeNotice(ActivityDetailModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    ActivityDetailModel& model_;
    QLabel* text_;
    QPushButton* change_;
};

} // namespace corvel
