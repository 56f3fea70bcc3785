#pragma once
// The main window's merge command: on every change of the window model's
// merge counter (the menu command bumps it only for two or more selected
// activities), the selected activities in the list's order become the merge
// candidates and the merge sheet opens over the window with them. The sheet
// is window-modal and closes itself; its flag follows it.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

class AppServices;
class MergeTracksSheet;
class WindowModel;

class MergeCommand final : public QObject {
    Q_OBJECT

public:
    /// `tiles` gives the tile source of the sheet's map when it opens (none: the configured servers).
    MergeCommand(QWidget& window, WindowModel& model, AppServices& services,
                 std::function<std::optional<TrackMapView::TileSource>()> tiles, QObject* parent = nullptr);

    const std::vector<ActivitySummary>& mergeCandidates() const noexcept { return mergeCandidates_; }
    bool showMergeSheet() const noexcept { return showMergeSheet_; }
    MergeTracksSheet* sheet() const;

signals:
    void showMergeSheetChanged();

private:
    void requested();
    void setShowMergeSheet(bool value);

    QWidget& window_;
    WindowModel& model_;
    AppServices& services_;
    std::function<std::optional<TrackMapView::TileSource>()> tiles_;
    std::vector<ActivitySummary> mergeCandidates_;
    bool showMergeSheet_ = false;
    QPointer<MergeTracksSheet> sheet_;
};

} // namespace corvel
