// The rules of an activity's media placements, as a table of cases: what the
// value holds before, the items the section found, one rule applied, what it
// holds after and which items then show on the map.
#include <gtest/gtest.h>

#include <functional>

#include "CorvelCore/Track/MediaPlacements.h"

using namespace corvel;

namespace {

constexpr const char* twinName = "IMG_0001.JPG";

/// Two cameras' IMG_0001.JPG taken in the same second, told apart by size; and a file of its own.
MediaItems twins()
{
    // Both dates cut to second 1000, so by name and second alone the two would share one key. The
    // keys start empty and distinguish fills them in place, adding the sizes: |1000/111 and
    // |1000/222.
    MediaItems items{{"a", {"", twinName, 1000.2, 111}}, {"b", {"", twinName, 1000.7, 222}}};
    MediaPlacements::distinguish(items);
    return items;
}

// Gives the key an item has when no other shares its name and second: the size is recorded in the
// identity but left out of the key.
MediaIdentity alone(const char* file, double date, std::optional<std::int64_t> size)
{
    return {MediaPlacement::key(file, date), file, date, size};
}

const MediaIdentity itemC = alone("c.jpg", 2000, 50);

// Builds the placement expected for an item. Pass sized as true when the item's key carries its
// size, as with twins(), so that the placement's own key agrees with the one it is stored under;
// otherwise the size is left empty.
MediaPlacement placed(const MediaIdentity& item, std::optional<bool> onMap, std::optional<double> meters = {},
                      bool appCreated = false, bool attached = false, bool sized = false)
{
    return {item.file, item.date, onMap, meters, appCreated, attached, sized ? item.size : std::nullopt};
}

} // namespace

TEST(MediaPlacements, ItemsSharingANameAndASecondAreToldApartBySize)
{
    const MediaItems items = twins();
    EXPECT_EQ(items.at("a").key, "IMG_0001.JPG|1000/111");
    EXPECT_EQ(items.at("b").key, "IMG_0001.JPG|1000/222");

    // The same bytes twice, a size not known, or a file alone keep name and second.
    MediaItems same{{"a", {"", twinName, 1000.0, 111}}, {"b", {"", twinName, 1000.0, 111}},
                    {"u", {"", twinName, 1000.0, std::nullopt}}, {"c", itemC}};
    // Here a and b have equal sizes and u has none, so size cannot part them and all three keep
    // the key IMG_0001.JPG|1000. The last item, c, has no rival at all.
    MediaPlacements::distinguish(same);
    for (const auto& [id, item] : same)
        EXPECT_EQ(item.key, MediaPlacement::key(item.file, item.date)) << id;
}

