/*
 * Builds the inline script elements of an activity page: the interactive Leaflet map, the profile
 * chart drawn on a canvas, and the photo lightbox. The browser code sits in raw string constants;
 * the functions at the end write the page's data as JavaScript variables and append the constants
 * that read those variables by name, so a variable renamed on one side breaks the other. The map
 * script publishes a few functions on window, and the profile and photo scripts look for them when
 * an event fires. Those two scripts therefore still work when the page has no map or Leaflet did
 * not load.
 */
#include <fmt/format.h>

#include "CorvelRender/Pages/ActivityPageDocument.h"

namespace corvel::Pages {

namespace {

// Writes the colours as a JavaScript array literal, each one quoted by jsString, with a comma
// before every entry but the first.
std::string colorList(const std::vector<std::string>& colors)
{
    // The map script offers a colour mode when its list is truthy. An empty array is truthy in
    // JavaScript, so it would add a button for a mode without colours; null leaves the button out
    // and makes drawTrack fall back to the accent colour.
    if (colors.empty())
        return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (i > 0)
            out += ',';
        out += jsString(colors[i]);
    }
    return out + "]";
}

// Names shown by Leaflet (tooltips, popups) go through esc() in the browser.
constexpr const char* mapBodyStart = R"(
  if (typeof L === 'undefined') return;
  function esc(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;'); }
  var mapEl = document.getElementById('map');
  var map = L.map('map', { scrollWheelZoom: false });
)";

// A map server that sends no tile would leave the track on a blank box: once
// a few tiles have failed and none came, or none came in 10 s (a server that
// never answers, or sends so slowly that no tile ends), the map says so over
// the track; the first tile that comes takes the note away.
constexpr const char* mapBaseWatch = R"(
  (function () {
    var loaded = 0, failed = 0, note = null;
    function say(text) {
      if (loaded > 0 || note) return;
      note = document.createElement('p');
      note.className = 'map-note';
      note.setAttribute('role', 'status');
      note.textContent = text;
      mapEl.appendChild(note);
    }
    base.on('tileload', function () {
      loaded++;
      if (note) { note.parentNode.removeChild(note); note = null; }
    });
    base.on('tileerror', function () {
      if (++failed >= 4) say('Fond de carte indisponible : ses tuiles n’ont pas pu être chargées, seul le tracé est affiché.');
    });
    setTimeout(function () {
      say('Fond de carte indisponible : ses tuiles tardent à venir (serveur lent ou sans réponse), seul le tracé est affiché.');
    }, 10000);
  })();
)";

// Cuts coords into parts and draws them. With 10 points and partStarts [0,4,7] the parts are 0–3,
// 4–6 and 7–9; a start that does not rise or lies past the end is skipped. In a colour mode,
// points of equal colour are joined into one polyline: colours a,a,b,b give points 0–2 in a and
// 2–3 in b. Runs share their border point, so the line has no hole, and a segment takes the colour
// of its first point. A part of one point is drawn as a line onto itself, which the round line
// ends show as a dot.
constexpr const char* mapBodyTrack = R"(
  var lines = [];
  // Each part of the recording is a line of its own: the step between two is never drawn.
  var parts = [];
  (function () {
    var first = 0;
    partStarts.forEach(function (s) { if (s > first && s < coords.length) { parts.push([first, s - 1]); first = s; } });
    parts.push([first, coords.length - 1]);
  })();
  function drawTrack(mode) {
    lines.forEach(function (l) { map.removeLayer(l); });
    lines = [];
    var cols = mode === 'speed' ? trackColors.speed : (mode === 'slope' ? trackColors.slope : null);
    if (!cols) {
      lines.push(L.polyline(parts.map(function (p) { return coords.slice(p[0], p[1] + 1); }),
                            { color: accentColor, weight: 4, opacity: 0.9 }).addTo(map));
      return;
    }
    parts.forEach(function (p) {
      var last = p[1], i = p[0];
      if (i === last)
        lines.push(L.polyline([coords[i], coords[i]], { color: cols[i], weight: 4, opacity: 0.95 }).addTo(map));
      while (i < last) {
        var j = i;
        while (j < last && cols[j] === cols[i]) j++;
        lines.push(L.polyline(coords.slice(i, j + 1), { color: cols[i], weight: 4, opacity: 0.95 }).addTo(map));
        i = j;
      }
    });
  }
  var bounds = L.latLngBounds(coords);
  // The track is fitted clear of the controls in the map's corners, so that
  // none of them covers it.
  function fit() {
    var box = mapEl.getBoundingClientRect(), top = 0, bottom = 0;
    mapEl.querySelectorAll('.leaflet-top .leaflet-control').forEach(function (c) {
      top = Math.max(top, c.getBoundingClientRect().bottom - box.top);
    });
    mapEl.querySelectorAll('.leaflet-bottom .leaflet-control').forEach(function (c) {
      bottom = Math.max(bottom, box.bottom - c.getBoundingClientRect().top);
    });
    map.fitBounds(bounds, { paddingTopLeft: [18, top + 12], paddingBottomRight: [18, bottom + 12] });
  }
  map.fitBounds(bounds, { padding: [24, 24] });
  drawTrack(defaultMode);
  L.circleMarker(coords[0], { radius: 6, color: '#fff', weight: 2, fillColor: '#34c759', fillOpacity: 1 }).addTo(map);
  L.circleMarker(coords[coords.length - 1], { radius: 6, color: '#fff', weight: 2, fillColor: '#ff3b30', fillOpacity: 1 }).addTo(map);
)";

