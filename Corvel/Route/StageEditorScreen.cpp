/*
 * Registers the factory that builds a stage window's editor: it turns the window's context into
 * the model's inputs and returns the view.
 */
#include "Corvel/Route/StageEditorScreen.h"

#include <algorithm>

#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

void registerStageScreen(WindowRegistry& windows, StageEditorOptions options)
{
    // The options are captured by value, since the factory is called after this function has
    // returned.
    windows.setScreenFactory(ItemKind::stage, [options](const ScreenContext& c) {
        if (!c.stage)
            return ItemScreen{};
        ActivitySummary route;
        // The id is set even when the window has no list or the list lacks the route; a match
        // replaces it with the full summary.
        route.id = c.stage->activityId;
        if (const auto* list = c.window.listVM()) {
            const auto& all = list->allActivities();
            const auto found = std::find_if(all.begin(), all.end(),
                                            [&](const ActivitySummary& s) { return s.id == c.stage->activityId; });
            if (found != all.end())
                route = *found;
        }
        StageEditorModel::Inputs inputs{c.services, route, c.stage->stageId,
                                        options.placeSearch ? options.placeSearch() : nullptr, c.session};
        auto* view = new StageEditorView(inputs, c.parent);
        if (options.tileSource)
            view->setTileSource(*options.tileSource);
        return ItemScreen{view, {}};
    });
}

} // namespace corvel
