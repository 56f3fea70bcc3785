#include "Corvel/Shell/ItemWindows.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ItemContent resolveItemContent(const WindowListModel& list, const Uuid& id, QString* title)
{
    const auto& activities = list.allActivities();
    const auto activity =
        std::find_if(activities.begin(), activities.end(), [&id](const ActivitySummary& s) { return s.id == id; });
    if (activity != activities.end()) {
        if (title)
            *title = QString::fromStdString(activity->title);
        return activity->isCourse || activity->isStagedRoute ? ItemContent::route : ItemContent::activity;
    }
    const auto& raids = list.raids();
    const auto raid = std::find_if(raids.begin(), raids.end(), [&id](const Raid& r) { return r.id == id; });
    if (raid != raids.end()) {
        if (title)
            *title = QString::fromStdString(raid->name);
        return ItemContent::raid;
    }
    return activities.empty() ? ItemContent::loading : ItemContent::notFound;
}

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

ItemWindow::ItemWindow(Uuid activityId, std::unique_ptr<WindowModel> model, AppServices& services, UpdateGate& gate,
                       QWidget* parent)
    : GatedWindow(gate, true, parent), activityId_(activityId), model_(std::move(model)), services_(services)
{
    setObjectName(QStringLiteral("itemWindow"));
    setMinimumSize(720, 640);
    if (WindowListModel* list = model_->listVM()) {
        connect(list, &WindowListModel::listChanged, this, &ItemWindow::refreshContent);
        connect(&services_, &AppServices::libraryRevisionChanged, this, &ItemWindow::reload);
    }
    refreshContent();
}

ItemWindow::~ItemWindow() = default;

void ItemWindow::onNormalContentShown()
{
    model_->navigation().setListSelection({activityId_});
    reload();
}

void ItemWindow::reload()
{
    if (WindowListModel* list = model_->listVM())
        list->reload();
}

void ItemWindow::refreshContent()
{
    const WindowListModel* list = model_->listVM();
    QString title;
    // Without the library's list model nothing can be looked up: the content stays empty.
    const ItemContent state = list ? resolveItemContent(*list, activityId_, &title) : ItemContent::activity;
    shown_ = state;
    setWindowTitle(title);
    if (shownState_ == state)
        return;
    shownState_ = state;
    switch (state) {
    case ItemContent::loading: setContent(makeLoadingView(this)); break;
    case ItemContent::notFound: setContent(makeContentUnavailableView(QStringLiteral("Trace introuvable"), this)); break;
    case ItemContent::activity:
    case ItemContent::route:
    case ItemContent::raid: setContent(nullptr); break;
    }
}

StageWindow::StageWindow(StageWindowRef ref, std::unique_ptr<WindowModel> model, UpdateGate& gate, QWidget* parent)
    : GatedWindow(gate, true, parent), ref_(ref), model_(std::move(model))
{
    setObjectName(QStringLiteral("stageWindow"));
    setMinimumSize(460, 560);
    if (WindowListModel* list = model_->listVM()) {
        connect(list, &WindowListModel::listChanged, this, &StageWindow::refreshContent);
        // Loads once: a stage window does not follow later changes of the library.
        list->reload();
    }
    refreshContent();
}

StageWindow::~StageWindow() = default;

void StageWindow::refreshContent()
{
    const WindowListModel* list = model_->listVM();
    QString title;
    const ItemContent state = list ? resolveStageContent(*list, ref_, &title) : ItemContent::route;
    shown_ = state;
    setWindowTitle(title);
    if (shownState_ == state)
        return;
    shownState_ = state;
    switch (state) {
    case ItemContent::loading: setContent(makeLoadingView(this)); break;
    case ItemContent::notFound: setContent(makeContentUnavailableView(QStringLiteral("Étape introuvable"), this)); break;
    default: setContent(nullptr); break;
    }
}

} // namespace corvel
