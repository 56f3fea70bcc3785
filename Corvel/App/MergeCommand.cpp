/*
 * Opens the merge sheet when the window model's merge token changes, over the activities selected
 * at that moment. A flag with its own change signal is raised as the sheet opens and lowered when
 * it finishes.
 */
#include "Corvel/App/MergeCommand.h"

#include "Corvel/TrackOperations/TrackOperationSheets.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

MergeCommand::MergeCommand(QWidget& window, WindowModel& model, AppServices& services,
                           std::function<std::optional<TrackMapView::TileSource>()> tiles, QObject* parent)
    : QObject(parent), window_(window), model_(model), services_(services), tiles_(std::move(tiles))
{
    setObjectName(QStringLiteral("mergeCommand"));
    connect(&model_, &WindowModel::mergeTokenChanged, this, &MergeCommand::requested);
}

MergeTracksSheet* MergeCommand::sheet() const { return sheet_; }

void MergeCommand::requested()
{
    // The counter already checked the selection; a sheet still open keeps its own candidates.
    if (sheet_)
        return;
    mergeCandidates_ = model_.selectedActivities();
    // The tile source is asked for at each opening, not kept from construction; without a function
    // the sheet gets none.
    auto* sheet = new MergeTracksSheet(services_, mergeCandidates_, tiles_ ? tiles_() : std::nullopt, &window_);
    sheet_ = sheet;
    // QDialog emits finished for acceptance and rejection alike, so either outcome lowers the
    // flag.
    connect(sheet, &QDialog::finished, this, [this] { setShowMergeSheet(false); });
    setShowMergeSheet(true);
    sheet->show();
}

void MergeCommand::setShowMergeSheet(bool value)
{
    setIfChanged(showMergeSheet_, value, this, &MergeCommand::showMergeSheetChanged);
}

} // namespace corvel
