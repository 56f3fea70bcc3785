#include "Corvel/Raid/RaidScreen.h"

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Raid/RaidDetailView.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

void registerRaidScreen(WindowRegistry& windows, std::function<CalendarExportService&()> calendar,
                        std::optional<TrackMapView::TileSource> tiles)
{
    windows.setScreenFactory(ItemKind::raid, [calendar, tiles](const ScreenContext& c) -> ItemScreen {
        // The raid and its members come from the store through the raid's session: no list is needed.
        RaidScreenModel::Inputs inputs{c.services,           c.id,     c.navigation, &c.window,
                                       c.isStandaloneWindow(), calendar, {},           c.session};
        auto* view = new RaidDetailView(c, std::move(inputs), c.parent);
        if (tiles)
            view->setTileSource(*tiles);
        // The main window takes another raid in place; what was still being
        // read for the previous one is dropped.
        return ItemScreen{view, [view](const Uuid& id) { view->model().showRaid(id); }};
    });
}

} // namespace corvel
