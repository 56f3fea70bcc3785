/*
 * Turns an activity's values into the texts and pictures around its film: French messages, the end
 * card's label and value pairs, a normalised outline of the track, and the HTML page that plays
 * the published film. The functions share no state and can be called in any order. The outline
 * follows the lines TrackGeometry draws and thins them to a bounded number of points. Both page
 * functions escape their text before handing it to one common template, which escapes nothing
 * itself.
 */
#include "Corvel/Film/ActivityFilmTexts.h"

#include <QStringList>

#include <algorithm>

#include "Corvel/Activity/ActivityFormatters.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel::ActivityFilm {

namespace F = ActivityFormatters;

QString mapLoadingText(std::size_t done, std::size_t total)
{
    // The first arg fills %1 and the second fills the lowest marker left, %2. Chaining works
    // because a formatted number never brings in a marker of its own.
    return QStringLiteral("Chargement de la carte\u2026 (%1 / %2 tuiles)").arg(done).arg(total);
}

QString fileName(const std::string& title)
{
    QString name = QString::fromStdString(title);
    // A slash would make the title read as a folder path: "Matin/Soir" becomes "Matin-Soir.mp4".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(".mp4");
}

QString leftOutNotice(const std::vector<std::filesystem::path>& files, bool incompleteMap)
{
    const QString tiles = QStringLiteral("Certaines tuiles de la carte n'ont pas pu être chargées.");
    // Without files the tiles sentence needs its own "saved" opening. With nothing missing at all
    // the result is empty, which the film controller takes as no notice to emit.
    if (files.empty())
        return incompleteMap ? QStringLiteral("La vidéo est enregistrée. ") + tiles : QString();
    QStringList names;
    for (const std::filesystem::path& file : files)
        names << QStringLiteral("« %1 »").arg(QString::fromStdString(file.filename().string()));
    // French needs a singular and a plural wording, so one file is named inside the sentence and
    // several are listed after a colon. A name goes in as an argument and the result is never
    // formatted again, so a "%1" in a file name stays as it is.
    const QString media = names.size() == 1
        ? QStringLiteral("La vidéo est enregistrée, sans %1, qui n'a pas pu être lu.").arg(names.front())
        : QStringLiteral("La vidéo est enregistrée, sans ces médias, qui n'ont pas pu être lus : %1.")
              .arg(names.join(QStringLiteral(", ")));
    return incompleteMap ? media + QLatin1Char(' ') + tiles : media;
}

std::pair<int, int> pixelSize(VideoQuality quality, VideoFormat format)
{
    // The namespace is spelled out because a bare pixelSize would find this very function first.
    // Note that the two take the format in opposite positions.
    return corvel::pixelSize(format, baseHeight(quality));
}

std::vector<VideoSummaryLine> summary(const ActivitySummary& a, const TrackTimes& times)
{
    // The lines are returned in the order they are added here, so moving a call reorders the
    // summary.
    std::vector<VideoSummaryLine> lines;
    auto add = [&lines](const char* label, const QString& value) { lines.push_back({label, value.toStdString()}); };
    auto addTime = [&add](const char* label, const std::optional<double>& seconds) {
        if (seconds)
            add(label, F::formatDuration(*seconds));
    };
    add("Distance", F::formattedDistance(a, a.distance));
    add("Durée", F::formatDuration(a.duration));
    // The stored moving time, the pause settings' one, as every surface shows it.
    const double moving = a.movingDuration;
    // The pause line below uses times.pausedTime only to decide whether it appears; its value is
    // the duration less this moving time. 3600 s with 3000 s moving gives 600 s, and a moving time
    // above the duration gives 0 rather than a negative pause.
    add("En mouvement", F::formatDuration(moving));
    // What the duration leaves beside the moving time, as the screen, the page and the PDF show it.
    if (times.pausedTime)
        add("En pause", F::formatDuration(std::max(0.0, a.duration - moving)));
    // These three are skipped when the breakdown doesn't know them, while a known zero still gets
    // its line.
    addTime("Temps en montée", times.ascentTime);
    addTime("Temps en descente", times.descentTime);
    addTime("Temps à plat", times.flatTime);
    add("Dénivelé +", F::rounded(a.elevationGain) + QStringLiteral(" m"));
    add("Dénivelé \u2212", F::rounded(a.elevationLoss) + QStringLiteral(" m"));
    add("Vitesse moy.", F::averageSpeedText(a));
    add("Vitesse max", F::formattedSpeed(a, a.maxSpeed));
    if (a.avgHeartRate)
        add("FC moyenne", F::rounded(*a.avgHeartRate) + QStringLiteral(" bpm"));
    if (a.maxHeartRate)
        add("FC max", F::rounded(*a.maxHeartRate) + QStringLiteral(" bpm"));
    return lines;
}

