// The import review sheet and the smart-filter editor, driven with QTest over
// a real hub: what they show and what their buttons do.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Library/SmartFilterEditing.h"
#include "Corvel/Library/SmartFilterEditor.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

using test::Entry;

// Builds the import sheet and the filter editor as bare widgets over the fixture's hub and model,
// finds their parts by object name through sheetChild, and compares labels, visibility and stored
// results. The import tests run prepareImport first, because the sheet presents what
// hub.pendingImports() holds. Each widget is shown before its children are asked isVisible(),
// which is false for a child of a hidden window. The filter tests either work the editor's
// controls and read draft() back, or call SmartFilterEditing with no widget at all.
template <typename W>
W* sheetChild(QWidget& parent, const char* name)
{
    // The search goes down the whole widget tree. EXPECT is used because the ASSERT macros can
    // only stand in a function returning void, and this one has to return the child it found.
    W* found = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class ImportSheetTest : public test::LibraryTest {
protected:
    // As a member of the derived fixture, it is destroyed before the base fixture's own members.
    test::TempDir files;
};

TEST_F(ImportSheetTest, ShowsTheFirstProposalAndImportsAllOfThem)
{
    // The number tells one outing from another: the duplicate test below writes 1 twice to get a
    // match. Three different numbers keep these proposals from being taken for duplicates.
    const auto a = test::writeGpx(files / "a.gpx", 1, "Col du Lautaret");
    const auto b = test::writeGpx(files / "b.gpx", 2);
    const auto c = test::writeGpx(files / "c.gpx", 3);
    test::await(hub.imports().prepareImport({a, b, c}));
    ImportSheetView sheet(hub);
    sheet.show();

    EXPECT_EQ(sheetChild<QLabel>(sheet, "importFileName")->text(), "a.gpx");
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importPendingCount")->text(), "3 en attente");
    EXPECT_EQ(sheetChild<QLineEdit>(sheet, "importTitle")->text(), "Col du Lautaret");
    auto* all = sheetChild<QPushButton>(sheet, "importAll");
    EXPECT_TRUE(all->isVisible());
    EXPECT_EQ(all->text(), "Tout importer (3)");
    EXPECT_FALSE(sheetChild<QFrame>(sheet, "importDuplicate")->isVisible());

    // A spy records only what is emitted after it is made, so it has to exist before the click.
    QSignalSpy imported(&hub, &AppServices::importedCountChanged);
    QTest::mouseClick(all, Qt::LeftButton);
    // Pressed again while the import runs: disabled, nothing more happens.
    EXPECT_FALSE(all->isEnabled());
    QTest::mouseClick(sheetChild<QPushButton>(sheet, "importOne"), Qt::LeftButton);
    // Both conditions are needed: the pending list could be empty while the last import is still
    // running, and the repository would then be read too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.pendingImports().empty() && !hub.imports().isImporting(); }, 10000));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 3u);
    // The signal comes once per stored file, not once for the batch; a fourth would mean that the
    // second click had imported something.
    EXPECT_EQ(imported.count(), 3);
}

TEST_F(ImportSheetTest, ReturnImportsTheEditedProposalAndTheNextComesUp)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2, "Second");
    test::await(hub.imports().prepareImport({a, b}));
    ImportSheetView sheet(hub);
    sheet.show();
    // The same pointer is read again after the import, so the sheet has to refill this field for
    // the next proposal rather than replace it.
    auto* title = sheetChild<QLineEdit>(sheet, "importTitle");
    title->setText("Mon titre");
    sheetChild<QToolButton>(sheet, "importCategoryCourse")->click();
    title->setFocus();
    // The key goes to the title field, not to a button: Return must import from where the user is
    // typing, with the edited title and the chosen category.
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.pendingImports().size() == 1 && !hub.imports().isImporting(); }, 10000));
    const auto stored = hub.repository().fetchSummaries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Mon titre");
    EXPECT_TRUE(stored[0].isCourse);
    // The next proposal brings its own title; one left, no import-all button.
    EXPECT_EQ(title->text(), "Second");
    EXPECT_FALSE(sheetChild<QPushButton>(sheet, "importAll")->isVisible());
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importFileName")->text(), "b.gpx");
}

TEST_F(ImportSheetTest, ClosingTheSheetDropsThePendingProposals)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    test::await(hub.imports().prepareImport({a, b}));
    ImportSheetView sheet(hub);
    sheet.show();
    // No events are processed between the key and the checks, so Escape has to empty the pending
    // list before keyClick returns.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
}

