// Every card and overlay of every film format laid out with long texts: no
// text leaves its panel or the frame, none runs into another; and pictures of
// them, written to <build>/screens/film-layout-*.png for a person to look at.
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "CorvelCore/Import/GPXParser.h"
#include "tests/Video/FilmTestSupport.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/RaidVideoExporter.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {
namespace {

namespace E = Film;
namespace R = RaidVideoExporter;
namespace fs = std::filesystem;
using E::FilmText;

// The name joins the format's raw value and the base height, as in "landscape1080" or "square720".
// It identifies the size in failure messages, forms part of the picture file names, and is
// compared as text by the picture test to skip two sizes, so a change to its form must be carried
// there too.
struct FilmSize {
    VideoFormat format;
    int width;
    int height;
    std::string name;
};

/// Every size the film options offer: each format at each quality.
std::vector<FilmSize> filmSizes()
{
    std::vector<FilmSize> sizes;
    // Formats are the outer loop, so the qualities of one format follow each other. The tests that
    // remember the first size seen of a format therefore compare its later qualities with its
    // first one.
    for (VideoFormat format : allCases<VideoFormat>())
        for (VideoQuality quality : allCases<VideoQuality>()) {
            const auto [w, h] = pixelSize(format, baseHeight(quality));
            sizes.push_back({format, w, h, std::string(rawValue(format)) + std::to_string(baseHeight(quality))});
        }
    return sizes;
}

/// Half a pixel of slack: boxes that only touch are apart.
QRectF inner(const QRectF& r) { return r.adjusted(0.5, 0.5, -0.5, -0.5); }
// The slack is given to the box and not to what holds it: a box starting at x = -0.4 passes in a
// frame that starts at 0, since it is tested from 0.1, while one starting at -0.6 is tested from
// -0.1 and fails.
bool inside(const QRectF& box, const QRectF& within) { return within.contains(inner(box)); }

// Gives the text with the position and size of its box, so that a failure can be placed in the
// frame without drawing it.
std::string describe(const FilmText& t)
{
    const QRectF& b = t.box;
    return "« " + t.text.toStdString() + " » at (" + std::to_string(b.x()) + ", " + std::to_string(b.y()) + ") " +
           std::to_string(b.width()) + " × " + std::to_string(b.height());
}

/// No text outside the frame or its own box, none over another or over a shape it must keep clear of.
void expectLaidOut(const std::vector<FilmText>& texts, const std::vector<QRectF>& shapes, const FilmSize& size,
                   const std::string& what)
{
    const QRectF frame(0, 0, size.width, size.height);
    // These are EXPECT checks, so one bad text does not hide the others: a single run reports each
    // text that is out of place.
    for (const FilmText& t : texts) {
        EXPECT_FALSE(t.text.isEmpty()) << what << " " << size.name;
        EXPECT_TRUE(inside(t.box, frame)) << what << " " << size.name << ": off the frame " << describe(t);
        // An empty `within` means that the text belongs to no panel; it is then held to the frame
        // alone.
        if (!t.within.isEmpty())
            EXPECT_TRUE(inside(t.box, t.within)) << what << " " << size.name << ": off its panel " << describe(t);
        // The shape keeps its full size and only the text's box is shrunk, so a text may reach at
        // most half a pixel into a shape.
        for (const QRectF& shape : shapes)
            EXPECT_FALSE(inner(t.box).intersects(shape)) << what << " " << size.name << ": over a shape " << describe(t);
    }
    // Starting j after i compares each pair once and never a text with itself: five texts make ten
    // comparisons. Both boxes are shrunk here, so two neighbours may overlap by up to a pixel in
    // total before it counts as a collision.
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(inner(texts[i].box).intersects(inner(texts[j].box)))
                << what << " " << size.name << ": " << describe(texts[i]) << " runs into " << describe(texts[j]);
}

// Many short words: this title has plenty of spaces to wrap at, where the next one has none and
// can only be shrunk or cut.
const std::string longTitle = "Grande traversée du Queyras et du Haut-Ubaye par les cols de l'Izoard et d'Agnel";
const std::string oneWordTitle = "Hochalpenstraßenkehrenwanderwegabschnittsbeschilderung";
const std::string longDate = "dimanche 29 septembre 2024 à 07:45 · Saint-Véran, Hautes-Alpes";

/// The end card of a long activity: every line the activity film can give, with long figures.
std::vector<VideoSummaryLine> fullSummary()
{
    // The values take long forms on purpose, with thousands, three-digit hours and decimals, to
    // press on the width of the panel. The thirteen lines press on its height.
    return {{"Distance", "1 042,22 km"},       {"Durée", "122h 04m"},          {"En mouvement", "98h 12m"},
            {"En pause", "23h 52m"},           {"Temps en montée", "51h 40m"},  {"Temps en descente", "38h 05m"},
            {"Temps à plat", "8h 27m"},        {"Dénivelé +", "12 345 m"},      {"Dénivelé \u2212", "12 298 m"},
            {"Vitesse moy.", "10,7 km/h"},     {"Vitesse max", "78,4 km/h"},    {"FC moyenne", "142 bpm"},
            {"FC max", "196 bpm"}};
}

std::vector<std::vector<VideoSummaryLine>> summaries()
{
    // Kept in a local because the shorter summaries are iterator ranges over it: both ends of a
    // range must come from the same vector, which two calls of fullSummary() would not give.
    const auto full = fullSummary();
    // From no line at all (a card with just its title and footer) through one and four to the full
    // thirteen, then three lines whose labels and values are both long. An odd count and a count
    // of one also try a last row that may not be full.
    return {{}, {full.begin(), full.begin() + 1}, {full.begin(), full.begin() + 4}, full,
            {{"Dénivelé positif", "42,22 km"}, {"Vitesse moyenne", "2h 04m"}, {"Temps en descente", "12 345 m"}}};
}

TEST(FilmLayout, CardsOfEveryFormatKeepTheirTextsApartAndWithinTheirPanel)
{
    for (const FilmSize& size : filmSizes()) {
        // Layout lengths are multiples of s, which follows the frame's smaller side; it is passed
        // to each layout call together with the frame's size in pixels.
        const double s = E::scaleUnit(size.width, size.height);
        for (const std::string& title : {std::string("Tour du lac"), longTitle, oneWordTitle}) {
            // The title card, a raid stage's card and the end card, as the films ask for them.
            for (const std::optional<std::string>& subtitle :
                 {std::optional<std::string>("samedi 18 mai 2024 à 09:12"), std::optional<std::string>(longDate)}) {
                // An empty summary and no footer leave the title and its subtitle, so the last
                // text of the card is the end of the date.
                const E::CardLayout card = E::cardLayout(title, subtitle, {}, s, size.width, size.height, std::nullopt);
                expectLaidOut(card.texts, {}, size, "title card");
                // Fatal, because front() and back() below need texts to exist, and with a single
                // one they would compare the title with itself.
                ASSERT_GE(card.texts.size(), 2u);
                // The date is never drawn larger than the title.
                EXPECT_LE(card.texts.back().font.pixelSize(), card.texts.front().font.pixelSize()) << size.name;
            }
            for (const auto& summary : summaries()) {
                // The second site is one long word without a space, so the footer cannot be
                // wrapped between words.
                for (const std::string& site : {std::string("Corvel"), std::string("les-carnets-de-montagne.example.org")}) {
                    const E::CardLayout card =
                        E::cardLayout(title, std::nullopt, summary, s, size.width, size.height, "Réalisé avec " + site);
                    // Fatal, because back() on an empty vector is undefined.
                    ASSERT_FALSE(card.texts.empty());
                    // The footer, the last text, keeps clear of the panel.
                    expectLaidOut(card.texts, {}, size, "end card of " + std::to_string(summary.size()) + " lines");
                    EXPECT_FALSE(inner(card.texts.back().box).intersects(card.panel)) << size.name << " " << summary.size();
                    // expectLaidOut looks at the texts alone, so the panel drawn behind them has
                    // to be held to the frame separately.
                    EXPECT_TRUE(inside(card.panel, QRectF(0, 0, size.width, size.height))) << size.name;
                }
            }
        }
    }
}

// Far longer than a card is wide at a readable size, so that a subtitle made with it has to take
// several lines. The two literals are joined by the compiler into one string.
const char* const longRaidPlace = "Grande traversée des Alpes du lac Léman à la Méditerranée par le Chablais, le Beaufortain, "
                                  "la Vanoise, le Queyras, le Haut-Ubaye, le Mercantour et la vallée des Merveilles";

const char* const sixLongNames[] = {"Marie-Christine de La Rochefoucauld-Montbel", "Jean-Baptiste de La Rochefoucauld",
                                    "Anne-Sophie Vandenberghe",                      "Maximilien-Alexandre Oberkampf",
                                    "Bénédicte Castelnau-Magnoac",                  "Guillaume-Henri Vanderstraeten"};

// A raid with a long title, six summary lines and the first `participants` of six built-in names.
// The count must not exceed 6, since the names are read by index without a check; 0 gives a raid
// without participants, to which a test can add its own.
RaidVideoConfig raidConfig(const FilmSize& size, std::size_t participants)
{
    RaidVideoConfig c;
    c.width = size.width;
    c.height = size.height;
    c.title = longTitle;
    c.dateText = "du 3 au 17 juin 2024";
    c.place = "Queyras, Haut-Ubaye et Mercantour";
    c.summary = {{"Étapes", "14"},           {"Distance", "1 042,2 km"},   {"Durée", "122 h 04 min"},
                 {"Dénivelé +", "12 345 m"}, {"En mouvement", "98 h 12 min"}, {"En pause", "23 h 52 min"}};
    // Short and long names are mixed, down to one of two letters, so that neighbours of very
    // different widths stand side by side.
    const char* names[] = {"Nicolas Duran", "Jean-Baptiste de La Rochefoucauld", "Anne-Sophie Vandenberghe",
                           "Magali Rey", "Maximilien-Alexandre Oberkampf", "Li"};
    for (std::size_t i = 0; i < participants; ++i)
        c.participants.push_back({names[i], {}});
    return c;
}

TEST(FilmLayout, RaidCardsOfEveryFormatWithOneToSixParticipants)
{
    for (const FilmSize& size : filmSizes()) {
        const double s = E::scaleUnit(size.width, size.height);
        for (std::size_t n = 1; n <= 6; ++n) {
            const RaidVideoConfig c = raidConfig(size, n);
            // Both layouts are computed when the list is built and live until the loop ends, so
            // the references bound here stay valid. The label travels with its layout to tell the
            // two cards apart in a failure.
            for (const auto& [card, layout] : {std::pair{"raid title card", R::introLayout(c, size.width, size.height, s)},
                                               std::pair{"raid end card", R::outroLayout(c, size.width, size.height, s)}}) {
                // One disc is expected for each participant. Without this, a layout that dropped a
                // participant would pass the checks below, which look only at the discs that are
                // there.
                EXPECT_EQ(layout.discs.size(), n) << card << " " << size.name;
                // The discs are passed as shapes to keep clear of, so neither a name nor a title
                // line may run over one.
                expectLaidOut(layout.texts, layout.discs, size, std::string(card) + " of " + std::to_string(n));
                for (std::size_t i = 0; i < layout.discs.size(); ++i) {
                    EXPECT_TRUE(inside(layout.discs[i], QRectF(0, 0, size.width, size.height))) << card << " " << size.name;
                    // expectLaidOut compares texts with texts and texts with discs; the discs are
                    // compared with each other here.
                    for (std::size_t j = i + 1; j < layout.discs.size(); ++j)
                        EXPECT_FALSE(inner(layout.discs[i]).intersects(inner(layout.discs[j]))) << card << " " << size.name;
                }
            }
        }
        // Six long names: each whole, on one line or on two lines one above the other, in every format.
        RaidVideoConfig c = raidConfig(size, 0);
        // The configuration was made with no participants, so the long names are the whole list
        // and do not follow the short ones.
        for (const char* name : sixLongNames)
            c.participants.push_back({name, {}});
        for (const auto& [card, layout] : {std::pair{"raid title card", R::introLayout(c, size.width, size.height, s)},
                                           std::pair{"raid end card", R::outroLayout(c, size.width, size.height, s)}}) {
            expectLaidOut(layout.texts, layout.discs, size, std::string(card) + " of six long names");
            for (const char* name : sixLongNames) {
                const QString whole = QString::fromUtf8(name);
                bool found = false;
                // A name is found either as one text or as two consecutive texts, so the search
                // relies on the layout giving the two lines of a name one right after the other. A
                // name cut with an ellipsis matches neither way and is reported.
                for (std::size_t i = 0; i < layout.texts.size() && !found; ++i) {
                    const FilmText& t = layout.texts[i];
                    found = t.text == whole;
                    // The last text has no successor; without this test texts[i + 1] would read
                    // past the end.
                    if (!found && i + 1 < layout.texts.size()) {
                        const FilmText& below = layout.texts[i + 1];
                        // The break falls on a space that neither line keeps, so one is put back
                        // before comparing. The second line must start no higher than the end of
                        // the first and share its centre to half a pixel, which rules out two
                        // halves set side by side.
                        found = t.text + u' ' + below.text == whole && below.box.top() >= t.box.bottom() - 0.5 &&
                                std::abs(below.box.center().x() - t.box.center().x()) < 0.5;
                    }
                }
                EXPECT_TRUE(found) << card << " " << size.name << ": « " << name << " » is not whole";
            }
        }
    }
}

// A raid's long subtitle (its dates and a long place) wraps on as many lines
// as its card holds above the participants: whole on square and portrait
// cards, and never over the title, the discs or the names, nor out of the card.
TEST(FilmLayout, ARaidsLongSubtitleWrapsOnTheLinesItsCardHolds)
{
    const std::string place = longRaidPlace;
    for (const FilmSize& size : filmSizes()) {
        const double s = E::scaleUnit(size.width, size.height);
        // Without participants the subtitle has the lower part of the card to itself; with six,
        // the discs and names compete with it for the height.
        for (std::size_t n : {std::size_t{0}, std::size_t{6}}) {
            RaidVideoConfig c = raidConfig(size, n);
            c.place = place;
            const R::RaidCardLayout layout = R::introLayout(c, size.width, size.height, s);
            const std::string context = size.name + " with " + std::to_string(n) + " participants";
            expectLaidOut(layout.texts, layout.discs, size, "raid title card " + context);
            // The expected text comes from the same function that joins the date and the place, so
            // the test does not depend on how they are separated.
            const QString subtitle = QString::fromStdString(R::cardSubtitle(c.dateText, c.place));
            // The subtitle's lines follow each other from the one that starts it.
            std::size_t first = 0;
            // section(' ', 0, 1) keeps the first two words of a text, such as "du 3" from "du 3 au
            // 17 juin 2024". The search stops at the first text whose two words open the subtitle,
            // or at size() if none does, which the assertion below turns into a failure.
            while (first < layout.texts.size() && !subtitle.startsWith(layout.texts[first].text.section(u' ', 0, 1)))
                ++first;
            ASSERT_LT(first, layout.texts.size()) << context;
            QString joined;
            std::size_t lines = 0;
            // The lines are joined until they are as long as the whole subtitle, which stops the
            // loop before it takes in the texts that come after it, such as names. Lengths are
            // compared after simplified(), so a doubled or trailing space does not end the loop
            // too early.
            for (std::size_t i = first; i < layout.texts.size() && joined.simplified().size() < subtitle.simplified().size(); ++i, ++lines) {
                joined += (joined.isEmpty() ? QString() : QStringLiteral(" ")) + layout.texts[i].text;
                // The first line is left out: the text before it is not part of the subtitle, and
                // at index 0 there is none.
                if (i > first)
                    EXPECT_GE(layout.texts[i].box.top(), layout.texts[i - 1].box.bottom() - 0.5) << context;
            }
            // A place this long must wrap; a single line would mean that it was cut or squeezed
            // instead.
            EXPECT_GE(lines, 2u) << context;
            // Broken at a space, which the line's end or start leaves out.
            if (size.format != VideoFormat::landscape)
                EXPECT_EQ(joined.simplified(), subtitle.simplified()) << context << ": the subtitle is not whole";
            else
                EXPECT_TRUE(joined.simplified() == subtitle.simplified() || joined.endsWith(u'\u2026'))
                    << context << ": " << joined.toStdString();
            // texts[first + lines - 1] is the last subtitle line joined above. Each disc must
            // start at or below its end; no slack is given here. With no participants there is
            // nothing to compare.
            for (const QRectF& disc : layout.discs)
                EXPECT_GE(disc.top(), layout.texts[first + lines - 1].box.bottom()) << context;
        }
    }
}

// Each of the five readings is set, with wide values, so the display is about as large as it gets.
// 86399 is 24 × 3600 - 1, the last second of a day; the speed is in metres per second, 88 km/h
// being about 24.4; the negative slope adds a sign to its width.
Hud fullestHud()
{
    Hud h;
    h.time = dateFromSeconds(86399);
    h.altitude = 4807.4;
    h.speed = 88.0 / 3.6;
    h.heart = 196;
    h.slope = -24.6;
    return h;
}

/// The layouts a film of this format can have: the format's own and those of the built-in templates of its format.
std::vector<VideoLayout> layoutsOf(VideoFormat format)
{
    // The format's own layout is at index 0 and the templates follow in a fixed order, so an index
    // means the same layout at each quality. The tests below use it as a key to compare sizes.
    std::vector<VideoLayout> layouts{VideoLayout::defaultLayout(format)};
    for (const VideoTemplate& t : VideoTemplate::builtins())
        if (t.format == format)
            layouts.push_back(t.layout);
    return layouts;
}

TEST(FilmLayout, TheDisplayTheProfileAndThePassBannerKeepApartInEveryFormat)
{
    const QString passName = QStringLiteral("Col de la Croix de Fer par le Glandon"); // longer than most passes
    // Each format's banners at each quality, in units of s: one rule places them alike at every size.
    std::map<std::pair<VideoFormat, std::size_t>, QRectF> bannerInUnits;
    for (const FilmSize& size : filmSizes()) {
        const double s = E::scaleUnit(size.width, size.height);
        const QRectF frame(0, 0, size.width, size.height);
        const std::vector<VideoLayout> layouts = layoutsOf(size.format);
        for (std::size_t layoutIndex = 0; layoutIndex < layouts.size(); ++layoutIndex) {
            const VideoLayout& layout = layouts[layoutIndex];
            // A layout may have no profile. An empty rectangle then stands for it in the calls
            // below, and the checks against the profile are skipped.
            const QRectF profile = layout.profile ? E::zoneRect(*layout.profile, size.width, size.height) : QRectF();
            const E::HudLayout display = E::hudLayout(fullestHud(), s, size.width, size.height, profile);
            // One line for each reading that fullestHud() sets: time, altitude, speed, heart and
            // slope.
            ASSERT_EQ(display.lines.size(), 5u) << size.name;
            EXPECT_TRUE(inside(display.box, frame)) << size.name;
            std::vector<QRectF> shapes;
            if (!profile.isEmpty()) {
                EXPECT_FALSE(inner(display.box).intersects(profile)) << size.name << ": the display covers the profile";
                shapes.push_back(profile);
            }
            expectLaidOut(display.lines, shapes, size, "display");
            // The exact position is fixed for the format's own layout alone; a template may put
            // its profile elsewhere and move the display with it.
            if (layout == VideoLayout::defaultLayout(size.format)) {
                // Landscape keeps the corner column; square and portrait, whose profile spans the foot, a row above it.
                const bool column = size.format == VideoFormat::landscape;
                // In landscape at 1280 × 720, where s is 1, the box is 144 high and starts at 720
                // - 20 - 144 = 556. At 1920 × 1080, s is 1.5 and it is 216 high, starting at 1080
                // - 30 - 216 = 834.
                EXPECT_DOUBLE_EQ(display.box.height(), column ? 144 * s : 40 * s) << size.name;
                EXPECT_DOUBLE_EQ(display.box.y(), column ? size.height - 20 * s - 144 * s : profile.y() - 10 * s - 40 * s)
                    << size.name;
            }

            // The areas that the banner must avoid. The display comes from hudLayout() above, so
            // it has to be laid out before the banner.
            const QRectF keepClear[2] = {display.box, profile};
            const E::BannerLayout banner = E::passBanner(passName, QStringLiteral("2 067 m"), s, size.width, size.height,
                                                         keepClear);
            EXPECT_TRUE(inside(banner.banner, frame)) << size.name;
            EXPECT_FALSE(inner(banner.banner).intersects(display.box)) << size.name << ": the banner covers the display";
            if (!profile.isEmpty())
                EXPECT_FALSE(inner(banner.banner).intersects(profile)) << size.name << ": the banner covers the profile";
            // Fatal, because the altitude is dereferenced further down.
            ASSERT_TRUE(banner.altitude);
            const QRectF units(banner.banner.x() / s, banner.banner.y() / s, banner.banner.width() / s, banner.banner.height() / s);
            // The first quality of a format records where its banner stands, and later ones are
            // compared with it. The bottom edge is compared rather than the top, and the
            // tolerances are in units of s: 1.5 units are 2.25 pixels where s is 1.5.
            if (const auto seen = bannerInUnits.find({size.format, layoutIndex}); seen != bannerInUnits.end()) {
                EXPECT_NEAR(units.x(), seen->second.x(), 1.5) << size.name << " layout " << layoutIndex;
                EXPECT_NEAR(units.bottom(), seen->second.bottom(), 1.5) << size.name << " layout " << layoutIndex;
                EXPECT_NEAR(units.width(), seen->second.width(), 3) << size.name << " layout " << layoutIndex;
            } else {
                bannerInUnits[{size.format, layoutIndex}] = units;
            }
            if (size.format == VideoFormat::landscape && layout == VideoLayout::defaultLayout(size.format)) {
                // A short name slides into the room between the display and the profile, at its own height.
                const E::BannerLayout shortName =
                    E::passBanner(QStringLiteral("Col de Korita"), QStringLiteral("744 m"), s, size.width, size.height, keepClear);
                // The banner's foot stands 46 units above the bottom of the frame: at y = 674 in a
                // frame 720 high with s = 1.
                EXPECT_DOUBLE_EQ(shortName.banner.y(), size.height - 46 * s - shortName.banner.height()) << size.name;
                EXPECT_LE(shortName.banner.right(), profile.x()) << size.name;
            }
            expectLaidOut({banner.name, *banner.altitude}, {}, size, "pass banner");

            // A pill of a long city name near each corner of the frame stays within it.
            for (const QPointF p : {QPointF(2, 2), QPointF(size.width - 2, 2), QPointF(2, size.height - 2),
                                    QPointF(size.width - 2, size.height - 2), QPointF(size.width / 2.0, size.height / 2.0)}) {
                // The points lie 2 pixels from the corners, so a pill centred on one would cross
                // the edge: it has to be pushed inwards. The last point, the middle of the frame,
                // is the case with room around it.
                const E::PillLayout pill =
                    E::poiPill(QStringLiteral("Saint-Martin-de-Belleville-les-Ménuires"), p, s, size.width, size.height);
                EXPECT_TRUE(inside(pill.pill, frame)) << size.name;
                expectLaidOut({pill.name}, {}, size, "pill");
            }
            // The inset of a wide and of a tall picture stays in the frame.
            const QRectF media = E::zoneRect(layout.media, size.width, size.height);
            // One picture is wider than the zone is likely to be and the other taller, so both the
            // width and the height get to limit the inset.
            for (const QSizeF picture : {QSizeF(1920, 1080), QSizeF(1080, 1920)})
                EXPECT_TRUE(inside(E::insetPictureRect(picture, media, s), frame)) << size.name;
        }
    }
}

TEST(FilmLayout, APassBannerStandsInTheSameUnitsAtEveryResolutionOfItsShape)
{
    // Names that fit, that shrink and that are cut; with and without their altitude; beside the
    // fullest display and a short one, in every layout of each shape. Where the banner goes is
    // decided in units of s, so 720p, 1080p and 4K put it alike; its texts are the frame's own.
    const std::vector<QString> names{QStringLiteral("Col de Korita"), QStringLiteral("Passo dello Stelvio"),
                                     QStringLiteral("Col de la Croix de Fer par le Glandon"),
                                     QStringLiteral("Col de la Croix de Fer par le Glandon et la Madeleine, versant nord")};
    const std::vector<std::optional<QString>> altitudes{QStringLiteral("2 067 m"), std::nullopt};
    // Heart and slope are left unset and the values are short, which gives a smaller display than
    // the fullest one and so a different room for the banner.
    Hud shortHud;
    shortHud.time = dateFromSeconds(600);
    shortHud.altitude = 212;
    shortHud.speed = 4.0 / 3.6;
    const std::vector<Hud> huds{fullestHud(), shortHud};
    struct Seen {
        std::string size;
        QRectF units;
    };
    // The key holds what decides a case apart from the quality: format, layout, display, name and
    // altitude. Two sizes with the same key must therefore place the banner alike.
    std::map<std::tuple<VideoFormat, std::size_t, std::size_t, std::size_t, std::size_t>, Seen> first;
    for (const FilmSize& size : filmSizes()) {
        const double s = E::scaleUnit(size.width, size.height);
        const std::vector<VideoLayout> layouts = layoutsOf(size.format);
        for (std::size_t l = 0; l < layouts.size(); ++l) {
            const QRectF profile = layouts[l].profile ? E::zoneRect(*layouts[l].profile, size.width, size.height) : QRectF();
            for (std::size_t h = 0; h < huds.size(); ++h) {
                const E::HudLayout display = E::hudLayout(huds[h], s, size.width, size.height, profile);
                // The profile may be empty here, when the layout has none; the banner then has the
                // display alone to avoid.
                const QRectF keepClear[2] = {display.box, profile};
                for (std::size_t n = 0; n < names.size(); ++n)
                    for (std::size_t a = 0; a < altitudes.size(); ++a) {
                        const E::BannerLayout banner =
                            E::passBanner(names[n], altitudes[a], s, size.width, size.height, keepClear);
                        const std::string context = size.name + " layout " + std::to_string(l) + " display " +
                                                    std::to_string(h) + " « " + names[n].toStdString() + " »" +
                                                    (altitudes[a] ? " with its altitude" : "");
                        EXPECT_FALSE(inner(banner.banner).intersects(display.box)) << context;
                        if (!profile.isEmpty())
                            EXPECT_FALSE(inner(banner.banner).intersects(profile)) << context;
                        // The altitude is optional in the result as in the request, so it is added
                        // only when the banner has one; the two texts are then checked against
                        // each other as well.
                        std::vector<FilmText> texts{banner.name};
                        if (banner.altitude)
                            texts.push_back(*banner.altitude);
                        expectLaidOut(texts, {}, size, context);
                        // Dividing by s removes the resolution: a banner at y = 900 with s = 1.5
                        // and one at y = 600 with s = 1 both stand at 600 units.
                        const QRectF units(banner.banner.x() / s, banner.banner.y() / s, banner.banner.width() / s,
                                           banner.banner.height() / s);
                        // try_emplace leaves an existing entry untouched and says whether it
                        // inserted one. The first size of a case is thus stored and has nothing to
                        // be compared with; each later one is measured against that first size, so
                        // small drifts cannot add up from one size to the next.
                        const auto [seen, isFirst] = first.try_emplace({size.format, l, h, n, a}, Seen{size.name, units});
                        if (isFirst)
                            continue;
                        const QRectF& then = seen->second.units;
                        EXPECT_NEAR(units.x(), then.x(), 0.5) << context << " against " << seen->second.size;
                        EXPECT_NEAR(units.y(), then.y(), 0.5) << context << " against " << seen->second.size;
                        // The width gets twice the tolerance of the other measures, as it follows
                        // the text, whose measured width does not scale exactly with the pixel
                        // size of the font.
                        EXPECT_NEAR(units.width(), then.width(), 1.0) << context << " against " << seen->second.size;
                        EXPECT_NEAR(units.height(), then.height(), 0.5) << context << " against " << seen->second.size;
                    }
            }
        }
    }
}

TEST(FilmLayout, APillHangsBelowItsPointRatherThanCoverTheDisplayOrAnotherLabel)
{
    const QString name = QStringLiteral("Zbevnica");
    const QPointF p(640, 360);
    // With nothing to avoid, the pill sits above its point. This is the reference that the last
    // check returns to.
    const QRectF free = E::poiPill(name, p, 1, 1280, 720).pill;
    EXPECT_LT(free.bottom(), p.y());
    // Spans y = 310 to 340 and x = 600 to 680, just above the point at (640, 360), in the place
    // where the pill would stand.
    const QRectF above[1] = {QRectF(600, 310, 80, 30)};
    const E::PillLayout moved = E::poiPill(name, p, 1, 1280, 720, above);
    EXPECT_GE(moved.pill.y(), p.y());
    EXPECT_TRUE(inside(moved.name.box, moved.pill));
    // Covered either way, it keeps its place above the point.
    const QRectF both[2] = {above[0], QRectF(600, 390, 80, 30)};
    // The second rectangle, from y = 390 to 420, blocks the place below as well. The comparison is
    // exact: with both places covered the pill must be the very same as with nothing around.
    EXPECT_EQ(E::poiPill(name, p, 1, 1280, 720, both).pill, free);
}

TEST(FilmLayout, AFilmIsLaidOutFromItsSmallerSide)
{
    // A portrait frame's texts are those of the landscape frame of its width: same sizes, same title.
    const E::CardLayout landscape = E::cardLayout("Tour du lac", std::string("12 mai"), {}, 1.5, 1920, 1080, std::nullopt);
    const E::CardLayout portrait =
        E::cardLayout("Tour du lac", std::string("12 mai"), {}, E::scaleUnit(1080, 1920), 1080, 1920, std::nullopt);
    EXPECT_EQ(portrait.texts.front().font.pixelSize(), landscape.texts.front().font.pixelSize());
    // The title's full size is 48 units: 48 × 1.5 = 72 pixels here, and 48 pixels in the cards
    // below, where s is 1.
    EXPECT_EQ(portrait.texts.front().font.pixelSize(), 72);
    // A title that does not fit goes on more lines before it is cut, at no less than half its size.
    const E::CardLayout lines = E::cardLayout(longTitle, std::nullopt, {}, 1, 720, 1280, std::nullopt);
    ASSERT_GE(lines.texts.size(), 2u);
    QStringList words;
    for (const FilmText& line : lines.texts) {
        words.push_back(line.text);
        // Half of the full 48 pixels.
        EXPECT_GE(line.font.pixelSize(), 24);
    }
    // Joining the lines with single spaces must give back the title, which shows that wrapping
    // lost no word and cut none.
    EXPECT_EQ(words.join(u' ').toStdString(), longTitle);
    // An unbreakable title too wide even at 0.45 of its size is cut with an ellipsis, never drawn past the panel.
    const E::CardLayout cut = E::cardLayout(oneWordTitle + oneWordTitle, std::nullopt, {}, 1, 720, 1280, std::nullopt);
    // The word is doubled so that it cannot fit even at the smallest size, and without a space it
    // has to stay a single text.
    ASSERT_EQ(cut.texts.size(), 1u);
    EXPECT_TRUE(cut.texts[0].text.endsWith(QChar(0x2026)));
    // 0.45 × 48 = 21.6, rounded to 22 pixels.
    EXPECT_EQ(cut.texts[0].font.pixelSize(), 22);
}

// ---- Pictures

fs::path layoutRealData()
{
    // The environment variable takes precedence over the path compiled in, so the data can be
    // moved without a rebuild. One that is set but empty counts as unset.
    if (const char* dir = std::getenv("CORVEL_REALDATA_DIR"); dir && *dir)
        return dir;
    return CORVEL_REALDATA_DIR;
}

/// A plain map: land, a lake, a few roads, so that the overlays are seen over something.
QImage plainMap(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    // A new QImage has undefined pixels, so the whole picture is painted before anything else.
    p.fillRect(image.rect(), QColor(236, 232, 220));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(170, 205, 235));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.75, h * 0.3), w * 0.15, h * 0.1);
    p.setPen(QPen(QColor(250, 250, 250), 6));
    // The roads start 0.17 of the height apart on the left and end 0.13 apart on the right, so
    // they run at different slopes: the first falls from 0.1 to 0.2 of the height, the last rises
    // from 0.95 to 0.85.
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(0, h * (0.1 + 0.17 * i)), QPointF(w, h * (0.2 + 0.13 * i)));
    return image;
}

