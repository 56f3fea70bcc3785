/*
 * Decides what the window of a single item or stage shows, and builds it. The two resolve
 * functions look the item up in the window's list model and answer with a state; refreshContent()
 * turns that state into a loading view, a not-found view or the screen made by the registry. It
 * runs once at the end of each concrete window's constructor and again on every listChanged. An
 * item window also reloads its list when the library changes or its content comes on screen, while
 * a stage window loads it once.
 */
#include "Corvel/Shell/ItemWindows.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

// Looks through the activities first and the raids after them, so an id is taken for a raid only
// when no activity has it. The title is optional and is written only on a match; the caller's
// string is otherwise left as it was.
ItemContent resolveItemContent(const WindowListModel& list, const Uuid& id, QString* title)
{
    const auto& activities = list.allActivities();
    const auto activity =
        std::find_if(activities.begin(), activities.end(), [&id](const ActivitySummary& s) { return s.id == id; });
    if (activity != activities.end()) {
        if (title)
            *title = QString::fromStdString(activity->title);
        // Courses and staged routes are stored among the activities, and either flag is enough to
        // make the item a route.
        return activity->isCourse || activity->isStagedRoute ? ItemContent::route : ItemContent::activity;
    }
    const auto& raids = list.raids();
    const auto raid = std::find_if(raids.begin(), raids.end(), [&id](const Raid& r) { return r.id == id; });
    if (raid != raids.end()) {
        if (title)
            *title = QString::fromStdString(raid->name);
        return ItemContent::raid;
    }
    // An empty activity list is read as not loaded yet, so an unknown id is reported as not found
    // only once the list holds at least one activity.
    return activities.empty() ? ItemContent::loading : ItemContent::notFound;
}

// Looks up the stage's route alone: the result says whether that route is in the list, and the
// title is the route's. Which stage is meant plays no part.
ItemContent resolveStageContent(const WindowListModel& list, const StageWindowRef& ref, QString* title)
{
    const auto& activities = list.allActivities();
    const auto route = std::find_if(activities.begin(), activities.end(),
                                    [&ref](const ActivitySummary& s) { return s.id == ref.activityId; });
    if (route != activities.end()) {
        if (title)
            *title = QString::fromStdString(route->title);
        return ItemContent::route;
    }
    return activities.empty() ? ItemContent::loading : ItemContent::notFound;
}

QWidget* makeLoadingView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("loadingView"));
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto* bar = new QProgressBar(view);
    // Equal limits of 0 turn the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    auto* label = new QLabel(QStringLiteral("Chargement…"), view);
    label->setAlignment(Qt::AlignHCenter);
    Style::setTextColor(*label, Style::secondaryColor());
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QWidget* makeContentUnavailableView(const QString& title, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("contentUnavailableView"));
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* symbol = new QLabel(view);
    // The pixmap is made for the view's pixel ratio to stay sharp: at a ratio of 2, 48 points take
    // 96 pixels.
    symbol->setPixmap(Icons::named("exclamationmark.triangle", Style::secondaryColor())
                          .pixmap(QSize(48, 48), view->devicePixelRatioF()));
    auto* label = new QLabel(title, view);
    label->setObjectName(QStringLiteral("contentUnavailableTitle"));
    label->setFont(Style::systemFont(17, QFont::Bold));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

// Makes the window gated and only connects the list; the first refreshContent() is left to the
// derived constructors. The model may have no list, in which case nothing triggers a refresh from
// here.
ItemScreenWindow::ItemScreenWindow(Uuid id, std::optional<StageWindowRef> stage, std::unique_ptr<WindowModel> model,
                                   WindowRegistry& registry, QWidget* parent)
    : GatedWindow(registry.gate(), true, parent), registry_(registry), id_(id), stage_(stage), model_(std::move(model))
{
    if (WindowListModel* list = model_->listVM())
        connect(list, &WindowListModel::listChanged, this, &ItemScreenWindow::refreshContent);
}

ItemScreenWindow::~ItemScreenWindow() = default;

void ItemScreenWindow::refreshContent()
{
    const WindowListModel* list = model_->listVM();
    QString title;
    // Without the library's list model nothing can be looked up: the item counts as found.
    const ItemContent state = !list    ? (stage_ ? ItemContent::route : ItemContent::activity)
                              : stage_ ? resolveStageContent(*list, *stage_, &title)
                                       : resolveItemContent(*list, id_, &title);
    // The state and the title are brought up to date at each call, but the content is rebuilt only
    // when the state changes. A renamed activity thus gets its new title and keeps its screen,
    // with whatever the user was doing in it.
    shown_ = state;
    setWindowTitle(title);
    if (shownState_ == state)
        return;
    // Recorded before the content is built, so that a list change raised while the screen is being
    // made finds the same state and returns instead of building a second one.
    shownState_ = state;
    const auto showScreen = [this](ItemKind kind) {
        const ScreenPlace place = stage_ ? ScreenPlace::stageWindow : ScreenPlace::itemWindow;
        const ScreenContext context{kind, place, id_, stage_, registry_.services(), registry_, *model_,
                                    model_->navigation(), *this, this};
        // Only the widget is taken: showItem serves places that move to another item, and this
        // window stays with one. A null widget empties the page, which also removes the loading
        // view.
        setContent(registry_.makeScreen(context).widget);
    };
    switch (state) {
    case ItemContent::loading: setContent(makeLoadingView(this)); break;
    case ItemContent::notFound:
        setContent(makeContentUnavailableView(
            stage_ ? QStringLiteral("Étape introuvable") : QStringLiteral("Trace introuvable"), this));
        break;
    // A stage window does not come here, as its states are loading, notFound and route.
    case ItemContent::activity: showScreen(ItemKind::activity); break;
    case ItemContent::route: showScreen(stage_ ? ItemKind::stage : ItemKind::route); break;
    case ItemContent::raid: showScreen(ItemKind::raid); break;
    }
}

ItemWindow::ItemWindow(Uuid activityId, std::unique_ptr<WindowModel> model, WindowRegistry& registry, QWidget* parent)
    : ItemScreenWindow(activityId, std::nullopt, std::move(model), registry, parent), activityId_(activityId)
{
    setObjectName(QStringLiteral("itemWindow"));
    setMinimumSize(720, 640);
    // The parameter `model` hides the method of that name and has been moved from, hence `this->`.
    if (this->model().listVM())
        connect(&registry_.services(), &AppServices::libraryRevisionChanged, this, &ItemWindow::reload);
    refreshContent();
}

ItemWindow::~ItemWindow() = default;

void ItemWindow::onNormalContentShown()
{
    // Done each time the content appears, so the selection is set again after the gate has covered
    // the window. The reload then picks up what changed in the meantime.
    model().navigation().setListSelection({activityId_});
    reload();
}

void ItemWindow::reload()
{
    if (WindowListModel* list = model().listVM())
        list->reload();
}

StageWindow::StageWindow(StageWindowRef ref, std::unique_ptr<WindowModel> model, WindowRegistry& registry,
                         QWidget* parent)
    : ItemScreenWindow(ref.activityId, ref, std::move(model), registry, parent), ref_(ref)
{
    setObjectName(QStringLiteral("stageWindow"));
    setMinimumSize(460, 560);
    // Loads once: a stage window does not follow later changes of the library.
    if (WindowListModel* list = this->model().listVM())
        list->reload();
    // Gives the window its first content even if the reload has reported nothing yet. If it
    // already has, the state is the same and the screen is not built twice.
    refreshContent();
}

StageWindow::~StageWindow() = default;

} // namespace corvel
