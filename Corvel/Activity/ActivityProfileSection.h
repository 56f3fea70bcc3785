#pragma once
// The profile section: its header follows the metric ("Profil altimétrique" or
// "Profil de vitesse") and holds the pickers (not for climbing); below it the
// activity's elevation and speed profile, 280 points high. The profile's hover
// sets the screen's highlighted point, which the maps mark.

#include <QPointer>
#include <QWidget>

#include "Corvel/Charts/ElevationProfileTab.h"

namespace corvel {

class ActivityDetailModel;
class ActivityProfilePickers;
class ActivitySectionHeader;
class RoundedPanel;

/// The profile tab of the model's activity, wired to its metric, mode and highlight.
ElevationProfileTab* makeActivityProfileTab(ActivityDetailModel& model, QWidget* parent);

class ActivityProfileSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityProfileSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    ElevationProfileTab* tab() const { return tab_; }
    ActivitySectionHeader* header() const noexcept { return header_; }
    ActivityProfilePickers* pickers() const noexcept { return pickers_; }

private:
    void refresh();
    void rebuildTab();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    ActivityProfilePickers* pickers_;
    RoundedPanel* panel_;
    QPointer<ElevationProfileTab> tab_;
};

} // namespace corvel
