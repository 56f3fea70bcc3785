#pragma once
// The window of one activity, route or raid, and the window of one stage of a
// route. Each owns its window model and fills its list from the store when it
// opens; an item window also publishes its model to the menu commands,
// selects its item and reloads at each change of the hub's library revision.
// Until the item's screen exists, a found item shows an empty content area.

#include <QString>

#include <memory>
#include <optional>

#include "Corvel/Shell/GatedWindow.h"
#include "Corvel/Shell/StageWindowRef.h"
#include "CorvelCore/Platform/Uuid.h"

class QLabel;

namespace corvel {

class AppServices;
class WindowListModel;
class WindowModel;

/// What an item or stage window shows, from its list.
enum class ItemContent {
    loading,  ///< "Chargement…": the list holds no activity yet
    activity, ///< the activity screen
    route,    ///< the route screen (a route or a staged route)
    raid,     ///< the raid screen
    notFound, ///< "Trace introuvable" / "Étape introuvable"
};

/// The first rule that applies for an item window's identifier.
ItemContent resolveItemContent(const WindowListModel& list, const Uuid& id, QString* title = nullptr);
/// The same for a stage window: the route, or loading, or not found.
ItemContent resolveStageContent(const WindowListModel& list, const StageWindowRef& ref, QString* title = nullptr);

class ItemWindow final : public GatedWindow {
    Q_OBJECT

public:
    ItemWindow(Uuid activityId, std::unique_ptr<WindowModel> model, AppServices& services, UpdateGate& gate,
               QWidget* parent = nullptr);
    ~ItemWindow() override;

    const Uuid& activityId() const noexcept { return activityId_; }
    WindowModel& model() const noexcept { return *model_; }
    ItemContent shownContent() const noexcept { return shown_; }

protected:
    void onNormalContentShown() override;

private:
    void reload();
    void refreshContent();

    Uuid activityId_;
    std::unique_ptr<WindowModel> model_;
    AppServices& services_;
    std::optional<ItemContent> shownState_;
    ItemContent shown_ = ItemContent::loading;
};

class StageWindow final : public GatedWindow {
    Q_OBJECT

public:
    StageWindow(StageWindowRef ref, std::unique_ptr<WindowModel> model, UpdateGate& gate, QWidget* parent = nullptr);
    ~StageWindow() override;

    const StageWindowRef& ref() const noexcept { return ref_; }
    /// The stage window's own model; it is never published to the menus.
    WindowModel& model() const noexcept { return *model_; }
    ItemContent shownContent() const noexcept { return shown_; }

private:
    void refreshContent();

    StageWindowRef ref_;
    std::unique_ptr<WindowModel> model_;
    std::optional<ItemContent> shownState_;
    ItemContent shown_ = ItemContent::loading;
};

/// The centred "Chargement…" of a window whose list has not loaded.
QWidget* makeLoadingView(QWidget* parent);
/// A centred warning symbol over a title ("Trace introuvable").
QWidget* makeContentUnavailableView(const QString& title, QWidget* parent);

} // namespace corvel
