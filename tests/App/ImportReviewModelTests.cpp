// The import review's model, without widgets: the first pending proposal, the
// edits of it, the naming of its title from its route and the confirmations.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "Corvel/Library/ImportReviewModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Import/GeocodeThrottler.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Platform/Numbers.h"
#include "tests/App/HubFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// A reverse geocoder on 127.0.0.1 that names the places of a track going north
// "Les Houches" then "Argentière", or refuses them all.
struct Places {
    // Only the server and the throttler exist when the body starts. The two geocoders are pointers
    // because the first needs an address that is known only after start().
    explicit Places(bool named)
    {
        server.http.Get("/reverse", [named](const httplib::Request& req, httplib::Response& res) {
            if (!named) {
                // The refusal is an ordinary successful response whose body holds an error, so the
                // geocoder must read the body to notice it.
                res.set_content(R"({"error":"Unable to geocode"})", "application/json");
                return;
            }
            const double latitude = Numbers::parseDouble(req.get_param_value("lat")).value_or(0);
            // The first latitudes get one name and the others the second: 45.003 answers "Les
            // Houches", 45.004 and above "Argentière". A missing or unreadable latitude counts as
            // 0 and so gets the first name.
            const std::string town = latitude < 45.004 ? "Les Houches" : "Argentière";
            res.set_content(R"({"category":"place","type":"town","name":")" + town + R"(","address":{"town":")"
                                + town + R"(","country":"France"}})",
                            "application/json");
        });
        server.start();
        // The server's address is known once it runs.
        nominatim = std::make_unique<NominatimGeocoder>(NominatimGeocoder::Configuration{server.base(), "fr"});
        geocoder = std::make_unique<ReverseGeocoder>(*nominatim, throttler);
    }
    // Allows 1000 requests a second, far more than these tests make, so that they do not spend
    // their time waiting for the throttler.
    static GeocodeThrottler::Configuration quick()
    {
        GeocodeThrottler::Configuration configuration;
        configuration.maxRequests = 1000;
        configuration.window = 1s;
        configuration.margin = 10ms;
        return configuration;
    }

    // The geocoder comes last because it is built on the other members; it is then also the first
    // to be destroyed.
    test::LoopbackServer server;
    GeocodeThrottler throttler{quick()};
    std::unique_ptr<NominatimGeocoder> nominatim;
    std::unique_ptr<ReverseGeocoder> geocoder;
};

class ImportReviewModelTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(ImportReviewModelTest, TheFirstProposalBringsItsSuggestionsAndKeepsTheEditsWhileItStays)
{
    // Built on an empty hub and never rebuilt in this test: what it shows later comes from
    // following the hub's pending list.
    ImportReviewModel review(hub);
    EXPECT_EQ(review.shown(), nullptr);
    EXPECT_EQ(review.pendingCount(), 0U);

    const auto a = test::writeGpx(files / "a.gpx", 1, "Col du Lautaret");
    const auto b = test::writeGpx(files / "b.gpx", 2, "Second");
    test::await(hub.imports().prepareImport({a, b}));
    ASSERT_NE(review.shown(), nullptr);
    EXPECT_EQ(review.shown()->sourceURL, a);
    EXPECT_EQ(review.pendingCount(), 2U);
    EXPECT_EQ(review.editedTitle(), "Col du Lautaret");
    EXPECT_FALSE(review.editedIsCourse());

    // All three edits differ from what the file suggested, so a reset would show in each of them.
    review.setEditedTitle("Mon titre");
    review.setEditedType(ActivityType::hiking);
    review.setEditedIsCourse(true);
    // A change of the list that keeps the first proposal keeps the edits.
    hub.imports().dismissPending(hub.pendingImports()[1]);
    EXPECT_EQ(review.pendingCount(), 1U);
    EXPECT_EQ(review.editedTitle(), "Mon titre");
    EXPECT_EQ(review.editedType(), ActivityType::hiking);

    // A new first proposal brings its own.
    test::await(hub.imports().prepareImport({b}));
    // The new preparation replaced the list, so b is now first. The title, the type and the course
    // flag edited for a must all be gone, or b would be imported with them.
    EXPECT_EQ(review.editedTitle(), "Second");
    // The type falls back to "other" when the file suggests none.
    EXPECT_EQ(review.editedType(), hub.pendingImports()[0].suggestedActivityType.value_or(ActivityType::other));
    EXPECT_FALSE(review.editedIsCourse());
}

TEST_F(ImportReviewModelTest, ConfirmingImportsTheEditsAndNoPressCountsTwiceWhileItRuns)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    test::await(hub.imports().prepareImport({a, b}));
    ImportReviewModel review(hub);
    review.setEditedTitle("Lac Blanc");
    review.setEditedType(ActivityType::hiking);
    review.setEditedIsCourse(true);
    QSignalSpy canConfirm(&review, &ImportReviewModel::canConfirmChanged);

    // Returns while the import is still running; canConfirm() is already false at that point,
    // which is what makes the second press below do nothing.
    review.confirm();
    EXPECT_FALSE(review.canConfirm());
    review.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.canConfirm(); }, 10000));
    // One change to false at the start and one back to true at the end. A second press that
    // started an import of its own would raise the count.
    EXPECT_EQ(canConfirm.count(), 2);
    const auto stored = hub.repository().fetchSummaries();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].title, "Lac Blanc");
    EXPECT_EQ(stored[0].activityType, ActivityType::hiking);
    EXPECT_TRUE(stored[0].isCourse);
    // The confirmed proposal has left the list, so the review moves on to b by itself.
    ASSERT_NE(review.shown(), nullptr);
    EXPECT_EQ(review.shown()->sourceURL, b);

    // Ignoring the last proposal empties the review without importing it: the library still holds
    // the single activity confirmed above.
    review.ignore();
    EXPECT_EQ(review.shown(), nullptr);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1U);
}