TEST_F(ImportSheetTest, ADuplicateIsWarnedOf)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    test::await(hub.imports().prepareImport({a}));
    // Stores outing 1 first, since a duplicate is looked for among what the library already holds.
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Une", false));
    // Another file of the same outing (its very bytes are refused before the sheet).
    test::await(hub.imports().prepareImport({test::writeGpx(files / "b.gpx", 1, "Autre")}));
    ImportSheetView sheet(hub);
    sheet.show();
    EXPECT_TRUE(sheetChild<QFrame>(sheet, "importDuplicate")->isVisible());
    // The text stands beside its own orange symbol.
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importDuplicateTitle")->text(), QStringLiteral("Doublon probable"));
    const QImage symbol = sheetChild<QLabel>(sheet, "importDuplicateSymbol")->pixmap().toImage();
    ASSERT_FALSE(symbol.isNull());
    // Counts pixels rather than testing one, as a symbol has transparent and blended parts. An
    // orange such as (255, 149, 0) passes; the red of the button below, (255, 59, 48), does not,
    // its green being under 100.
    int orange = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (const QColor c = symbol.pixelColor(x, y); c.alpha() > 128 && c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 60)
                ++orange;
    EXPECT_GT(orange, 10);
    // Ignoring is the destructive action, in red.
    auto* ignore = sheetChild<QPushButton>(sheet, "importIgnore");
    // A dynamic property changes no colour by itself, so the palette is checked as well.
    EXPECT_TRUE(ignore->property("destructive").toBool());
    EXPECT_EQ(ignore->palette().color(QPalette::ButtonText), QColor(255, 59, 48));
    // No busy indicator while nothing is being named.
    EXPECT_FALSE(sheetChild<QWidget>(sheet, "importNamingProgress")->isVisible());
}