TEST(MediaPlacements, Rules)
{
    using Rule = std::function<bool(MediaPlacements&, const MediaItems&)>;
    struct Case {
        const char* name;
        MediaState before;
        MediaItems items;
        // Applies one change to the value and returns whether anything changed.
        Rule rule;
        MediaState after;
        bool changed;
        std::map<std::string, bool> shown; ///< by default: shown
    };
    const MediaItems two = twins();
    const MediaIdentity& a = two.at("a");
    const MediaIdentity& b = two.at("b");
    // The same two files as each looks when found without its twin: aAlone has the key
    // IMG_0001.JPG|1000 while a has IMG_0001.JPG|1000/111.
    const MediaIdentity aAlone = alone(twinName, 1000.2, 111);
    const MediaIdentity bAlone = alone(twinName, 1000.7, 222);
    const MediaItems onlyC{{"c", itemC}};
    // The date 1000.0 falls in the same second as both twins, which gives the key without a size
    // that matches either.
    const std::string shared = MediaPlacement::key(twinName, 1000.0);
    const OlderMediaRecords noRecords;
    OlderMediaRecords older;
    older.hidden = {"c"};
    older.appCreated = {"c"};
    auto hide = [](const char* id) {
        return [id](MediaPlacements& p, const MediaItems& items) { return p.setShown(items.at(id), false); };
    };

    // Fold copies the placement under the shared key to a.key and b.key and drops the shared one;
    // only the size comes from each item, so b's copy keeps the date 1000.2 and not its own
    // 1000.7. Rekey takes old keys with the identity each should move to, and it leaves the state
    // alone and returns false when the target already has a placement or when the sizes show
    // another file, as with 111 against 222.
    const Case cases[] = {
        {"hiding one camera's file leaves the other's shown", {}, two, hide("a"),
         {{a.key, placed(a, false, {}, false, false, true)}}, true, {{"a", false}, {"b", true}}},
        {"a placement stored before sizes matches both, and the fold gives it to each",
         {{shared, placed(aAlone, false)}}, two,
         [&](MediaPlacements& p, const MediaItems& items) { return p.fold(items, noRecords); },
         {{a.key, {twinName, 1000.2, false, {}, false, false, 111}},
          {b.key, {twinName, 1000.2, false, {}, false, false, 222}}},
         true, {{"a", false}, {"b", false}}},
        {"then a choice on one is its own",
         {{a.key, placed(a, false, {}, false, false, true)}, {b.key, placed(b, false, {}, false, false, true)}}, two,
         [](MediaPlacements& p, const MediaItems& items) { return p.setShown(items.at("b"), true); },
         {{a.key, placed(a, false, {}, false, false, true)}, {b.key, placed(b, true, {}, false, false, true)}}, true,
         {{"a", false}, {"b", true}}},
        {"a file alone is keyed by name and second", {}, onlyC, hide("c"), {{itemC.key, placed(itemC, false)}}, true,
         {{"c", false}}},
        {"another camera's file found later is not the one hidden",
         {{a.key, placed(a, false, {}, false, false, true)}}, {{"b", bAlone}},
         [](MediaPlacements&, const MediaItems&) { return false; },
         {{a.key, placed(a, false, {}, false, false, true)}}, false, {{"b", true}}},
        {"a file whose twin went keeps its own placement where it is",
         {{a.key, placed(a, false, {}, false, false, true)}}, {{"a", aAlone}},
         [](MediaPlacements& p, const MediaItems& items) { return p.setShown(items.at("a"), true); },
         {{a.key, placed(a, true, {}, false, false, true)}}, true, {{"a", true}}},
        {"the older records become choices", {}, onlyC,
         [&](MediaPlacements& p, const MediaItems& items) { return p.fold(items, older); },
         {{itemC.key, placed(itemC, false, {}, true)}}, true, {{"c", false}}},
        {"the older records never override a choice", {{itemC.key, placed(itemC, true, {}, true)}}, onlyC,
         [&](MediaPlacements& p, const MediaItems& items) { return p.fold(items, older); },
         {{itemC.key, placed(itemC, true, {}, true)}}, false, {{"c", true}}},
        {"a renamed file's choice follows it", {{"old.jpg|2000", {"old.jpg", 2000, false, 12.0, false, true}}},
         onlyC,
         [&](MediaPlacements& p, const MediaItems&) { return p.rekey({{"old.jpg|2000", itemC}}); },
         {{itemC.key, placed(itemC, false, 12.0, false, true)}}, true, {{"c", false}}},
        {"nor does another camera's choice go to a file of the same name and second",
         {{a.key, placed(a, false, {}, false, false, true)}}, {{"b", bAlone}},
         [&](MediaPlacements& p, const MediaItems&) { return p.rekey({{a.key, bAlone}}); },
         {{a.key, placed(a, false, {}, false, false, true)}}, false, {{"b", true}}},
        {"a choice never moves onto an item that has one",
         {{"old.jpg|2000", {"old.jpg", 2000, false, {}, false, false}}, {itemC.key, placed(itemC, true)}}, onlyC,
         [&](MediaPlacements& p, const MediaItems&) { return p.rekey({{"old.jpg|2000", itemC}}); },
         {{"old.jpg|2000", {"old.jpg", 2000, false, {}, false, false}}, {itemC.key, placed(itemC, true)}}, false,
         {{"c", true}}},
        {"attaching shows", {{itemC.key, placed(itemC, false)}}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.attach(items.at("c")); },
         {{itemC.key, placed(itemC, true, {}, false, true)}}, true, {{"c", true}}},
        {"detaching drops every choice", {{itemC.key, placed(itemC, false, 30.0, false, true)}}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.detach(items.at("c")); }, {}, true,
         {{"c", true}}},
        {"detaching keeps that the application made it", {{itemC.key, placed(itemC, false, 30.0, true, true)}}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.detach(items.at("c")); },
         {{itemC.key, placed(itemC, {}, {}, true)}}, true, {{"c", true}}},
        {"detaching an item without a placement changes nothing", {}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.detach(items.at("c")); }, {}, false,
         {{"c", true}}},
        {"a position set by hand, then none again", {{itemC.key, placed(itemC, {}, 40.0)}}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.setManualPosition(items.at("c"), std::nullopt); },
         {}, true, {{"c", true}}},
        {"a copy of an attached item is attached and made by the application", {}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.markAppCreated(items.at("c"), true); },
         {{itemC.key, placed(itemC, {}, {}, true, true)}}, true, {{"c", true}}},
        {"a deleted item's placement goes", {{itemC.key, placed(itemC, false, {}, true)}}, onlyC,
         [](MediaPlacements& p, const MediaItems& items) { return p.forget(items.at("c")); }, {}, true,
         {{"c", true}}},
    };
    for (const Case& t : cases) {
        // Each case builds its own value, so no case depends on one before it.
        MediaPlacements value(t.before);
        EXPECT_EQ(t.rule(value, t.items), t.changed) << t.name;
        // The whole map is compared, so an old key left behind after a fold or rekey fails the
        // case too.
        EXPECT_EQ(value.state(), t.after) << t.name;
        // The default passed is true and the older records are empty, even for the cases that fold
        // older. A false here must therefore come from a placement, and c showing again after
        // detach means its stored false is gone.
        for (const auto& [id, shown] : t.shown)
            EXPECT_EQ(value.isShown(id, t.items, noRecords, true), shown) << t.name << ": " << id;
    }
}

