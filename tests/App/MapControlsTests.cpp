/*
 * Drives the map's control widgets with no map view, hub or tile server behind them: the layer
 * menu, the track colour menu, the slope overlay control and the cluster that groups controls.
 * Each test changes a widget through a setter or through the action, checkbox or slider a user
 * would touch, then reads back its texts, states and signals. No widget is shown and no event loop
 * runs, so every effect has to arrive within the call that causes it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>

#include "Corvel/MapWidget/MapControls.h"

using namespace corvel;

TEST(MapControls, LayerMenuOffersEveryBaseLayerByRegionButNeverTheSlopeMap)
{
    LayerPicker picker;
    EXPECT_EQ(picker.actionFor(MapLayer::ignSlopes), nullptr);
    QStringList sections, items;
    // Region titles are the texts of the separator actions, so one pass splits the menu into
    // regions and layers, both kept in menu order.
    for (QAction* a : picker.menu()->actions())
        (a->isSeparator() ? sections : items) << a->text();
    EXPECT_EQ(sections, (QStringList{"France", "Monde", "Espagne", "Suisse", "Belgique", "Autres"}));
    EXPECT_EQ(items.size(), 16);
    EXPECT_TRUE(picker.actionFor(MapLayer::ignScan25)->isChecked());

    QSignalSpy chosen(&picker, &LayerPicker::layerChosen);
    picker.actionFor(MapLayer::osm)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<MapLayer>(), MapLayer::osm);
    EXPECT_EQ(picker.text(), QStringLiteral("OpenStreetMap"));
    EXPECT_FALSE(picker.actionFor(MapLayer::ignScan25)->isChecked());

    // Bound to the slope map: nothing checked, its name on the button.
    picker.setLayer(MapLayer::ignSlopes);
    // The slope map has no entry to check, so the check left on OpenStreetMap by the trigger above
    // has to be cleared explicitly.
    for (QAction* a : picker.menu()->actions())
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    EXPECT_EQ(picker.text().toStdString(), displayName(MapLayer::ignSlopes));
}

TEST(MapControls, ColourMenuLabelsTheCurrentMode)
{
    TrackColorControl control;
    EXPECT_EQ(control.text(), QStringLiteral("Trace : Uniforme"));
    control.actionFor(TrackColorMode::speed)->trigger();
    EXPECT_EQ(control.mode(), TrackColorMode::speed);
    EXPECT_EQ(control.text(), QStringLiteral("Trace : Vitesse"));
    EXPECT_TRUE(control.actionFor(TrackColorMode::speed)->isChecked());
    EXPECT_FALSE(control.actionFor(TrackColorMode::uniform)->isChecked());
}

TEST(MapControls, SlopeOpacityPercentAndTheSwitchedOffRow)
{
    struct Case {
        double opacity;
        const char* text;
    };
    // 0.125 is exact in binary, so 12.5 is a true half and must go up to 13; 0.994 gives 99.4 and
    // must stay below 100.
    for (const Case& c : {Case{0.125, "13 %"}, Case{0.1, "10 %"}, Case{1.0, "100 %"}, Case{0.6, "60 %"}, Case{0.994, "99 %"}})
        EXPECT_EQ(opacityPercentText(c.opacity).toStdString(), c.text);

    SlopeOverlayControl control;
    EXPECT_EQ(control.toolTip(), QStringLiteral("Superposer la carte des pentes IGN"));
    control.setValues(false, 0.6);
    auto* slider = control.popover()->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isEnabledTo(control.popover())); // visible, disabled
    // The spies start after setValues, so they count only what the checkbox and the slider cause.
    QSignalSpy enabled(&control, &SlopeOverlayControl::enabledChanged);
    QSignalSpy opacity(&control, &SlopeOverlayControl::opacityChanged);
    control.popover()->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(slider->isEnabledTo(control.popover()));
    slider->setValue(35);
    ASSERT_EQ(opacity.count(), 1);
    EXPECT_DOUBLE_EQ(opacity.at(0).at(0).toDouble(), 0.35);
}

TEST(MapControls, TheClusterShowsTheSlopeControlOverFranceOnly)
{
    MapControlCluster cluster(Qt::Horizontal, new MapFullscreenButton);
    for (auto [layer, shown] : {std::pair{MapLayer::ignScan25, true}, {MapLayer::osm, false}, {MapLayer::ignOrthophotos, true},
                                {MapLayer::swissTopo, false}, {MapLayer::ignSlopes, true}}) {
        cluster.setLayer(layer);
        // The cluster is never shown, so isVisible would be false for every layer; isVisibleTo
        // tells whether the control would appear with it.
        EXPECT_EQ(cluster.slopeControl()->isVisibleTo(&cluster), shown) << rawValue(layer);
    }
    // Choosing a world layer in the menu takes the slope control away.
    cluster.setLayer(MapLayer::ignPlanV2);
    cluster.layerPicker()->actionFor(MapLayer::cyclOSM)->trigger();
    EXPECT_FALSE(cluster.slopeControl()->isVisibleTo(&cluster));
}
