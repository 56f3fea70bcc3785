// The points-of-interest section in a real main window over a real store: a
// point added by clicking on the editor's profile, edited, deleted, each read
// back from the store; cancelling leaves everything as it was.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityPoiEditor.h"
#include "Corvel/Activity/ActivityPoiSection.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

// Sends each character as a press and a release straight to the widget. The key code is 0, so the
// character travels only in the event's text, which is what a line edit inserts. sendEvent
// delivers at once, so the field already holds the text when this returns. Nothing is selected or
// cleared first: a caller that wants to replace the old text must select it.
void typePoiText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

class ActivityPoiScreenTest : public test::ActivityTest {
protected:
    // Registers the activity screen before a test opens its main window, so that the window's map
    // loads its tiles from the local server. The options carry the session's address, not a copy
    // of the session.
    ActivityPoiScreenTest()
    {
        ActivityScreenOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerActivityScreen(shell.windows(), options);
    }

    // Reads the store directly instead of the screen's model, so a passing check proves that the
    // write landed. An activity without point data and one with an encoded empty list both come
    // back empty; a test that must tell them apart asks fetchPOIData itself.
    std::vector<TrackPOI> stored(const Uuid& id)
    {
        const auto data = hub.repository().fetchPOIData(id);
        return data ? POICodec::decode(*data) : std::vector<TrackPOI>{};
    }

    // Gives the section's open editor once its model has loaded, or null when none is open.
    // gtest's ASSERT macros need a function returning void, so a failure here is recorded without
    // stopping the test; callers therefore assert on the pointer before using it.
    ActivityPoiEditor* loadedEditor(ActivityPoiSection* section)
    {
        ActivityPoiEditor* editor = section->editor();
        EXPECT_NE(editor, nullptr);
        if (editor) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->model().isLoaded(); }, 10000));
        }
        return editor;
    }

    // Destruction runs in reverse order: the shell and its windows go first, then the session they
    // point to, then the server that answers it. Keep this order when adding members.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
};

TEST_F(ActivityPoiScreenTest, APointIsAddedOnTheProfileEditedAndDeletedEachReadBackFromTheStore)
{
    const Uuid id = addActivity({.title = "Boucle du lac"});
    MainWindow* main = shell.windows().openMainWindow();
    main->resize(1280, 800);
    auto* content = main->findChild<ContentView*>();
    // The list fills through the event loop, so the wait comes before the selection, which has to
    // name an activity the list holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
    // isVisible is true only when a widget's ancestors are shown too, so the visibility checks
    // below depend on this call.
    main->show();
    main->model().navigation().setListSelection({id});
    auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));
    ActivityPoiSection* section = screen->poiSection();
    ASSERT_TRUE(section->isVisible());
    EXPECT_TRUE(section->emptyText()->isVisible());
    EXPECT_FALSE(section->countLabel()->isVisible());

    // Add: the sheet opens halfway; a click at a quarter of the profile moves the point there.
    QTest::mouseClick(section->addButton(), Qt::LeftButton);
    ActivityPoiEditor* editor = loadedEditor(section);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->showsTrack());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Nouveau point d'intérêt"));
    // A new point starts at half the track: about 5 km long, so the label reads 2.5 km.
    EXPECT_EQ(editor->positionLabel()->text(), QStringLiteral("2.5 km"));
    // No name has been typed yet, and that alone keeps the button disabled: it is enabled below as
    // soon as the field holds one.
    EXPECT_FALSE(editor->validateButton()->isEnabled());
    PoiProfileChart* chart = editor->profileChart();
    const double total = editor->model().totalDistance();
    // The chart layer draws it: the altitudes' area and line, and the point as one orange rule.
    ASSERT_EQ(chart->renderer().content().series.size(), 2u);
    EXPECT_EQ(chart->renderer().content().series[0].kind, ChartSeries::Kind::area);
    EXPECT_EQ(chart->renderer().content().series[1].points.size(), editor->model().profile().size());
    ASSERT_EQ(chart->renderer().content().rules.size(), 1u);
    EXPECT_DOUBLE_EQ(chart->renderer().content().rules[0].value, editor->model().meters() / 1000);
    // The model counts in metres and the chart in kilometres, so total / 4000 is a quarter of the
    // track in the chart's unit: about 1.24 for a track of 4975 m. The click lands on a whole
    // pixel, hence the tolerance of 30 m in the next check.
    QTest::mouseClick(chart, Qt::LeftButton, {},
                      QPoint(static_cast<int>(std::lround(chart->positionOfKilometres(total / 4000))), chart->height() / 2));
    EXPECT_NEAR(editor->model().meters(), total / 4, 30);
    EXPECT_DOUBLE_EQ(chart->renderer().content().rules[0].value, editor->model().meters() / 1000) << "the rule follows";
    typePoiText(editor->nameField(), QStringLiteral("Refuge"));
    EXPECT_TRUE(editor->validateButton()->isEnabled());
    // setCurrentIndex changes the picker without emitting activated, which Qt keeps for a choice
    // made by the user. The signal is emitted by hand so that the choice reaches the model; the
    // kind read back from the store confirms it.
    editor->kindPicker()->setCurrentIndex(3);
    emit editor->kindPicker()->activated(3);
    QTest::mouseClick(editor->validateButton(), Qt::LeftButton);
    // The save finishes after the click returns, so the store is polled. This is an ASSERT because
    // the next lines index the first stored point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(id).size() == 1; }, 5000));
    EXPECT_EQ(stored(id)[0].name, "Refuge");
    EXPECT_EQ(stored(id)[0].kind, TrackPOI::Kind::other);
    EXPECT_NEAR(stored(id)[0].posMeters, total / 4, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->editor() == nullptr; }, 2000)) << "the sheet closes";
    EXPECT_EQ(section->countLabel()->text(), QStringLiteral("(1)"));
    EXPECT_TRUE(section->list()->isVisible());
    // The map's markers follow the stored points once the screen has read them back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->model().poiMapItems().size() == 1u; }, 5000));

    // Cancel leaves everything.
    QTest::mouseClick(section->list(), Qt::LeftButton, {}, section->list()->editRect(0).center());
    // The first editor is gone, as the wait for a null editor showed, so the pointer must be
    // fetched again; keeping the old one would dangle.
    editor = loadedEditor(section);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Refuge"));
    // The field must differ from the stored name before the cancel, otherwise the unchanged store
    // would prove nothing.
    typePoiText(editor->nameField(), QStringLiteral(" perdu"));
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->editor() == nullptr; }, 2000));
    EXPECT_EQ(stored(id)[0].name, "Refuge");

    // Edit: the name and the position; the point keeps its identifier.
    const Uuid poiId = stored(id)[0].id;
    QTest::mouseClick(section->list(), Qt::LeftButton, {}, section->list()->editRect(0).center());
    editor = loadedEditor(section);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Modifier le point d'intérêt"));
    // Typing replaces a selection. Without this the new text would be added to "Refuge" instead of
    // taking its place.
    editor->nameField()->selectAll();
    typePoiText(editor->nameField(), QStringLiteral("Refuge du Lac"));
    chart = editor->profileChart();
    // Two pixels from the right edge lies past the end of the plotted track, so the position is
    // clamped to the total and can be compared exactly, with no pixel tolerance.
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(chart->width() - 2, chart->height() / 2));
    EXPECT_DOUBLE_EQ(editor->model().meters(), total) << "beyond the end: exactly the track's length";
    // Return in the name field validates the sheet, the second way to save besides the button
    // clicked earlier.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    // The predicate checks for an empty list first because it indexes the first point on every
    // poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(id).empty() && stored(id)[0].name == "Refuge du Lac"; }, 5000));
    EXPECT_EQ(stored(id)[0].id, poiId);
    EXPECT_DOUBLE_EQ(stored(id)[0].posMeters, total);

    // Delete.
    QTest::mouseClick(section->list(), Qt::LeftButton, {}, section->list()->deleteRect(0).center());
    // Asks for the raw data, not the decoded list: removing the last point must leave no data at
    // all, which an empty decoded list could not show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.repository().fetchPOIData(id); }, 5000));
    EXPECT_TRUE(section->emptyText()->isVisible());
    EXPECT_FALSE(section->countLabel()->isVisible());
}