// Adds points of interest, photo pins, controls and the window functions. declutter() sets a label
// on one side, updates it and measures it in the document, as its size is known only there.
// Control rectangles are taken first, then labels in the order of pois, so an earlier point wins
// the room. entry.first keeps the original side because the trials overwrite the tooltip's
// direction. crossesTrack() samples each segment about every 3 px: one spanning 10 by 4 px is
// tested at 4 places, so a small label cannot slip between two track points.
constexpr const char* mapBodyRest = R"(
  var kindColors = { city: '#32ade6', pass: '#ff9500', summit: '#5856d6', other: '#8e8e93' };
  // A label shows where it fits inside the map and covers neither the track,
  // a control nor another label; the others show while their point is
  // hovered or after a tap on it.
  var labelled = [];
  pois.forEach(function (p) {
    var c = kindColors.hasOwnProperty(p.kind) ? kindColors[p.kind] : '#8e8e93';
    var icon = L.divIcon({ className: 'corvel-poi-dot', html: '<span style="background:' + c + '"></span>', iconSize: [14, 14], iconAnchor: [7, 7] });
    var label = '<bdi>' + esc(p.name) + '</bdi>';
    if (p.kind === 'pass' && typeof p.alt === 'number' && p.alt !== 0) label += ' · ' + p.alt + ' m';
    var marker = L.marker([p.lat, p.lon], { icon: icon }).addTo(map);
    // A marker is a button to the keyboard: it carries the point's name.
    marker.getElement().setAttribute('aria-label', p.name || 'Point d’intérêt');
    marker.bindTooltip(label, {
      permanent: true, className: 'corvel-poi-tip', direction: p.below ? 'bottom' : 'top', offset: p.below ? [0, 8] : [0, -8]
    });
    var entry = { marker: marker, shown: false };
    function tip() { var t = marker.getTooltip(); return t && t.getElement(); }
    marker.on('mouseover', function () { var el = tip(); if (el) el.classList.add('corvel-forced'); });
    marker.on('mouseout', function () { var el = tip(); if (el && !entry.shown) el.classList.remove('corvel-forced'); });
    marker.on('click', function () {
      entry.shown = !entry.shown;
      var el = tip();
      if (el) el.classList.toggle('corvel-forced', entry.shown);
    });
    labelled.push(entry);
  });
  function overlaps(a, b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }
  function crossesTrack(r) {
    var box = mapEl.getBoundingClientRect(), x0 = r.left - box.left - 3, x1 = r.right - box.left + 3;
    var y0 = r.top - box.top - 3, y1 = r.bottom - box.top + 3, last = null;
    for (var i = 0; i < coords.length; i++) {
      var p = map.latLngToContainerPoint(coords[i]);
      if (partStarts.indexOf(i) >= 0) last = null;
      if (last) {
        var steps = Math.max(1, Math.ceil(Math.max(Math.abs(p.x - last.x), Math.abs(p.y - last.y)) / 3));
        for (var k = 1; k <= steps; k++) {
          var x = last.x + (p.x - last.x) * k / steps, y = last.y + (p.y - last.y) * k / steps;
          if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return true;
        }
      } else if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return true;
      last = p;
    }
    return false;
  }
  // Each label tries its own side of the point first, then the others.
  var sides = { top: [0, -8], bottom: [0, 8], right: [8, 0], left: [-8, 0] };
  function declutter() {
    var box = mapEl.getBoundingClientRect(), taken = [];
    mapEl.querySelectorAll('.leaflet-control').forEach(function (c) { taken.push(c.getBoundingClientRect()); });
    labelled.forEach(function (entry) {
      var t = entry.marker.getTooltip(), el = t && t.getElement();
      if (!el) return;
      if (!entry.first) entry.first = t.options.direction;
      var order = [entry.first].concat(['top', 'bottom', 'right', 'left'].filter(function (d) { return d !== entry.first; }));
      el.classList.remove('corvel-crowded');
      var placed = order.some(function (side) {
        t.options.direction = side;
        t.options.offset = sides[side];
        t.update();
        var r = el.getBoundingClientRect();
        var fits = r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom
          && !taken.some(function (b) { return overlaps(r, b); }) && !crossesTrack(r);
        if (fits) taken.push(r);
        return fits;
      });
      if (!placed) {
        t.options.direction = entry.first;
        t.options.offset = sides[entry.first];
        t.update();
        el.classList.add('corvel-crowded');
      }
    });
  }
  map.on('zoomend moveend resize', declutter);
  document.querySelectorAll('.media.locatable').forEach(function (el) {
    var lat = parseFloat(el.getAttribute('data-lat')), lon = parseFloat(el.getAttribute('data-lon'));
    if (isNaN(lat) || isNaN(lon)) return;
    var icon = L.divIcon({ className: 'corvel-photo-pin', html: '📷', iconSize: [26, 26], iconAnchor: [13, 13] });
    var pin = L.marker([lat, lon], { icon: icon }).addTo(map);
    pin.getElement().setAttribute('aria-label', (el.querySelector('img') || {}).alt || 'Photo');
    var img = el.querySelector('img');
    if (img && img.getAttribute('src')) {
      var pic = document.createElement('img');
      pic.src = img.getAttribute('src');
      pic.style.cssText = 'max-width:220px;max-height:220px;border-radius:6px';
      pin.bindPopup(pic, { autoPan: true });
    }
  });
  var fsLink = null;
  function isFullScreen() {
    return document.fullscreenElement === mapEl || document.webkitFullscreenElement === mapEl || mapEl.classList.contains('corvel-pseudo-fs');
  }
  function refit() {
    setTimeout(function () {
      map.invalidateSize();
      fit();
      if (fsLink) fsLink.textContent = isFullScreen() ? '✕' : '⤢';
    }, 160);
  }
  function toggleFullScreen() {
    var enter = mapEl.requestFullscreen || mapEl.webkitRequestFullscreen;
    if (enter) {
      if (document.fullscreenElement || document.webkitFullscreenElement) (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      else enter.call(mapEl);
    } else {
      mapEl.classList.toggle('corvel-pseudo-fs');
      document.body.classList.toggle('corvel-fs-lock');
      refit();
    }
  }
  document.addEventListener('fullscreenchange', refit);
  document.addEventListener('webkitfullscreenchange', refit);
  var FullScreen = L.Control.extend({ options: { position: 'topright' }, onAdd: function () {
    var a = L.DomUtil.create('a', 'leaflet-bar leaflet-control corvel-fs');
    a.href = '#'; a.title = 'Plein écran'; a.textContent = '⤢';
    fsLink = a;
    L.DomEvent.on(a, 'click', function (e) { L.DomEvent.preventDefault(e); L.DomEvent.stopPropagation(e); toggleFullScreen(); });
    return a;
  } });
  map.addControl(new FullScreen());
  // The colour modes: a control in the map's corner, or on a narrow screen a
  // bar under the map, where it covers nothing.
  var currentMode = defaultMode;
  function modeBar(className) {
    var box = L.DomUtil.create('div', className);
    var modes = [['uniform', 'Uniforme']];
    if (trackColors.speed) modes.push(['speed', 'Vitesse']);
    if (trackColors.slope) modes.push(['slope', 'Pente']);
    modes.forEach(function (m) {
      var a = L.DomUtil.create('a', m[0] === currentMode ? 'active' : '', box);
      a.href = '#'; a.textContent = m[1]; a.setAttribute('data-mode', m[0]);
      L.DomEvent.on(a, 'click', function (e) {
        L.DomEvent.preventDefault(e);
        currentMode = m[0];
        drawTrack(m[0]);
        box.querySelectorAll('a').forEach(function (x) { x.classList.remove('active'); });
        a.classList.add('active');
      });
    });
    L.DomEvent.disableClickPropagation(box);
    return box;
  }
  if (trackColors.speed || trackColors.slope) {
    var TrackControl = L.Control.extend({ options: { position: 'topleft' }, onAdd: function () {
      return modeBar('leaflet-bar corvel-trackctl');
    } });
    var narrow = window.matchMedia('(max-width: 600px)'), control = null, below = null;
    var placeModes = function () {
      if (control) { map.removeControl(control); control = null; }
      if (below) { below.parentNode.removeChild(below); below = null; }
      if (narrow.matches) {
        below = modeBar('corvel-trackctl corvel-trackbar');
        mapEl.parentNode.insertBefore(below, mapEl.nextSibling);
      } else {
        control = new TrackControl();
        map.addControl(control);
      }
    };
    placeModes();
    // The sheet's width is not a new screen: a printed map keeps what it drew.
    if (narrow.addEventListener) narrow.addEventListener('change', function () { if (!window.__corvelPrinting) { placeModes(); fit(); } });
  }
  fit();
  declutter();
  // A new size (a phone turned, a window resized) fits the track again, until the reader moves the map.
  var moved = false;
  ['mousedown', 'touchstart', 'wheel', 'keydown'].forEach(function (type) {
    mapEl.addEventListener(type, function () { moved = true; }, { passive: true });
  });
  map.on('resize', function () { if (!moved && !isFullScreen() && !window.__corvelPrinting) fit(); });
  var hoverMarker = null;
  window.corvelHighlight = function (lat, lon) {
    if (lat == null || lon == null) return;
    if (!hoverMarker) hoverMarker = L.circleMarker([lat, lon], { radius: 7, color: '#fff', weight: 2, fillColor: hoverColor, fillOpacity: 1 }).addTo(map);
    else hoverMarker.setLatLng([lat, lon]);
  };
  window.corvelClearHighlight = function () {
    if (hoverMarker) { map.removeLayer(hoverMarker); hoverMarker = null; }
  };
  var photoMarker = null;
  window.corvelShowPhoto = function (lat, lon, zoom) {
    if (lat == null || lon == null) return;
    var at = [lat, lon];
    if (!photoMarker) photoMarker = L.circleMarker(at, { radius: 8, color: '#fff', weight: 2, fillColor: '#ffcc00', fillOpacity: 1 }).addTo(map);
    else photoMarker.setLatLng(at);
    if (zoom) map.setView(at, Math.max(map.getZoom(), 15));
    else if (!map.getBounds().contains(at)) map.panTo(at);
  };
)";