TracePreview tracePreview(const Track& points, std::span<const std::size_t> partStarts)
{
    // The track's lines (no stray point far off), as the film draws them.
    const TrackGeometry geometry(points, std::vector<std::size_t>(partStarts.begin(), partStarts.end()));
    // These are indices into points, so projected[k] below belongs to points[drawn[k]]. The two
    // lists must keep the same length and order.
    const std::vector<std::size_t> drawn = geometry.drawnPoints();
    const std::size_t n = drawn.size();
    if (n < 2)
        return {};
    std::vector<MapPoint> projected;
    projected.reserve(n);
    for (const std::size_t i : drawn)
        projected.push_back(MapProjection::mapPoint({points[i].latitude, points[i].longitude}));
    double minX = projected[0].x, maxX = minX, minY = projected[0].y, maxY = minY;
    for (const MapPoint& p : projected) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // One span serves both axes, which keeps the proportions: an extent of 200 by 100 ends at x =
    // 1 and y = 0.5. The floor of 1.0 avoids a division by zero when all the points coincide.
    const double span = std::max({maxX - minX, maxY - minY, 1.0});
    // The division rounds down, so 799 points give step 1 and are all kept, 800 give step 2 and
    // keep 400, and 1000 give step 2 and keep 500.
    const std::size_t step = n < 400 ? 1 : n / 400;
    TracePreview preview;
    preview.points.reserve(n / step + 1);
    // Starting from the first point's own line means that point opens no part; partStarts lists
    // later parts only.
    std::size_t line = geometry.lineOf(drawn[0]);
    for (std::size_t k = 0; k < n; k += step) {
        // A kept step that crosses from one line to the next opens a part there.
        const std::size_t at = geometry.lineOf(drawn[k]);
        // The size before the append is the index the coming point will have, so part starts count
        // in preview.points and not in the track. A line so short that no step lands on it gets no
        // part.
        if (at != line && !preview.points.empty())
            preview.partStarts.push_back(preview.points.size());
        line = at;
        preview.points.emplace_back((projected[k].x - minX) / span, (projected[k].y - minY) / span);
    }
    return preview;
}

namespace {

// Replaces characters one at a time, so the "&" of an entity just written is never escaped again:
// "A<B" gives "A&lt;B". Quotes pass unchanged, so the result fits element text but not an
// attribute value. UTF-8 letters pass through too, as none of their bytes equals these ASCII
// characters.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

namespace {

/// The page of the escaped title `t` and date `d`.
std::string filmPage(const std::string& t, const std::string& d)
{
    std::string page;
    page += "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + t + "</title>\n";
    page += "<style>\n";
    page += "  :root { color-scheme: dark; }\n";
    page += "  body { margin:0; background:#0b0b0c; color:#eee; font:15px -apple-system,system-ui,sans-serif; "
            "display:flex; flex-direction:column; min-height:100vh; }\n";
    page += "  header { padding:14px 18px; }\n";
    page += "  h1 { font-size:18px; margin:0; }\n";
    page += "  .date { color:#9a9a9e; font-size:13px; margin-top:2px; }\n";
    page += "  main { flex:1; display:flex; align-items:center; justify-content:center; padding:12px; }\n";
    page += "  video { max-width:100%; max-height:84vh; border-radius:10px; box-shadow:0 10px 40px rgba(0,0,0,0.5); "
            "background:#000; }\n";
    page += "  footer { padding:10px 18px; color:#6a6a6e; font-size:12px; }\n";
    page += "</style></head>\n";
    page += "<body>\n";
    page += "  <header><h1>" + t + "</h1><div class=\"date\">" + d + "</div></header>\n";
    // The source is relative, so the page must sit beside a file of exactly this name;
    // FilmJob::publish sends the pair as "film.mp4" and "index.html".
    page += "  <main><video src=\"film.mp4\" controls playsinline preload=\"metadata\"></video></main>\n";
    page += "  <footer>Corvel</footer>\n";
    page += "</body></html>";
    return page;
}

} // namespace

std::string filmPageHTML(std::string_view title, std::string_view dateText)
{
    const std::string t = escaped(title);
    // The date is the caller's text too: written as text, like the title.
    return filmPage(t, t.empty() ? std::string() : escaped(dateText));
}

std::string raidFilmPageHTML(std::string_view title, std::string_view dateText)
{
    // Unlike filmPageHTML, an empty title doesn't blank the date here.
    return filmPage(escaped(title), escaped(dateText));
}

} // namespace corvel::ActivityFilm
