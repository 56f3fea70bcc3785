/*
 * Builds an activity's screen as a column of sections over one shared model and keeps it in step
 * through the model's signals. Track, sensor and fullscreen changes decide which sections show;
 * list changes and item edits put a new summary into the model. Alerts appear one at a time: a
 * closing box clears its own text and queues another look at what still waits. The sections are
 * made before the signals are connected, because the refresh methods use their pointers unchecked.
 */
#include "Corvel/Activity/Screen/ActivityDetailView.h"

#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityCoverView.h"
#include "Corvel/Activity/ActivityFullscreenMap.h"
#include "Corvel/Activity/ActivityHeartRateSection.h"
#include "Corvel/Activity/ActivityInfoSection.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Photos/ActivityMediaSheets.h"
#include "Corvel/Photos/ActivityPhotosSection.h"
#include "Corvel/Photos/MediaPositionEditor.h"
#include "Corvel/Activity/ActivityMapSection.h"
#include "Corvel/Activity/ActivityNoTrackNotice.h"
#include "Corvel/Activity/ActivityNotesSection.h"
#include "Corvel/Activity/ActivityProfileSection.h"
#include "Corvel/Activity/ActivitySegmentsSection.h"
#include "Corvel/Activity/ActivityPoiSection.h"
#include "Corvel/Activity/ActivityTitleHeader.h"
#include "Corvel/TrackOperations/TrackOperationSheets.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Film/ActivityFilmPublishedRow.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Activity/ActivityWebPublishedSection.h"
#include "Corvel/Shell/UndoKeys.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/ShareDialog.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"

namespace corvel {

ActivityDetailView::ActivityDetailView(ActivityDetailModel::Environment environment, ActivitySummary activity,
                                       std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<ActivityDetailModel>(environment, std::move(activity))),
      tiles_(std::move(tiles))
{
    setObjectName(QStringLiteral("activityDetailView"));
    // The field edits' steps: the keys here, the window's Edit menu while this screen shows.
    QUndoStack& steps = model_->undoStack();
    // Both lambdas refer to the model's own stack, so they may run only while model_ lives.
    addUndoKeys(*this, [&steps] { steps.undo(); }, [&steps] { steps.redo(); });
    if (environment.window)
        activateWhileShown(*this, environment.window->undoGroup(), steps);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("activityScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame, not a control: the Tab key goes from the list to the screen's
    // first control, whose focus shows, not to a stop that shows nothing (a
    // control given the focus is scrolled into view all the same).
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The film's controller first: its published film's row stands in the column.
    FilmController& film = attachActivityFilm(*this, *model_);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);
    ActivityDetailModel& m = *model_;
    // The actions lead the content, at its trailing edge.
    actions_ = new ActivityActionsBar(m, content);
    column->addWidget(actions_);
    cover_ = new ActivityCoverView(m, content);
    column->addWidget(cover_);
    title_ = new ActivityTitleHeader(m, content);
    column->addWidget(title_);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,70);"));
    column->addWidget(divider);
    info_ = new ActivityInfoSection(m, content);
    column->addWidget(info_);
    column->addWidget(new ActivityFilmPublishedRow(film, m, content));
    map_ = new ActivityMapSection(m, tiles_, content);
    column->addWidget(map_);
    profile_ = new ActivityProfileSection(m, content);
    column->addWidget(profile_);
    segments_ = new ActivitySegmentsSection(m, content);
    column->addWidget(segments_);
    noTrack_ = new ActivityNoTrackNotice(content);
    column->addWidget(noTrack_);
    heartRate_ = new ActivityHeartRateSection(m, content);
    column->addWidget(heartRate_);
    photos_ = new ActivityPhotosSection(m.mediaModel(), content);
    column->addWidget(photos_);
    pois_ = new ActivityPoiSection(m, tiles_, content);
    column->addWidget(pois_);
    notes_ = new ActivityNotesSection(m, content);
    column->addWidget(notes_);
    column->addStretch(1);
    scroll_->setWidget(content);
    // The filter compares the sender with scroll_->widget(), so it is of use only once the content
    // is set there.
    content->installEventFilter(this);
    outer->addWidget(scroll_);
    share_ = new ShareSheetPresenter(this);
    attachTrackOperationSheets(*this, m, tiles_);
    ActivityWebExport& web = attachActivityWebExport(*this, m);
    // The published page's block, below the information section's cards.
    info_->layout()->addWidget(new ActivityWebPublishedSection(web, m, info_));
    attachActivityMedia(*this, m, photos_, tiles_);

