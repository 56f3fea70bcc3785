// The raid overview's map: one line per stage in its colour, in parts where
// its recording was, fitted to all, with a full-screen button.
(function () {
@@FULLSCREEN@@
  var groups = [@@GROUPS@@];
  var mapEl = document.getElementById('map');
  if (!mapEl || typeof L === 'undefined') return;
  var map = L.map('map', { scrollWheelZoom: false });
  L.tileLayer(@@TILE_URL@@, { maxZoom: @@TILE_MAXZOOM@@, attribution: @@TILE_ATTRIBUTION@@ }).addTo(map);
  var lines = [];
  // Each part of a stage's recording is a line of its own: the step between two is never drawn.
  function partsOf(g) {
    var out = [], first = 0;
    (g.parts || []).forEach(function (s) { if (s > first && s < g.coords.length) { out.push(g.coords.slice(first, s)); first = s; } });
    out.push(g.coords.slice(first));
    return out;
  }
  groups.forEach(function (g) {
    if (g.coords.length) lines.push(L.polyline(partsOf(g), { color: g.color, weight: 4, opacity: 0.9 }).addTo(map));
  });
  function fit() { if (lines.length) map.fitBounds(L.featureGroup(lines).getBounds(), clearOfControls(mapEl, 18)); }
  if (lines.length) map.fitBounds(L.featureGroup(lines).getBounds(), { padding: [24, 24] });

  addFullScreen(map, mapEl, fit);
  fit();
})();
