/*
 * Tells the window registry how to build an activity's screen. The factory finds the activity's
 * summary in the window's list, fills the model's environment from the screen's context and
 * creates the view. Registration also supplies the PDF report export and marks the web export and
 * video features as available.
 */
#include "Corvel/Activity/Screen/ActivityScreen.h"

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

ActivityScreenOptions standardActivityScreenOptions()
{
    ActivityScreenOptions options;
    // The shared service is asked for only when a screen is built, not when the options are made.
    options.calendar = [] { return &CalendarExportService::shared(); };
    return options;
}

void registerActivityScreen(WindowRegistry& windows, ActivityScreenOptions options)
{
    // The options are captured by copy because the factory is called after this function has
    // returned.
    windows.setScreenFactory(ItemKind::activity, [options](const ScreenContext& c) -> ItemScreen {
        WindowListModel* list = c.window.listVM();
        std::optional<ActivitySummary> shown;
        if (list)
            for (const ActivitySummary& s : list->allActivities())
                if (s.id == c.id)
                    shown = s;
        // Without a list, or when the list lacks the id, the caller gets an empty screen.
        if (!shown)
            return {};
        ActivityDetailModel::Environment env;
        env.services = &c.services;
        env.listVM = list;
        env.window = &c.window;
        env.navigation = c.isStandaloneWindow() ? nullptr : &c.navigation;
        env.calendar = options.calendar ? options.calendar() : nullptr;
        env.isStandaloneWindow = c.isStandaloneWindow();
        env.session = c.session;
        auto* view = new ActivityDetailView(env, *shown, options.tiles, c.parent);
        ItemScreen screen{view, {}};
        // Only the main window swaps activities in place. The lambda keeps a plain pointer, so it
        // may be called only while the view exists.
        if (c.place == ScreenPlace::mainWindow)
            screen.showItem = [view](const Uuid& id) { view->showActivity(id); };
        return screen;
    });
    // The menu's PDF report is this screen's; its web page and film commands open this screen's sheets.
    windows.setPdfReportExport(pdfReportExport(windows.services()));
    windows.setFeatureAvailable(ShellFeature::webExport, true);
    windows.setFeatureAvailable(ShellFeature::video, true);
}

} // namespace corvel
