/*
 * Builds the complete CSS text of a page from one accent colour. The accent is first turned into
 * three variants by readableColor, which become custom properties next to a fixed neutral palette;
 * the rules after them pick up colours through var(), so switching to the dark scheme means
 * redefining properties rather than repeating rules. The rest styles the hero, metric cards, map,
 * charts, photo grid, lightbox and footer. No state is kept between calls: the result depends on
 * the accent alone, and the sheet matches elements purely by class, id and tag name, so renaming
 * one in the markup silently drops its styling.
 */
#include "CorvelRender/Pages/ActivityPageDocument.h"

namespace corvel::Pages {

// The accent is pasted into the sheet verbatim as well as passed to readableColor, so it must be a
// complete CSS colour that readableColor also accepts; a semicolon or brace in it would end the
// declaration early. Column counts need no breakpoints because auto-fill derives them from the
// width. At the full 960px page, padding leaves 920px, which fits five 150px metric cards with
// 10px gaps (790px) but not six (950px), so each stretches to 176px. A 360px screen leaves 320px
// and gives two cards of 155px.
std::string pageStyleSheet(const std::string& accent)
{
    // Grids and percentages adapt the layout; on a narrow screen the
    // interactive map is taller, its colour modes below it.
    // The accent as text (its ink) and as a ground under white text (its
    // fill) keeps its hue but reads at WCAG AA contrast in either scheme.
    const std::string lightInk = readableColor(accent, "#000000", {"#F5F5F7", "#FFFFFF"});
    // The grounds listed here repeat the dark --bg and --card values written in the style text
    // below, as those of lightInk repeat the light pair. Change a palette colour there and it has
    // to change here too, or the ink is fitted to a ground the page no longer shows. Both grounds
    // are passed because the ink may sit on either, and the one nearer to the ink is the harder:
    // by the WCAG formula, a ratio of 4.5 on #F5F5F7 is already about 4.9 on white.
    const std::string darkInk = readableColor(accent, "#FFFFFF", {"#1C1C1E", "#2C2C2E"});
    // White is the ground here because the active chart buttons set white text on this colour, and
    // the contrast ratio is the same whichever of the two is the text. The page background plays
    // no part, so one fill serves both schemes and the dark block below leaves --accent-fill
    // alone. A rule that puts dark text on it would lose the contrast worked out here. The round
    // badge uses the unadjusted --accent instead.
    const std::string fill = readableColor(accent, "#000000", {"#FFFFFF"});
    // Order matters in this text. The dark block has the same specificity as :root and wins by
    // coming later, as do the narrow-screen map rules: a 320px wide map is 200px tall at 16/10,
    // 240px at 4/3 and 320px at 1/1 in portrait. The two native fullscreen rules stay separate
    // because a browser drops a whole rule if one selector in its list is unknown. Likewise 100vh
    // precedes 100dvh as the fallback. The pseudo-fullscreen rule needs !important to beat the
    // inline position Leaflet sets on its container. A closing parenthesis directly followed by a
    // double quote ends the raw string.
    return ":root { --accent: " + accent + "; --accent-ink: " + lightInk + "; --accent-fill: " + fill
           + R"(; --bg: #f5f5f7; --fg: #1d1d1f; --sec: #6e6e73; --card: #ffffff; --line: #e3e3e6; --ring: #0058d0; }
@media (prefers-color-scheme: dark) { :root { --accent-ink: )" + darkInk
           + R"(; --bg: #1c1c1e; --fg: #f5f5f7; --sec: #9a9a9e; --card: #2c2c2e; --line: #3a3a3c; --ring: #7db4ff; } }
* { box-sizing: border-box; }
:focus-visible { outline: 2px solid var(--ring); outline-offset: 2px; }
@media (prefers-reduced-motion: reduce) { *, *::before, *::after { animation-duration: .01ms !important; animation-iteration-count: 1 !important; transition-duration: .01ms !important; scroll-behavior: auto !important; } }
body { margin: 0; background: var(--bg); color: var(--fg); font: 16px/1.5 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif; overflow-wrap: anywhere; }
.page { max-width: 960px; margin: 0 auto; padding: 28px 20px 48px; }
.hero { display: flex; gap: 16px; align-items: center; margin-bottom: 24px; }
.badge { width: 54px; height: 54px; border-radius: 50%; background: var(--accent); flex: 0 0 auto; display: flex; align-items: center; justify-content: center; font-size: 28px; line-height: 1; }
.hero-text { min-width: 0; }
.hero h1 { margin: 0; font-size: 30px; font-weight: 700; letter-spacing: -0.02em; overflow-wrap: anywhere; }
.hero h1.long, .tv-head h2.long { font-size: 19px; font-weight: 600; letter-spacing: 0; line-height: 1.35; }
@media (max-width: 480px) { .hero { gap: 12px; } .badge { width: 40px; height: 40px; font-size: 21px; } .hero h1 { font-size: 24px; } .hero h1.long, .tv-head h2.long { font-size: 15px; line-height: 1.3; } }
.subtitle { margin: 4px 0 0; color: var(--sec); }
.tags { margin-top: 8px; display: flex; flex-wrap: wrap; gap: 6px; }
.tag { font-size: 12px; padding: 3px 9px; border-radius: 999px; background: var(--line); color: var(--fg); }
.metrics { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 10px; margin-bottom: 8px; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 12px; padding: 10px 14px; display: flex; align-items: center; gap: 10px; }
.card .ic { font-size: 18px; flex: 0 0 auto; line-height: 1; }
.card .mc { display: flex; flex-direction: column; line-height: 1.25; min-width: 0; }
.card .v { font-size: 17px; font-weight: 700; }
.card .l { font-size: 12px; color: var(--sec); }
.section { margin-top: 32px; }
.section h2 { font-size: 13px; text-transform: uppercase; letter-spacing: 0.06em; color: var(--sec); margin: 0 0 12px; }
.section h3 { font-size: 15px; font-weight: 600; margin: 18px 0 8px; }
.map { width: 100%; aspect-ratio: 16/10; object-fit: cover; border-radius: 14px; border: 1px solid var(--line); display: block; background: var(--card); }
.map.interactive { overflow: hidden; z-index: 0; }
.leaflet-container { background: var(--card); font: inherit; }
.leaflet-container .leaflet-control-attribution { background: rgba(255,255,255,.92); color: #333; }
.leaflet-container .leaflet-control-attribution a { color: #00587a; text-decoration: underline; }
.corvel-fs { font-size: 18px; line-height: 28px; text-align: center; width: 30px; height: 30px; cursor: pointer; text-decoration: none; color: #333; background: #fff; }
.corvel-trackctl a, .leaflet-touch .corvel-trackctl a { width: auto; }
.corvel-trackctl a { display: inline-block; padding: 4px 9px; font: 12px -apple-system, sans-serif; text-decoration: none; color: #333; background: #fff; border-right: 1px solid #ccc; }
.corvel-trackctl a:last-child { border-right: none; }
.corvel-trackctl a.active { background: #0060df; color: #fff; }
.corvel-trackbar { display: flex; flex-wrap: wrap; width: max-content; max-width: 100%; margin-top: 8px; border: 1px solid var(--line); border-radius: 8px; overflow: hidden; }
.leaflet-tooltip.corvel-crowded { visibility: hidden; }
.leaflet-tooltip.corvel-crowded.corvel-forced { visibility: visible; z-index: 1000; }
.map-off { display: flex; align-items: center; justify-content: center; }
.map-note { position: absolute; z-index: 700; top: 12px; left: 50%; transform: translateX(-50%); width: max-content; max-width: calc(100% - 120px); margin: 0; padding: 6px 12px; border-radius: 8px; background: rgba(255,255,255,.94); color: #333; font-size: 13px; text-align: center; pointer-events: none; }
.map-plain-note { margin: 8px 0 0; font-size: 13px; color: var(--sec); }
.map-unavailable { margin: 0; padding: 16px 20px; max-width: 34em; text-align: center; color: var(--sec); font-size: 15px; }
@media (max-width: 600px) { .map.interactive { aspect-ratio: 4 / 3; } }
@media (max-width: 600px) and (orientation: portrait) { .map.interactive { aspect-ratio: 1 / 1; max-height: 85vh; } }
.corvel-photo-pin { font-size: 18px; text-align: center; line-height: 26px; cursor: pointer; filter: drop-shadow(0 1px 1px rgba(0,0,0,.5)); }
.corvel-poi-dot span { display: block; width: 14px; height: 14px; border-radius: 50%; border: 2.5px solid #fff; box-sizing: border-box; box-shadow: 0 1px 3px rgba(0,0,0,.4); }
.corvel-poi-tip { background: rgba(20,20,22,.78); color: #fff; border: none; border-radius: 999px; padding: 3px 10px; font-weight: 600; font-size: 12px; box-shadow: 0 1px 4px rgba(0,0,0,.35); }
.corvel-poi-tip:before { display: none; }
.leaflet-tooltip.corvel-poi-tip { white-space: normal; max-width: min(260px, 70vw); width: max-content; border-radius: 12px; }
#map:fullscreen { width: 100%; height: 100%; border-radius: 0; aspect-ratio: auto; border: 0; }
#map:-webkit-full-screen { width: 100%; height: 100%; border-radius: 0; aspect-ratio: auto; border: 0; }
#map.corvel-pseudo-fs { position: fixed !important; inset: 0 !important; width: 100vw !important; height: 100vh !important; height: 100dvh !important; border-radius: 0 !important; aspect-ratio: auto !important; border: 0 !important; z-index: 9999 !important; }
body.corvel-fs-lock { overflow: hidden; }
.chart { width: 100%; height: auto; border-radius: 14px; border: 1px solid var(--line); display: block; background: var(--card); }
.credit { font-size: 11px; color: var(--sec); margin: 6px 0 0; }
.chart-block { background: var(--card); border: 1px solid var(--line); border-radius: 14px; padding: 14px 16px; margin-bottom: 14px; }
.chart-block h3 { margin-top: 0; }
.legend { display: flex; flex-wrap: wrap; gap: 14px; margin-top: 8px; font-size: 12px; color: var(--sec); }
.legend .li { display: inline-flex; align-items: center; gap: 5px; }
.legend i { width: 11px; height: 11px; border-radius: 3px; display: inline-block; }
.chart-toolbar { display: flex; flex-wrap: wrap; gap: 6px; margin-bottom: 10px; }
.seg, .segm { padding: 5px 12px; border-radius: 8px; border: 1px solid var(--line); background: var(--bg); color: var(--fg); cursor: pointer; }
.seg.active, .segm.active { background: var(--accent-fill); color: #fff; border-color: var(--accent-fill); }
.chart-wrap { position: relative; width: 100%; }
#profile { width: 100%; height: 300px; display: block; cursor: crosshair; }
.tip { position: absolute; pointer-events: none; background: rgba(0,0,0,0.82); color: #fff; font-size: 12px; padding: 6px 9px; border-radius: 8px; transform: translate(-50%,-115%); white-space: nowrap; opacity: 0; transition: opacity .08s; z-index: 5; }
.photos { display: grid; grid-template-columns: repeat(auto-fill, minmax(160px, 1fr)); gap: 10px; }
.photo { width: 100%; aspect-ratio: 1; object-fit: cover; border-radius: 12px; border: 1px solid var(--line); display: block; }
.media { position: relative; display: block; cursor: pointer; width: 100%; padding: 0; border: 0; background: none; font: inherit; color: inherit; border-radius: 12px; }
.media:hover .photo { filter: brightness(0.92); }
.playbadge { position: absolute; top: 50%; left: 50%; transform: translate(-50%,-50%); width: 46px; height: 46px; line-height: 46px; text-align: center; font-size: 18px; color: #fff; background: rgba(0,0,0,0.5); border-radius: 50%; }
.lightbox { position: fixed; inset: 0; background: rgba(0,0,0,0.88); display: none; align-items: center; justify-content: center; z-index: 9999; }
.lightbox.open { display: flex; }
.lightbox .lb-content img, .lightbox .lb-content video { max-width: 92vw; max-height: 92vh; border-radius: 8px; box-shadow: 0 8px 40px rgba(0,0,0,0.5); }
.lb-close { position: absolute; top: 16px; right: 20px; color: #fff; font-size: 26px; cursor: pointer; opacity: 0.85; border: 0; background: none; padding: 2px 8px; font-family: inherit; }
.notes { white-space: normal; background: var(--card); border: 1px solid var(--line); border-radius: 14px; padding: 14px 16px; margin: 0; }
footer { margin-top: 40px; padding-top: 16px; border-top: 1px solid var(--line); color: var(--sec); font-size: 12px; }
footer p { margin: 2px 0; }
.madeby { color: var(--accent-ink); font-weight: 600; }
)";
}

} // namespace corvel::Pages