TEST(MediaPlacements, OlderRecordsAndDefaultsDecideWhereNoPlacementDoes)
{
    // The answer is looked for in order: the item's placement, then the older records, then the
    // default given. Of the ids asked about, only c is in items and so has a key to find a
    // placement by.
    OlderMediaRecords older;
    older.shown = {"shown"};
    older.hidden = {"hidden", "c"};
    older.appCreated = {"made"};
    const MediaPlacements value(MediaState{{itemC.key, placed(itemC, true)}});
    const MediaItems items{{"c", itemC}};
    // The record hides c and the default is false, so the true can only come from the placement.
    EXPECT_TRUE(value.isShown("c", items, older, false)) << "the placement first";
    // For this id and the next the default is the opposite of what the record says, so the record
    // has to decide.
    EXPECT_TRUE(value.isShown("shown", items, older, false));
    EXPECT_FALSE(value.isShown("hidden", items, older, true));
    EXPECT_TRUE(value.isShown("other", items, older, true));
    EXPECT_FALSE(value.isShown("other", items, older, false));
    EXPECT_TRUE(value.isAppCreated("made", items, older));
    // The placement holds false for appCreated, and that is an answer, not a gap, so the record
    // naming c does not count.
    EXPECT_FALSE(value.isAppCreated("c", items, OlderMediaRecords{{}, {}, {"c"}})) << "the placement says";
}

TEST(MediaPlacements, StraysAreThePlacementsNoItemReaches)
{
    const MediaItems items = twins();
    // One placement is under a's own key, one is for a file not among the items, and one is under
    // the key without a size. The last still matches the twins, as it does before a fold, so
    // old.jpg is the only stray.
    const MediaPlacements value(MediaState{{items.at("a").key, placed(items.at("a"), false, {}, false, false, true)},
                                           {"old.jpg|5", {"old.jpg", 5.0, false, {}, false, false}},
                                           {MediaPlacement::key(twinName, 1000.0), placed(items.at("b"), true)}});
    const auto strays = value.strays(items);
    ASSERT_EQ(strays.size(), 1u);
    EXPECT_EQ(strays[0].first, "old.jpg|5");
    // None of the three placements was stored with attached set.
    EXPECT_EQ(value.attached().size(), 0u);
}
