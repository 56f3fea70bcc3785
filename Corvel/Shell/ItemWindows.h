#pragma once
// The window of one activity, route or raid, and the window of one stage of a
// route. Each owns its window model and fills its list from the store when it
// opens; an item window also publishes its model to the menu commands,
// selects its item and reloads at each change of the hub's library revision.
// A found item shows the screen of its kind (`WindowRegistry::setScreenFactory`),
// or an empty content area while no factory serves that kind.

#include <QString>

#include <memory>
#include <optional>

#include "Corvel/Shell/GatedWindow.h"
#include "Corvel/Shell/StageWindowRef.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

class WindowListModel;
class WindowModel;
class WindowRegistry;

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

/// What an item window and a stage window share: the window model, the
/// content chosen from the list (loading, not found, or the found item's
/// screen from the registry's factory for its kind) and the window title.
class ItemScreenWindow : public GatedWindow {
    Q_OBJECT

public:
    ~ItemScreenWindow() override;

    WindowModel& model() const noexcept { return *model_; }
    ItemContent shownContent() const noexcept { return shown_; }

protected:
    /// `stage` set: a stage window for that stage of route `id`.
    ItemScreenWindow(Uuid id, std::optional<StageWindowRef> stage, std::unique_ptr<WindowModel> model,
                     WindowRegistry& registry, QWidget* parent);
    /// Looks the item up in the list again and changes the content when what it finds changes.
    void refreshContent();

    WindowRegistry& registry_;

private:
    Uuid id_;
    std::optional<StageWindowRef> stage_;
    std::unique_ptr<WindowModel> model_;
    std::optional<ItemContent> shownState_;
    ItemContent shown_ = ItemContent::loading;
};

class ItemWindow final : public ItemScreenWindow {
    Q_OBJECT

public:
    ItemWindow(Uuid activityId, std::unique_ptr<WindowModel> model, WindowRegistry& registry,
               QWidget* parent = nullptr);
    ~ItemWindow() override;

    const Uuid& activityId() const noexcept { return activityId_; }

protected:
    void onNormalContentShown() override;

private:
    void reload();

    Uuid activityId_;
};

class StageWindow final : public ItemScreenWindow {
    Q_OBJECT

public:
    /// Its model is the stage window's own; it is never published to the menus.
    StageWindow(StageWindowRef ref, std::unique_ptr<WindowModel> model, WindowRegistry& registry,
                QWidget* parent = nullptr);
    ~StageWindow() override;

    const StageWindowRef& ref() const noexcept { return ref_; }

private:
    StageWindowRef ref_;
};

/// The centred "Chargement…" of a window whose list has not loaded.
QWidget* makeLoadingView(QWidget* parent);
/// A centred warning symbol over a title ("Trace introuvable").
QWidget* makeContentUnavailableView(const QString& title, QWidget* parent);

} // namespace corvel