// Draws window.__corvelProfile by distance or by time, as altitude or speed. The speed arrays are
// read with the same index in both modes, so both series must list the same points in the same
// order. Each segment is a filled shape in the colour of its first point. Altitudes get a margin
// of 8 % of their range (200–700 m shows 160–740), or 10 when flat; speed starts at zero.
// roundTicks picks the step: 0–23 with 5 ticks asked gives 4.6, rounded up to 5, hence 0, 5, 10,
// 15, 20.
constexpr const char* profileBody = R"((function () {
  var D = window.__corvelProfile;
  if (!D) return;
  var cv = document.getElementById('profile'), tip = document.getElementById('profile-tip');
  var legend = document.getElementById('profile-legend'), title = document.getElementById('profile-title');
  if (!cv) return;
  var mode = 'distance', metric = D.hasAlt ? 'altitude' : 'speed';
  var dpr = window.devicePixelRatio || 1;
  var M = { l: 54, r: 16, t: 12, b: 30 }, H = 300, W = 0, hovered = -1;
  function esc(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;'); }
  function prop(name) { var v = getComputedStyle(document.documentElement).getPropertyValue(name).trim(); return v || '#999'; }
  function series() { return mode === 'distance' ? D.distance : D.time; }
  function value(i) { return metric === 'speed' ? D.spd[i] : series().alt[i]; }
  function abscissa(i) { var s = series(); return mode === 'distance' ? s.x[i] * D.distFactor : s.x[i]; }
  function unit() { return metric === 'speed' ? D.speedUnit : 'm'; }
  function segmentColor(i) {
    if (metric === 'speed') return D.speedCats[D.scat[i]] || '#888';
    if (mode === 'distance') return D.cats[D.distance.cat[i]] || '#888';
    if (D.paused && D.paused[i]) return '#8e8e93';
    return D.time.moving[i] === 1 ? '#34c759' : '#8e8e93';
  }
  function size() {
    W = cv.clientWidth;
    cv.width = Math.round(W * dpr);
    cv.height = Math.round(H * dpr);
    cv.style.height = H + 'px';
  }
  function bounds() {
    var n = series().x.length, lo = Infinity, hi = -Infinity;
    for (var i = 0; i < n; i++) { var v = value(i); if (v < lo) lo = v; if (v > hi) hi = v; }
    if (metric === 'speed') lo = 0;
    var range = hi - lo, margin = range === 0 ? 10 : range * 0.08;
    hi += margin;
    if (metric !== 'speed') lo -= margin;
    return { x0: abscissa(0), x1: abscissa(n - 1), lo: lo, hi: hi };
  }
  // About `count` ticks within lo … hi on a round step (1, 2 or 5 × 10^k), as the
  // pictures' charts have them, with the decimals that step needs.
  function roundTicks(lo, hi, count) {
    var span = hi - lo;
    if (!(span > 0) || !isFinite(span)) return { values: isFinite(lo) ? [lo] : [], digits: 0 };
    var raw = span / count, mag = Math.pow(10, Math.floor(Math.log10(raw))), r = raw / mag - 1e-9;
    var step = (r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10) * mag;
    var first = Math.ceil(lo / step - 1e-9), values = [];
    for (var k = first; k * step <= hi + step * 1e-9 && values.length < 50; k++) values.push(k * step);
    return { values: values, digits: Math.max(0, -Math.floor(Math.log10(step) + 1e-9)) };
  }
  function geometry() {
    var b = bounds(), pw = W - M.l - M.r, ph = H - M.t - M.b;
    var xr = (b.x1 - b.x0) || 1, yr = (b.hi - b.lo) || 1;
    return { b: b, pw: pw, ph: ph,
      px: function (i) { return M.l + (abscissa(i) - b.x0) / xr * pw; },
      py: function (v) { return M.t + ph - (v - b.lo) / yr * ph; },
      valueAt: function (x) { return b.x0 + (x - M.l) / pw * xr; } };
  }
  function draw() {
    var c = cv.getContext('2d');
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    c.clearRect(0, 0, W, H);
    var s = series(), n = s.x.length, g = geometry(), b = g.b, bottom = M.t + g.ph;
    c.globalAlpha = 0.75;
    for (var i = 0; i < n - 1; i++) {
      c.fillStyle = segmentColor(i);
      c.beginPath();
      c.moveTo(g.px(i), bottom); c.lineTo(g.px(i), g.py(value(i)));
      c.lineTo(g.px(i + 1), g.py(value(i + 1))); c.lineTo(g.px(i + 1), bottom);
      c.closePath(); c.fill();
    }
    c.globalAlpha = 1;
    if (mode === 'time' && metric === 'altitude' && s.hr) {
      var hlo = Infinity, hhi = -Infinity;
      s.hr.forEach(function (h) { if (h != null) { if (h < hlo) hlo = h; if (h > hhi) hhi = h; } });
      if (hhi > hlo) {
        c.strokeStyle = '#ff3b30'; c.lineWidth = 1.5; c.beginPath();
        var started = false;
        for (var k = 0; k < n; k++) {
          var h = s.hr[k];
          if (h == null) continue;
          var y = M.t + g.ph - (h - hlo) / (hhi - hlo) * g.ph;
          if (started) c.lineTo(g.px(k), y); else { c.moveTo(g.px(k), y); started = true; }
        }
        c.stroke();
      }
    }
    c.strokeStyle = prop('--line'); c.lineWidth = 1;
    c.beginPath(); c.moveTo(M.l, M.t); c.lineTo(M.l, bottom); c.lineTo(M.l + g.pw, bottom); c.stroke();
    c.fillStyle = prop('--sec'); c.font = '11px -apple-system,sans-serif';
    var yt = roundTicks(b.lo, b.hi, 4);
    yt.values.forEach(function (v) {
      var yq = g.py(v);
      c.fillText(v.toFixed(yt.digits) + ' ' + unit(), 4, yq + 4);
      c.globalAlpha = 0.35; c.beginPath(); c.moveTo(M.l, yq); c.lineTo(M.l + g.pw, yq); c.stroke(); c.globalAlpha = 1;
    });
    var xt = roundTicks(b.x0, b.x1, 5);
    xt.values.forEach(function (xv) {
      var xp = M.l + (xv - b.x0) / ((b.x1 - b.x0) || 1) * g.pw;
      c.fillText(xv.toFixed(xt.digits), xp - 8, bottom + 16);
    });
    var axis = mode === 'distance' ? 'Distance (' + D.distUnit + ')' : (D.time.axisLabel || 'Temps');
    c.fillText(axis, M.l + g.pw / 2 - 30, H - 4);
    if (hovered >= 0) {
      var hx = g.px(hovered), accent = prop('--accent');
      c.strokeStyle = accent; c.beginPath(); c.moveTo(hx, M.t); c.lineTo(hx, bottom); c.stroke();
      c.fillStyle = accent; c.beginPath(); c.arc(hx, g.py(value(hovered)), 4, 0, 2 * Math.PI); c.fill();
    }
  }
  function legendItem(color, label) { return '<span class="li"><i style="background:' + color + '"></i>' + esc(label) + '</span>'; }
  function buildLegend() {
    var html = '';
    if (metric === 'speed') D.speedCats.forEach(function (c, i) { html += legendItem(c, D.speedLabels[i]); });
    else if (mode === 'distance') D.cats.forEach(function (c, i) { html += legendItem(c, D.catLabels[i]); });
    else {
      html += legendItem('#34c759', 'En mouvement') + legendItem('#8e8e93', 'Pause');
      if (D.time.hr) html += legendItem('#ff3b30', 'Fréquence cardiaque');
    }
    if (legend) legend.innerHTML = html;
    if (title) title.textContent = metric === 'speed' ? 'Profil de vitesse' : 'Profil altimétrique';
  }
  cv.addEventListener('mousemove', function (e) {
    var s = series(), n = s.x.length, g = geometry(), r = cv.getBoundingClientRect();
    var x = g.valueAt(e.clientX - r.left), best = 0, bestGap = Infinity;
    for (var i = 0; i < n; i++) { var d = Math.abs(abscissa(i) - x); if (d < bestGap) { bestGap = d; best = i; } }
    hovered = best;
    draw();
    var html = metric === 'speed' ? '<b>' + D.spd[best].toFixed(1) + ' ' + D.speedUnit + '</b>' : '<b>' + s.alt[best].toFixed(0) + ' m</b>';
    if (mode === 'distance') {
      html += '  ' + abscissa(best).toFixed(2) + ' ' + D.distUnit;
      if (metric === 'altitude') html += '  ' + esc(D.catLabels[D.distance.cat[best]] || '');
    } else {
      var minutes = (s.axisLabel || '').indexOf('min') >= 0;
      html += '  ' + s.x[best].toFixed(1) + (minutes ? ' min' : ' h');
      if (metric === 'altitude' && s.hr && s.hr[best] != null) html += '  ' + s.hr[best] + ' bpm';
    }
    if (tip) { tip.innerHTML = html; tip.style.left = g.px(best) + 'px'; tip.style.top = M.t + 'px'; tip.style.opacity = 1; }
    if (window.corvelHighlight && s.lat) window.corvelHighlight(s.lat[best], s.lon[best]);
  });
  cv.addEventListener('mouseleave', function () {
    hovered = -1;
    if (tip) tip.style.opacity = 0;
    draw();
    if (window.corvelClearHighlight) window.corvelClearHighlight();
  });
  function reset() { hovered = -1; if (tip) tip.style.opacity = 0; buildLegend(); draw(); }
  function disable(button) { button.disabled = true; button.style.opacity = 0.4; button.style.cursor = 'not-allowed'; }
  var modeButtons = document.querySelectorAll('.seg'), metricButtons = document.querySelectorAll('.segm');
  modeButtons.forEach(function (button) {
    var m = button.getAttribute('data-mode');
    if (m === 'time' && !D.time.available) disable(button);
    button.addEventListener('click', function () {
      if (m === 'time' && !D.time.available) return;
      mode = m;
      modeButtons.forEach(function (o) { o.classList.toggle('active', o === button); });
      reset();
    });
  });
  metricButtons.forEach(function (button) {
    var m = button.getAttribute('data-metric');
    if (m === 'altitude' && !D.hasAlt) disable(button);
    if (!D.hasAlt) button.classList.toggle('active', m === 'speed');
    button.addEventListener('click', function () {
      if (m === 'altitude' && !D.hasAlt) return;
      metric = m;
      metricButtons.forEach(function (o) { o.classList.toggle('active', o === button); });
      reset();
    });
  });
  buildLegend();
  window.addEventListener('resize', function () { size(); draw(); });
  size();
  draw();
})();)";