QImage layoutSamplePhoto()
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    // The gradient ends at y = 500; below that Qt carries on its last colour, and the hills cover
    // most of it.
    QLinearGradient sky(0, 0, 0, 500);
    sky.setColorAt(0, QColor(90, 150, 215));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 120, 140));
    p.drawPolygon(QPolygonF({{0, 520}, {260, 260}, {420, 380}, {640, 180}, {900, 420}, {1200, 300}, {1200, 800}, {0, 800}}));
    p.setBrush(QColor(70, 120, 60));
    // Painted after the mountains, so that the nearer slope covers their foot.
    p.drawPolygon(QPolygonF({{0, 620}, {300, 520}, {700, 600}, {1200, 500}, {1200, 800}, {0, 800}}));
    return image;
}

// ASSERT_TRUE leaves this function alone: a picture that cannot be written fails the test, but the
// caller goes on to the next ones. A picture of the same name from an earlier run is overwritten.
void save(const QImage& image, const std::string& name)
{
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    const fs::path file = screens / ("film-layout-" + name + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
}

TEST(FilmLayoutPictures, EveryCardAndOverlayInEachFormat)
{
    const fs::path gpx = layoutRealData() / "gpxpy" / "korita-zbevnica.gpx";
    // The track is not needed by the layout tests above, so without it the pictures are skipped
    // rather than failed.
    if (!fs::exists(gpx))
        GTEST_SKIP() << "no real data at " << gpx;
    const Track track = GPXParser::parseFile(gpx).points;
    ASSERT_GT(track.size(), 100u);
    const QImage photo = layoutSamplePhoto();

    for (const FilmSize& size : filmSizes()) {
        if (size.name == "landscape1080" || size.name == "square720")
            continue; // the same layouts as landscape720 and square1080, scaled
        const int W = size.width, H = size.height;
        const double s = E::scaleUnit(W, H);
        VideoConfig config;
        config.width = W;
        config.height = H;
        config.layout = VideoLayout::defaultLayout(size.format);
        config.title = longTitle;
        config.dateText = longDate;
        config.summary = fullSummary();
        // The track is prepared a first time only for its length: the two points of interest are
        // placed in metres along it, so the total must be known before they can be set.
        const double total = E::prepareTrack(track, {}, config, {}).total;
        TrackPOI city, pass;
        city.name = "Saint-Martin-de-Belleville";
        city.kind = TrackPOI::Kind::city;
        // Multiplied before it is divided, in floating point; 470 / 900 on its own would be an
        // integer division giving 0. The city comes at about 52% of the track and the pass at 50%,
        // close enough for their labels to meet.
        city.posMeters = total * 470 / 900;
        pass.name = "Col de la Croix de Fer par le Glandon";
        pass.kind = TrackPOI::Kind::pass;
        pass.posMeters = total * 450 / 900;
        config.pois = {city, pass};
        // Prepared again now that config.pois is filled; the first result knew nothing of the two
        // points.
        const E::PreparedTrack t = E::prepareTrack(track, {}, config, {});
        const QImage base = test::sceneOver(plainMap(W, H), E::baseView(t, config));
        const QImage profile = E::drawProfileImage(t, s);

        save(E::renderCard(base, config.title, config.dateText, {}, s, W, H, std::nullopt), size.name + "-title");
        save(E::renderCard(base, "Étape 3 : Ceillac – Maljasset", std::string("mardi 4 juin 2024"), {}, s, W, H, std::nullopt),
             size.name + "-stage");
        save(E::renderCard(base, config.title, std::nullopt, config.summary, s, W, H, std::string("Réalisé avec Corvel")),
             size.name + "-end");
        // A copy, since base is still needed unchanged for the still below.
        QImage frame = base.copy();
        E::composeTrackFrame(frame, base, t, profile, 480, s);
        save(frame, size.name + "-track");

        // The point is the middle one by index while the distance is half the length. These agree
        // roughly, not exactly, when the points are unevenly spaced. Half the length is also where
        // the pass was placed.
        const QImage still = E::composeStill(t, base, profile, t.projected[t.projected.size() / 2], total / 2, s);
        QImage insert = still.copy();
        {
            // The inner block ends the painter before the picture is saved, so that its drawing is
            // finished and the image is no longer in use.
            QPainter painter(&insert);
            painter.setRenderHint(QPainter::Antialiasing);
            E::drawInset(painter, photo, E::zoneRect(config.layout.media, W, H), s, 1, 1, 0, 0);
        }
        save(insert, size.name + "-photo");

        RaidVideoConfig raid = raidConfig(size, 6);
        save(R::renderCard(raid, R::drawIntroCard), size.name + "-raid-title");
        save(R::renderCard(raid, R::drawOutroCard), size.name + "-raid-end");
        // From here the same configuration is changed step by step: long names first, then the
        // long place as well, then the long place without participants. The order of the pictures
        // depends on it.
        raid.participants.clear();
        for (const char* name : sixLongNames)
            raid.participants.push_back({name, {}});
        save(R::renderCard(raid, R::drawIntroCard), size.name + "-raid-title-long-names");
        raid.place = longRaidPlace;
        save(R::renderCard(raid, R::drawIntroCard), size.name + "-raid-title-long-subtitle");
        raid.participants.clear();
        save(R::renderCard(raid, R::drawIntroCard), size.name + "-raid-title-long-subtitle-alone");
    }
}

} // namespace
} // namespace corvel