    connect(&m, &ActivityDetailModel::derivedChanged, this, &ActivityDetailView::refreshArms);
    connect(&m, &ActivityDetailModel::sensorSeriesChanged, this, &ActivityDetailView::refreshArms);
    connect(&m.mapModel(), &ActivityMapModel::fullscreenChanged, this, &ActivityDetailView::refreshFullscreen);
    connect(&m.actionsModel(), &ActivityActionsModel::exportErrorChanged, this, &ActivityDetailView::presentAlerts);
    connect(&m.actionsModel(), &ActivityActionsModel::elevationAlertChanged, this, &ActivityDetailView::presentAlerts);
    connect(&m.actionsModel(), &ActivityActionsModel::savedNoticeChanged, this, &ActivityDetailView::presentAlerts);
    // The flag and the address are read when the signal comes, not when it is connected; the
    // callback lets the presenter lower the flag in the model.
    connect(&m.actionsModel(), &ActivityActionsModel::shareRequested, this, [this] {
        share_->update(model_->actionsModel().isShareSheetPresented(), model_->actionsModel().shareURL(),
                       [this] { model_->actionsModel().setShareSheetPresented(false); });
    });
    // The list is optional; without one, new summaries come from the item edits below.
    if (m.environment().listVM)
        connect(m.environment().listVM, &WindowListModel::listChanged, this, &ActivityDetailView::followList);
    // An edit of the activity made here or anywhere else, with or without a library list.
    connect(&m.environment().services->itemEdits(), &ItemEdits::edited, this,
            [this](const Uuid& id, const SummaryPatch& patch, bool) {
                // The signal is shared, so edits of other items are passed over by id. The patch
                // is a function from a summary to the changed one and is applied to the summary
                // held now, so successive edits add up.
                if (id == model_->activity().id)
                    model_->setActivity(patch(model_->activity()));
            });
    // Sets the first visibility of the sections, since the connections above report only later
    // changes.
    refreshArms();
    refreshFullscreen();
}

// The model is a member, so it is gone before QWidget deletes the child sections; a section's
// destructor must not use its reference to the model.
ActivityDetailView::~ActivityDetailView() = default;

// Sets the scroll area's minimum width again each time the content asks for a new layout. With a
// content minimum of 600 and a scroll bar 14 wide, it becomes 614, the bar being counted even
// while it is hidden. The event is still passed on to the base class.
bool ActivityDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // Nothing scrolls sideways: the column is never narrower than what its
    // content needs, so that nothing is cut at its right edge.
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest)
        scroll_->setMinimumWidth(scroll_->widget()->minimumSizeHint().width()
                                 + scroll_->verticalScrollBar()->sizeHint().width());
    return QWidget::eventFilter(watched, event);
}

void ActivityDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes at each showing, so appear() runs again when a hidden screen returns and
    // must bear being repeated.
    model_->appear();
}

// Looks the activity up in the window's list and gives its summary to the model. Without a list,
// or with an id the list does not hold, the screen keeps the activity it has.
void ActivityDetailView::showActivity(const Uuid& id)
{
    if (WindowListModel* list = model_->environment().listVM)
        for (const ActivitySummary& s : list->allActivities())
            if (s.id == id) {
                model_->setActivity(s);
                return;
            }
}

void ActivityDetailView::followList()
{
    // A new snapshot of the activity shown (renamed, retyped, reclassified).
    showActivity(model_->activity().id);
}

// Chooses between the two forms of the screen. With a track, the map and the profile show; without
// one, the notice does, joined by the heart rate section if the sensor series has heart rate.
void ActivityDetailView::refreshArms()
{
    const bool track = model_->hasTrack();
    map_->setVisible(track);
    profile_->setVisible(track);
    noTrack_->setVisible(!track);
    const auto& series = model_->sensorSeries();
    // The series is optional, so it is tested before it is read.
    heartRate_->setVisible(!track && series && series->hasHeartRate());
}