// Opens a clicked photo or video over the page, creating its element only then from data-src.
// Emptying the content on close also takes a playing video out of the document, which pauses it.
// close() does nothing unless the box is open: Escape is listened for on the whole document and
// would otherwise move the focus to the last opener at any time. A click closes the box only when
// it lands on the backdrop itself, so the video's controls stay usable.
constexpr const char* lightboxBody = R"((function () {
  var lb = document.getElementById('lightbox');
  if (!lb) return;
  var content = lb.querySelector('.lb-content');
  var closer = lb.querySelector('.lb-close'), opener = null;
  // The focus goes to the picture's close button and comes back to its photo.
  function close() {
    if (!lb.classList.contains('open')) return;
    content.innerHTML = '';
    lb.classList.remove('open');
    if (opener) opener.focus();
  }
  lb.addEventListener('click', function (e) { if (e.target === lb) close(); });
  closer.addEventListener('click', close);
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') close(); });
  document.querySelectorAll('.media').forEach(function (el) {
    el.addEventListener('click', function (e) {
      opener = el;
      e.preventDefault();
      var item;
      if (el.getAttribute('data-type') === 'video') {
        item = document.createElement('video');
        item.controls = true; item.autoplay = true; item.playsInline = true;
      } else {
        item = document.createElement('img');
        item.alt = '';
      }
      item.src = el.getAttribute('data-src');
      content.innerHTML = '';
      content.appendChild(item);
      lb.classList.add('open');
      closer.focus();
    });
  });
})();)";