// The editor's map takes its base layer from a picker over it (for the sheet
// only), and "Suggérer" shows a progress indicator while a name is looked for.
TEST_F(ActivityPoiScreenTest, TheEditorsMapHasALayerPickerAndASuggestionShowsItsProgress)
{
    const Uuid id = addActivity({.title = "Boucle du lac"});
    MainWindow* main = shell.windows().openMainWindow();
    main->resize(1280, 800);
    auto* content = main->findChild<ContentView*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
    main->show();
    main->model().navigation().setListSelection({id});
    auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));

    // Holds the lookup open until the test lets it go, so that the state in between can be
    // observed. The lambda keeps its own copy of the shared future.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    PoiLookups lookups;
    // Blocks the thread that calls it. The test meanwhile runs the event loop and reads the model,
    // so it can only pass if the lookup runs on another thread. The empty answer means that no
    // name comes back.
    lookups.reverseGeocode = [released](double, double) {
        released.wait();
        return std::vector<Placemark>{};
    };
    // No pause before the lookup: only the promise decides how long the suggestion lasts.
    lookups.reverseInterval = std::chrono::milliseconds(0);
    // Built directly instead of through the section, because this is where the blocking lookup can
    // be passed in. The null point makes it an editor for a new one.
    ActivityPoiEditor editor(screen->model(), std::nullopt, lookups,
                             TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())});
    editor.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.model().isLoaded(); }, 10000));
    ASSERT_TRUE(editor.showsTrack());

    ASSERT_TRUE(editor.layerPicker()->isVisible());
    EXPECT_EQ(editor.layerPicker()->layer(), MapLayer::ignScan25);
    editor.layerPicker()->actionFor(MapLayer::openTopoMap)->trigger();
    EXPECT_EQ(editor.model().layer(), MapLayer::openTopoMap);
    // The model takes the layer at once, as the line above checks; the map follows through the
    // event loop and is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.map()->currentLayer() == MapLayer::openTopoMap; }, 2000));
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::defaultMapLayer), "ign_scan25") << "the sheet's choice only";

    EXPECT_FALSE(editor.suggestProgress()->isVisible());
    QTest::mouseClick(editor.suggestButton(), Qt::LeftButton);
    // The progress can be checked without a race, since the lookup cannot end before the promise
    // is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.model().isSuggesting(); }, 5000));
    EXPECT_TRUE(editor.suggestProgress()->isVisible());
    EXPECT_TRUE(editor.suggestButton()->text().isEmpty());
    // Lets the lookup return. Until then isSuggesting stays true and the wait below could not
    // succeed.
    release->set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.model().isSuggesting(); }, 5000));
    EXPECT_FALSE(editor.suggestProgress()->isVisible());
    EXPECT_EQ(editor.suggestButton()->text(), QStringLiteral("Suggérer"));
}

} // namespace
} // namespace corvel