// Follows the model's fullscreen flag in both directions. A repeated call with the flag set keeps
// the overlay already there, and one with the flag clear and no overlay only refreshes the
// sections.
void ActivityDetailView::refreshFullscreen()
{
    const bool on = model_->mapModel().fullscreenMap();
    if (on) {
        // Laid over the whole screen; the section's card gives way to it.
        if (!fullscreen_)
            fullscreen_ = new ActivityFullscreenMap(*model_, tiles_, this);
        map_->setVisible(false);
        return;
    }
    if (fullscreen_) {
        ActivityFullscreenMap* leaving = fullscreen_;
        // Cleared before leave() is called, so that code run from there already finds
        // fullscreenMap() null.
        fullscreen_ = nullptr;
        leaving->leave();
    }
    // The map section comes back only if the activity has a track, so its visibility is worked out
    // again and not just set to true.
    refreshArms();
}

// Picks the next message to show: an export error first, then the elevation alert, then the saved
// notice. If an export error and an elevation alert both wait, the second stays in the model until
// the first box has closed.
void ActivityDetailView::presentAlerts()
{
    // One box at a time; alert_ is a QPointer and turns null by itself when the closed box is
    // deleted.
    if (alert_)
        return;
    const bool exportFailed = !model_->actionsModel().exportError().isEmpty();
    const QString text = exportFailed ? model_->actionsModel().exportError() : model_->actionsModel().elevationAlert();
    if (text.isEmpty()) {
        presentSaved();
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, exportFailed ? QStringLiteral("Export")
                                                                : QStringLiteral("Profil altimétrique"),
                             text, QMessageBox::Ok, this);
    alert_->setObjectName(QStringLiteral("activityAlert"));
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowModality(Qt::WindowModal);
    // However the alert goes away, its text is cleared.
    connect(alert_, &QMessageBox::finished, this, [this, exportFailed] {
        // The captured flag tells which text this box showed, whatever the model holds by now.
        // Were that text not cleared, the call queued below would show it again.
        if (exportFailed)
            model_->actionsModel().clearExportError();
        else
            model_->actionsModel().clearElevationAlert();
        // Queued because alert_ still points to the closing box here, its deletion being deferred:
        // a direct call would return at the first test and a waiting message would be lost.
        QMetaObject::invokeMethod(this, &ActivityDetailView::presentAlerts, Qt::QueuedConnection);
    });
    // open() returns at once, so what follows the user's answer belongs in the finished handler.
    alert_->open();
}

// Shows the notice of a saved file, with a button that reveals it. Without a notice nothing opens.
void ActivityDetailView::presentSaved()
{
    const auto& saved = model_->actionsModel().savedNotice();
    if (alert_ || !saved)
        return;
    alert_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Export"), saved->text, QMessageBox::Ok, this);
    alert_->setObjectName(QStringLiteral("activitySavedAlert"));
    // Only the file's name is shown, without its folder.
    alert_->setInformativeText(QString::fromStdString(saved->file.filename().string()));
    QPushButton* show = alert_->addButton(QStringLiteral("Afficher"), QMessageBox::ActionRole);
    show->setObjectName(QStringLiteral("activitySavedShow"));
    // The added button must not take the Return key, which stays with OK.
    alert_->setDefaultButton(QMessageBox::Ok);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowModality(Qt::WindowModal);
    // The alert has let its notice go by the time its button's click arrives here.
    connect(show, &QPushButton::clicked, this,
            [this, file = saved->file] { model_->actionsModel().revealSaved(file); });
    // The notice is cleared before the queued call, which would otherwise find it and open the
    // same box again.
    connect(alert_, &QMessageBox::finished, this, [this] {
        model_->actionsModel().clearSavedNotice();
        QMetaObject::invokeMethod(this, &ActivityDetailView::presentAlerts, Qt::QueuedConnection);
    });
    alert_->open();
}

} // namespace corvel