// Shows a hovered photo's place on the map. The last argument, false, keeps the zoom: the map pans
// only when the place lies outside the view. The function is looked up at each hover rather than
// once, so this code may run before the map script, and does nothing when that script stopped
// early. Nothing handles the pointer leaving, so the marker stays on the last photo hovered.
constexpr const char* photoHoverBody = R"(
document.querySelectorAll('.media.locatable').forEach(function (el) {
  el.addEventListener('mouseenter', function () {
    if (window.corvelShowPhoto) window.corvelShowPhoto(parseFloat(el.getAttribute('data-lat')), parseFloat(el.getAttribute('data-lon')), false);
  });
});)";

} // namespace

// Assembles the map script. The order is fixed: first the data variables, then mapBodyStart, which
// creates map and mapEl, the base layer, its watch, the track, and last the points and controls,
// each using names declared before it. The input needs at least one coordinate, since the start
// and end markers read the first and last, and each colour list must be empty or hold one colour
// per coordinate, as drawTrack reads both with the same index.
std::string mapScript(const PageDocumentInput& input, const std::string& accent, const PageConfiguration& config)
{
    std::string coords = "[";
    for (std::size_t i = 0; i < input.mapCoordinates.size(); ++i) {
        if (i > 0)
            coords += ',';
        // Latitude comes first, as Leaflet expects. Six decimals are about 0.1 m on the ground and
        // keep the page small: 45.1234567, 6.5 becomes [45.123457,6.500000]. This format uses a
        // point for decimals whatever the locale; a comma would split one number into two.
        coords += fmt::format("[{:.6f},{:.6f}]", input.mapCoordinates[i].first, input.mapCoordinates[i].second);
    }
    coords += "]";
    LeafletTileLayer tiles = leafletTileLayer(input.layer, config);
    // The mode is chosen from the same colour lists that are written below. Should it name a mode
    // whose list is null, drawTrack still draws the track in the accent colour.
    std::string mode = defaultTrackColorMode(input.activity, input.speedColors, input.slopeColors);
    // The wrapping function keeps the variables off the page's global scope and lets mapBodyStart
    // leave with a return when Leaflet is absent, which would be a syntax error at the top level
    // of a script.
    std::string out = "<script>\n(function(){\n";
    out += "  var coords = " + coords + ";\n";
    // The starts are indexes into mapCoordinates, the thinned track, not into the recorded points.
    // Both drawTrack and crossesTrack compare them with positions in coords, so the two lists have
    // to come from the same thinning. The closing bracket is added with the variable below.
    std::string partStarts = "[";
    for (std::size_t i = 0; i < input.mapPartStarts.size(); ++i)
        partStarts += (i > 0 ? "," : "") + std::to_string(input.mapPartStarts[i]);
    out += "  var partStarts = " + partStarts + "];\n";
    // Each list that is not null adds its button beside the plain mode. When both are null the map
    // gets no colour control at all.
    out += "  var trackColors = { speed: " + colorList(input.speedColors) + ", slope: " + colorList(input.slopeColors)
         + " };\n";
    out += "  var defaultMode = " + jsString(mode) + ";\n";
    out += "  var accentColor = " + jsString(accent) + ";";
    // When Leaflet is not loaded the script ends here: none of the window functions gets defined,
    // and the other scripts find them missing and skip their calls. Wheel zoom is off so that
    // scrolling the page over the map does not zoom it.
    out += mapBodyStart;
    // Doubled braces are literal ones to fmt. The address template carries placeholders in braces
    // of its own for Leaflet; it goes in as an argument, which fmt does not parse, so they reach
    // the browser intact. The layer must be called base, the name mapBaseWatch listens on.
    out += fmt::format("  var base = L.tileLayer({}, {{ maxZoom: {}, attribution: {} }}).addTo(map);",
                       jsString(tiles.urlTemplate), tiles.maxZoom, jsString(tiles.attribution));
    // The map has no view yet, so Leaflet has asked for no tile and these listeners miss no event.
    // The fourth failure with no tile loaded shows the note; once one tile has loaded, neither
    // later failures nor the timer can show it again.
    out += mapBaseWatch;
    // Its first fitBounds gives the map a view. Leaflet holds added layers back until then, and
    // the next block needs them in place: it calls getElement() on a marker right after adding it.
    out += mapBodyTrack;
    out += "  var pois = " + input.pointsOfInterest + ";\n";
    out += "  var hoverColor = " + jsString(accent) + ";";
    // fit() is called near the end because it measures the controls in the corners, which must all
    // have been added. currentMode is kept outside modeBar so that a bar rebuilt when the screen's
    // width crosses 600 px still marks the chosen mode. Without the browser's full-screen call a
    // class is toggled instead, and refit() is called by hand since no fullscreenchange event
    // follows. corvelShowPhoto with zoom set goes to at least level 15: from 12 it moves to 15, at
    // 17 it stays.
    out += mapBodyRest;
    out += "})();\n</script>";
    return out;
}