TEST_F(ImportSheetTest, AFileWhoseEndWasCutIsSaidToBe)
{
    // A ride's file cut in its middle, as a watch whose battery died leaves it.
    const auto cut = files / "coupé.fit";
    {
        // Binary mode keeps the bytes as they are on platforms that translate line ends.
        std::ifstream in(std::filesystem::path(CORVEL_REALDATA_DIR) / "gpsbabel/garmin-edge-800.fit", std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as the
        // declaration of a function.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Integer division: 1001 bytes would leave 500. The temporary stream is closed at the end
        // of the statement, so the file is complete before it is imported.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const auto whole = test::writeGpx(files / "entier.gpx", 1);
    // The cut file goes first so that the sheet opens on it; the whole one is there to show that
    // the warning goes away.
    test::await(hub.imports().prepareImport({cut, whole}));
    ASSERT_EQ(hub.pendingImports().size(), 2u);
    ImportSheetView sheet(hub);
    sheet.show();
    EXPECT_TRUE(sheetChild<QFrame>(sheet, "importEndCut")->isVisible());
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importEndCutTitle")->text(), QStringLiteral("Fin du fichier coupée"));
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importEndCutText")->text(),
              QStringLiteral("La fin du fichier manque ou ne peut pas être lue : seul ce qui a été enregistré avant "
                             "est importé."));
    // What was recorded before the cut still has to give a track with a length.
    EXPECT_NE(sheetChild<QLabel>(sheet, "importDistance")->text(), QStringLiteral("0 m"));
    // Ignoring drops the proposal on display only; the next one comes up at once, without the
    // warning of the one before.
    QTest::mouseClick(sheetChild<QPushButton>(sheet, "importIgnore"), Qt::LeftButton);
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importFileName")->text(), "entier.gpx");
    EXPECT_FALSE(sheetChild<QFrame>(sheet, "importEndCut")->isVisible());
}

TEST_F(ImportSheetTest, WithNothingPendingTheTraySaysSo)
{
    // Nothing was prepared, so the sheet opens straight on its empty state.
    ImportSheetView sheet(hub);
    sheet.show();
    EXPECT_TRUE(sheetChild<QWidget>(sheet, "importEmpty")->isVisible());
    EXPECT_EQ(sheetChild<QLabel>(sheet, "importEmptyTitle")->text(), QStringLiteral("Aucun fichier en attente"));
}

class FilterEditorTest : public test::LibraryTest {};

TEST_F(FilterEditorTest, ANewFilterCountsLiveAndSavesOnlyWithAName)
{
    add({.title = "court", .distance = 0});
    add({.title = "long", .start = 1.6e9, .distance = 30000, .tags = {"Alpes"}});
    add({.title = "parcours", .start = 1.5e9, .distance = 12000, .isCourse = true});
    reload();
    SmartFilterEditor editor(model, SmartFilterEditing::newFilter());
    editor.show();
    // Kept for the whole test: the editor has to update this label in place while rules are edited
    // and removed.
    auto* count = sheetChild<QLabel>(editor, "smartFilterCount");
    // Distance above 0 km: every loaded item but the empty one, routes included.
    EXPECT_EQ(count->text(), "2 activité(s) correspondante(s)");
    EXPECT_EQ(sheetChild<QLineEdit>(editor, "smartFilterName")->text(), "Nouveau filtre");
    EXPECT_EQ(sheetChild<QComboBox>(editor, "smartFilterMatchAll")->currentText(), "toutes");
    EXPECT_EQ(sheetChild<QComboBox>(editor, "ruleField")->currentText(), "Distance");
    EXPECT_EQ(sheetChild<QComboBox>(editor, "ruleOperator")->currentText(), "supérieur à");

    auto* number = sheetChild<QLineEdit>(editor, "ruleNumber1");
    // Selects the present value so that the typed digits replace it instead of being added to it.
    number->selectAll();
    QTest::keyClicks(number, "20");
    // The rule is in kilometres and the stored distances in metres: above 20 keeps 30000 and drops
    // 12000 and 0.
    EXPECT_EQ(count->text(), "1 activité(s) correspondante(s)");
    QTest::keyClicks(number, "x");   // not a number: the value stays 20
    EXPECT_EQ(editor.draft().rules[0].number1, 20);

    QTest::mouseClick(sheetChild<QToolButton>(editor, "ruleRemove"), Qt::LeftButton);
    EXPECT_NE(editor.findChild<QLabel*>("smartFilterNoRule"), nullptr);
    // A filter without rules matches everything, so the activity of distance 0 comes back and the
    // count is 3, not 2.
    EXPECT_EQ(count->text(), "3 activité(s) correspondante(s)");

    auto* name = sheetChild<QLineEdit>(editor, "smartFilterName");
    auto* save = sheetChild<QPushButton>(editor, "smartFilterSave");
    // Spaces and tabs alone do not make a name.
    name->setText(" \t ");
    EXPECT_FALSE(save->isEnabled());
    name->setText("Longues ");
    EXPECT_TRUE(save->isEnabled());
    QSignalSpy saved(&editor, &SmartFilterEditor::saveRequested);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(saved.count(), 1);
    // The name is handed over as typed, trailing space included; blanks matter only to whether the
    // button is enabled.
    EXPECT_EQ(saved.at(0).at(0).value<SmartFilter>().name, "Longues ");
}

TEST_F(FilterEditorTest, ChoosingAFieldResetsTheRule)
{
    add({.title = "a", .tags = {"Crêtes", "Alpes"}});
    reload();
    SmartFilter draft = SmartFilterEditing::newFilter();
    // A leftover from the distance rule, which setField has to clear: 12 kept as a value would
    // mean nothing for a date or a tag.
    draft.rules[0].number1 = 12;
    struct Case {
        SmartFilterField field;
        SmartFilterOperator op;
        std::string value;
    };
    for (const Case& c : {Case{SmartFilterField::date, SmartFilterOperator::after, ""},
                          Case{SmartFilterField::activityType, SmartFilterOperator::isEqual, "cycling.road"},
                          Case{SmartFilterField::tag, SmartFilterOperator::contains, "Alpes"},
                          Case{SmartFilterField::raid, SmartFilterOperator::isTrue, ""}}) {
        // A fresh copy for each case, so that no case starts from the result of the one before.
        SmartFilterRule rule = draft.rules[0];
        SmartFilterEditing::setField(rule, c.field, model);
        EXPECT_EQ(rule.op, c.op);
        // The tag proposed is "Alpes" although "Crêtes" was given first: the value comes from the
        // model, not from the order of entry.
        EXPECT_EQ(rule.stringValue, c.value);
        EXPECT_EQ(rule.number1, 0);
        EXPECT_EQ(rule.number2, 0);
    }
    EXPECT_EQ(SmartFilterEditing::operatorLabel(SmartFilterOperator::isTrue, SmartFilterField::published), "est publié");
    EXPECT_EQ(SmartFilterEditing::operatorLabel(SmartFilterOperator::isFalse, SmartFilterField::raid), "hors raid");
}

TEST_F(FilterEditorTest, BetweenShowsASecondNumberAndKeepsItWhenHidden)
{
    reload();
    SmartFilter draft = SmartFilterEditing::newFilter();
    // A second number set while the operator does not show one; it has to survive the switch to
    // "between" and back.
    draft.rules[0].number2 = 7;
    SmartFilterEditor editor(model, draft);
    editor.show();
    EXPECT_EQ(editor.findChild<QLineEdit*>("ruleNumber2"), nullptr);
    auto* op = sheetChild<QComboBox>(editor, "ruleOperator");
    // Setting the index does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    op->setCurrentIndex(2);
    emit op->activated(2);
    QApplication::processEvents();
    EXPECT_NE(editor.findChild<QLineEdit*>("ruleNumber2"), nullptr);
    // Looked up again rather than reused, as changing the operator may have rebuilt the rule's
    // widgets.
    op = sheetChild<QComboBox>(editor, "ruleOperator");
    emit op->activated(0);
    QApplication::processEvents();
    EXPECT_EQ(editor.draft().rules[0].number2, 7);
}

} // namespace
} // namespace corvel
