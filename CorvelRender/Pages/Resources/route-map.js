// The "Carte" tab: every stage in its colour, the departure pin, a badge at
// each stage's end that opens the stage, and the points of interest.
(function () {
@@FULLSCREEN@@
  var groups = [@@GROUPS@@];
  var markers = [@@MARKERS@@];
  var S = window.__stages || [];
  // Tooltips are HTML to Leaflet: user names are escaped here.
  function esc(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;'); }
  function icon(html, w, h) { return L.divIcon({ className: 'rm-wrap', html: html, iconSize: [w, h], iconAnchor: [w / 2, h / 2] }); }
  // A marker is a button to the keyboard: it carries what it stands for.
  // (A map not yet placed adds its layers once it is: the name waits for that.)
  function named(marker, text) {
    function set() { var e = marker.getElement(); if (e) e.setAttribute('aria-label', text); }
    if (marker.getElement()) set(); else marker.once('add', set);
    return marker;
  }
  var mapEl = document.getElementById('map');
  if (!mapEl || typeof L === 'undefined') return;
  var map = L.map('map', { scrollWheelZoom: true });
  window.__routeMap = map;
  L.tileLayer(@@TILE_URL@@, { maxZoom: @@TILE_MAXZOOM@@, attribution: @@TILE_ATTRIBUTION@@ }).addTo(map);
  var lines = [], badges = [];
  groups.forEach(function (g) {
    if (g.coords.length) lines.push(L.polyline(g.lines || g.coords, { color: g.color, weight: 5, opacity: 0.95 }).addTo(map));
  });
  if (groups.length && groups[0].coords.length) {
    named(L.marker(groups[0].coords[0], { icon: icon('<div class="rm-pin" style="background:#3cb44b">⚑</div>', 24, 24) })
      .bindTooltip('Départ').addTo(map), 'Départ');
  }
  groups.forEach(function (g, i) {
    if (!g.coords.length) return;
    // Above the points of interest, whatever their latitudes.
    var badge = L.marker(g.coords[g.coords.length - 1], {
      icon: icon('<div class="rm-badge" style="background:' + g.color + ';color:' + g.ink + '">J' + (i + 1) + '</div>', 30, 22),
      zIndexOffset: 1000
    }).addTo(map);
    badges.push(badge);
    if (S[i]) {
      var s = S[i];
      // Each name in its own bidi isolate.
      var what = (s.dep && s.arr) ? '<bdi>' + esc(s.dep) + '</bdi> → <bdi>' + esc(s.arr) + '</bdi>' : '<bdi>' + esc(s.name || '') + '</bdi>';
      badge.bindTooltip('J' + (i + 1) + ' · ' + what);
    }
    // Its name begins with what it shows.
    named(badge, 'J' + (i + 1) + ' · Étape ' + (i + 1) + (S[i] && S[i].dep && S[i].arr ? ' : ' + S[i].dep + ' → ' + S[i].arr : ''));
    badge.on('click', function () {
      if (window.__showTab) window.__showTab('etapes');
      if (window.__openStage) window.__openStage(i);
    });
  });
  var dots = [];
  markers.forEach(function (m) {
    if (m.kind !== 'poi') return;
    var dot = L.marker([m.lat, m.lon], { icon: icon('<div class="rm-dot" style="background:#f58231"></div>', 14, 14) });
    if (m.name) dot.bindTooltip('<bdi>' + esc(m.name) + '</bdi>');
    named(dot.addTo(map), m.name || 'Point d’intérêt');
    dots.push(dot);
  });
  // Badges that would cover one another or a point of interest (stage ends
  // close together at this zoom, an inn at each stage's end) are moved
  // aside, in stage order, to the nearest free place around their point, a
  // line leading back to it; one with no free place near it is left out until
  // the map is zoomed in. Sizes are the badges' own, as drawn.
  var leaders = L.layerGroup().addTo(map);
  function placeBadges() {
    var taken = [], gap = 2;
    leaders.clearLayers();
    dots.forEach(function (d) {
      var q = map.latLngToLayerPoint(d.getLatLng());
      taken.push({ x: q.x - 7, y: q.y - 7, w: 14, h: 14 });
    });
    function clear(box) {
      return taken.every(function (t) {
        return box.x + box.w + gap <= t.x || t.x + t.w + gap <= box.x || box.y + box.h + gap <= t.y || t.y + t.h + gap <= box.y;
      });
    }
    if (groups.length && groups[0].coords.length) {
      var d = map.latLngToLayerPoint(groups[0].coords[0]);
      taken.push({ x: d.x - 12, y: d.y - 12, w: 24, h: 24 });
    }
    badges.forEach(function (b, i) {
      var el = b.getElement();
      if (!el) return;
      var face = el.firstChild, w = Math.max(30, face ? face.offsetWidth : 0), h = 22;
      var p = map.latLngToLayerPoint(b.getLatLng()), spot = null;
      // Rings of places around the point, the nearest first.
      var places = [[0, 0]];
      for (var ring = 1; ring <= 3; ring++)
        for (var a = 0; a < 8 * ring; a++) {
          var t = 2 * Math.PI * a / (8 * ring);
          places.push([Math.round(Math.sin(t) * ring * (w + gap)), Math.round(-Math.cos(t) * ring * (h + gap + 4))]);
        }
      for (var k = 0; k < places.length && !spot; k++) {
        var box = { x: p.x - 15 + places[k][0], y: p.y - h / 2 + places[k][1], w: w, h: h };
        if (clear(box)) spot = { box: box, dx: places[k][0], dy: places[k][1] };
      }
      if (spot) {
        taken.push(spot.box);
        el.style.visibility = '';
        // The marker itself moves (its margins, which hold its anchor), so
        // that what takes the pointer and the focus is where the badge shows.
        el.style.marginLeft = (spot.dx - 15) + 'px';
        el.style.marginTop = (spot.dy - h / 2) + 'px';
        if (spot.dx || spot.dy) {
          var centre = map.layerPointToLatLng(L.point(p.x + spot.dx - 15 + w / 2, p.y + spot.dy));
          leaders.addLayer(L.polyline([b.getLatLng(), centre], { color: '#222', weight: 1.5, opacity: 0.85, interactive: false, className: 'rm-leader' }));
          leaders.addLayer(L.circleMarker(b.getLatLng(), { radius: 3, color: '#fff', weight: 1.5, fillColor: groups[i].color, fillOpacity: 1, interactive: false, className: 'rm-leader-end' }));
        }
      } else {
        el.style.visibility = 'hidden';
      }
    });
  }
  map.on('zoomend viewreset', placeBadges);
  if (lines.length) map.fitBounds(L.featureGroup(lines).getBounds(), { padding: [28, 28] });

  addFullScreen(map, mapEl, null);
  if (lines.length) map.fitBounds(L.featureGroup(lines).getBounds(), clearOfControls(mapEl, 28));
  placeBadges();
})();
