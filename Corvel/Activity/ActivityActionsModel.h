#pragma once
// The activity screen's actions: its buttons and their busy flags, what the
// window model's counters start for the activity shown, the exports, the
// calendar event, the share sheet, the repair and elevation commands, and the
// flags of the sheets they open. Commands report through the model's own
// fields (busy flags, `exportError`, `elevationAlert`).
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

class ActivityDetailModel;

class ActivityActionsModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityActionsModel(ActivityDetailModel& screen);

    std::vector<ActionButtonState> actionButtons() const;
    /// What a click on an action button starts.
    void trigger(ActivityAction action);
    QCoro::Task<> renameFromRoute();
    QCoro::Task<> reprocessSource();
    QCoro::Task<> generateElevation();
    QCoro::Task<> exportGPX();
    /// The PDF report, built off the main thread, then saved where the user says.
    QCoro::Task<> exportPDF();
    QCoro::Task<> toggleCalendar();
    QCoro::Task<> share();
    QCoro::Task<> reverseTrack();
    QCoro::Task<> duplicateActivity();
    /// The layer a PDF report is drawn on: the resolved map layer.
    MapLayer pdfLayer() const;
    QString pdfFileName() const;

    bool calendarSaved() const noexcept { return calendarSaved_; }
    bool isCalendarBusy() const noexcept { return isCalendarBusy_; }
    bool isReprocessing() const noexcept { return isReprocessing_; }
    const QString& exportError() const noexcept { return exportError_; }
    void clearExportError();
    const QString& elevationAlert() const noexcept { return elevationAlert_; }
    void clearElevationAlert();
    const std::optional<std::filesystem::path>& shareURL() const noexcept { return shareURL_; }
    bool isShareSheetPresented() const noexcept { return isShareSheetPresented_; }
    void setShareSheetPresented(bool value);
    /// Raised by the counters; the sheets arrive with later work.
    bool showWebExportOptions() const noexcept { return showWebExportOptions_; }
    bool showVideoOptions() const noexcept { return showVideoOptions_; }
    bool showSplitSheet() const noexcept { return showSplitSheet_; }
    bool showSimplifySheet() const noexcept { return showSimplifySheet_; }
    bool showCleanSheet() const noexcept { return showCleanSheet_; }
    void closeSheets();
    /// The web export's busy flag and its failures, shown in the "Export" alert.
    void setExportingWeb(bool value) { setBusy(isExportingWeb_, value); }
    bool isExportingWeb() const noexcept { return isExportingWeb_; }
    void showExportError(QString text) { setExportError(std::move(text)); }
    bool isExportingVideo() const noexcept { return isExportingVideo_; }
    /// The film controller's busy flag, which the film button follows.
    void setExportingVideo(bool value) { setBusy(isExportingVideo_, value); }
    double videoProgress() const noexcept { return videoProgress_; }

    /// What an export saved ("Film enregistré", "PDF enregistré", "Page web
    /// enregistrée") and where, told in an alert whose "Afficher" shows it in
    /// the file manager.
    struct Saved {
        QString text;
        std::filesystem::path file;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    const std::optional<Saved>& savedNotice() const noexcept { return saved_; }
    void showSaved(QString text, std::filesystem::path file);
    void clearSavedNotice();
    /// "Afficher": the saved file selected in the file manager.
    void revealSaved(const std::filesystem::path& file) const;
    /// The file manager's showing (tests replace it).
    void setReveal(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }

signals:
    /// A busy flag, `calendarSaved`, the list's renaming set, or what the buttons depend on.
    void actionsChanged();
    void exportErrorChanged();
    void elevationAlertChanged();
    void savedNoticeChanged();
    void shareRequested();
    void sheetsChanged();

private:
    friend class ActivityDetailModel;
    /// Whether the activity shown has an event; asked again for each activity.
    QCoro::Task<> loadCalendarState();
    /// Another activity is shown: its event reads false until the calendar answers.
    void forgetCalendarState();
    void watchCounters();
    void setExportError(QString text);
    void setElevationAlert(QString text);
    void setBusy(bool& flag, bool value);

    ActivityDetailModel& screen_;
    bool calendarSaved_ = false;
    bool isCalendarBusy_ = false;
    /// Bumped when a calendar toggle starts and ends: a state read that
    /// overlapped one is older than the toggle's own result and is dropped.
    std::uint64_t calendarToggles_ = 0;
    bool isReprocessing_ = false;
    bool isExportingPDF_ = false;
    bool isExportingWeb_ = false;
    bool isExportingVideo_ = false;
    double videoProgress_ = 0;
    QString exportError_, elevationAlert_;
    std::optional<Saved> saved_;
    std::function<void(const std::filesystem::path&)> reveal_;
    std::optional<std::filesystem::path> shareURL_;
    bool isShareSheetPresented_ = false;
    bool showWebExportOptions_ = false, showVideoOptions_ = false;
    bool showSplitSheet_ = false, showSimplifySheet_ = false, showCleanSheet_ = false;
};

} // namespace corvel
