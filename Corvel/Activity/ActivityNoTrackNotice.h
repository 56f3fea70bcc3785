#pragma once
// "Pas de tracé GPS": the notice an activity recorded without positions shows
// in place of its map, profile and segments.

#include "Corvel/Activity/ActivitySectionHeader.h"

namespace corvel {

class ActivityNoTrackNotice final : public RoundedPanel {
public:
    explicit ActivityNoTrackNotice(QWidget* parent = nullptr);
};

} // namespace corvel
