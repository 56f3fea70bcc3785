/*
 * Registers a factory that builds the statistics view, hands it the callback for opening an
 * activity and returns it with a function that feeds it inputs.
 */
#include "Corvel/Statistics/StatisticsScreen.h"

#include <QPointer>

#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Statistics/StatisticsView.h"

namespace corvel {

void registerStatisticsScreen(WindowRegistry& windows)
{
    windows.setFeatureAvailable(ShellFeature::statistics, true);
    windows.setModeScreenFactory(VisualizationMode::statistics, [](const ModeScreenContext& context) {
        auto* view = new StatisticsView(context.parent);
        view->setOnOpenActivity(context.openActivity);
        // The feeding function may outlive the view: the pointer turns null when the view is
        // destroyed, and later inputs are ignored.
        QPointer<StatisticsView> shown(view);
        return ModeScreen{view,
                          [shown](const ModeInputs& inputs) {
                              if (shown)
                                  shown->setInputs(inputs.shown, inputs.listed, inputs.selectionActive);
                          },
                          true};
    });
}

} // namespace corvel