TEST_F(ImportReviewModelTest, TheTitleIsNamedFromTheRouteOrLeftAsItIs)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        // Declared before the hub that is given its geocoder, so it is destroyed after that hub.
        // Each round has its own server, folder and hub, and nothing carries over from one to the
        // other.
        Places places(named);
        test::TempDir folder;
        AppServices local{AppServices::Folders::under(folder.path())};
        local.setReverseGeocoder(*places.geocoder);
        test::await(local.imports().prepareImport({test::writeGpx(folder / "a.gpx", 1, "Avant")}));
        ImportReviewModel review(local);
        QSignalSpy naming(&review, &ImportReviewModel::isNamingChanged);

        // The job is held rather than awaited, so the model can be observed and pressed again
        // while it runs.
        auto running = review.nameFromRoute();
        EXPECT_TRUE(review.isNaming());
        // A second press while it runs does nothing.
        test::await(review.nameFromRoute());
        test::await(std::move(running));
        EXPECT_FALSE(review.isNaming());
        // True once and false once: the second press must not announce a naming of its own.
        EXPECT_EQ(naming.count(), 2);
        // With names found, the title joins the place of the start and that of the end. When the
        // server refuses both, the title read from the file stays.
        if (named)
            EXPECT_EQ(review.editedTitle(), "Les Houches → Argentière");
        else
            EXPECT_EQ(review.editedTitle(), "Avant");
    }
}

// "Tout importer" after a first file with a type of its own: the files without
// one keep what their own import proposes ("Autre") until the user chooses a
// type in the sheet, and then take that one; a file's own type always stays.
TEST_F(ImportReviewModelTest, ImportingAllGivesTheSheetsTypeToUntypedFilesOnlyOnceChosen)
{
    // One round of the test: the type picked in the sheet, if there is one, and the type the two
    // untyped files must end up with.
    struct Case {
        const char* what;
        std::optional<ActivityType> chosen;
        ActivityType untyped;
    };
    const std::vector<Case> cases{{"nothing chosen", std::nullopt, ActivityType::other},
                                  {"hiking chosen", ActivityType::hiking, ActivityType::hiking}};
    // Counts on across both cases, so the six files are numbered 1 to 6 and no two are written
    // with the same number.
    int day = 0;
    for (const Case& c : cases) {
        std::vector<std::filesystem::path> batch;
        for (const char* name : {"Course", "Pagaie", "Trail"}) {
            const auto file = test::writeGpx(files / (c.what + std::string("-") + name + ".gpx"), ++day, name);
            // Only the first file of a batch gets a type, written just inside its track element;
            // the five characters replaced are the opening tag itself. The other two files stay
            // untyped.
            if (batch.empty()) {
                std::ifstream in(file);
                std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                body.replace(body.find("<trk>"), 5, "<trk><type>running</type>");
                std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
            }
            batch.push_back(file);
        }
        test::await(hub.imports().prepareImport(batch));
        ImportReviewModel review(hub);
        ASSERT_EQ(review.pendingCount(), 3U) << c.what;
        ASSERT_EQ(hub.pendingImports()[0].suggestedActivityType, ActivityType::running) << c.what;
        ASSERT_FALSE(hub.pendingImports()[1].suggestedActivityType) << c.what;
        EXPECT_EQ(review.editedType(), ActivityType::running) << c.what << ": the sheet shows the first file's type";
        // The type shown is only the first file's suggestion. Kept apart from a choice of the
        // user, it cannot spread to the other files: without this, "running" would be given to all
        // three.
        EXPECT_EQ(review.chosenType(), std::nullopt) << c.what;
        if (c.chosen)
            review.setEditedType(*c.chosen);

        review.confirmAll();
        // Both conditions are needed: the list may be empty before the model is ready for another
        // confirmation.
        ASSERT_TRUE(QTest::qWaitFor([&] { return review.pendingCount() == 0 && review.canConfirm(); }, 20000))
            << c.what;
        EXPECT_TRUE(hub.importError().isNull()) << c.what;
        // Looked up by title, so the checks do not depend on the order in which the store returns
        // the activities.
        std::map<std::string, ActivityType> types;
        for (const auto& s : hub.repository().fetchSummaries())
            types[s.title] = s.activityType;
        EXPECT_EQ(types["Course"], ActivityType::running) << c.what;
        EXPECT_EQ(types["Pagaie"], c.untyped) << c.what;
        EXPECT_EQ(types["Trail"], c.untyped) << c.what;
        // The next batch starts from an empty library.
        for (const auto& s : hub.repository().fetchSummaries())
            hub.repository().deleteActivity(s.id);
    }
}

} // namespace
} // namespace corvel