// Sets the chart's data, then runs the code that reads it, in one element so that the order cannot
// change. The data is pasted as it stands and must be a complete JavaScript expression, already
// escaped for a script element; a null makes the chart code stop at once.
std::string profileScript(const std::string& profileData)
{
    // The canvas is sized in device pixels and its drawing scaled by the same ratio: at ratio 2, a
    // chart 600 px wide gets 1200 × 600 pixels but is still drawn in 600 × 300 units. On hover,
    // the pointer's position is turned back into axis units and the nearest point found by a scan
    // of the series, whose coordinates, when present, move the marker on the map.
    return "<script>\nwindow.__corvelProfile = " + profileData + ";\n" + profileBody + "\n</script>";
}

// Returns the lightbox code and, when there is a map to show places on, the hover code, both in
// one script element.
std::string photoScript(const PageDocumentInput& input, bool interactiveMap)
{
    // Without photos or videos there is nothing to open, so the page gets no script element rather
    // than an empty one.
    if (input.assets.photos.empty())
        return {};
    // One photo with a place is enough, as the hover code selects the locatable elements by
    // itself.
    bool located = false;
    for (const auto& p : input.assets.photos)
        located = located || p.lat.has_value();
    std::string out = "<script>\n";
    out += lightboxBody;
    // A map delivered as a picture defines no corvelShowPhoto, so the handlers would have nothing
    // to call; the lightbox above is needed with either kind of map.
    if (interactiveMap && located)
        out += photoHoverBody;
    out += "\n</script>";
    return out;
}

} // namespace corvel::Pages
