// SVG elevation profiles (the stage detail's and the whole route's) and the
// "Profil" tab's map, made on first use, with a hover cursor linked to it.
(function () {
  var S = window.__stages || [];
  function one(v) { return (Math.round(v * 10) / 10).toFixed(1); }

  function buildProfile(container, segments) {
    if (!container) return;
    var all = [];
    segments.forEach(function (g) { all = all.concat(g.samples || []); });
    if (all.length < 2) { container.textContent = ''; return; }
    var x0 = all[0][0], x1 = all[all.length - 1][0];
    var lo = Infinity, hi = -Infinity;
    all.forEach(function (p) { lo = Math.min(lo, p[1]); hi = Math.max(hi, p[1]); });
    var top = hi, bottom = lo;
    if (x1 - x0 < 1) x1 = x0 + 1;
    if (hi - lo < 1) hi = lo + 1;
    function X(x) { return one(16 + (x - x0) / (x1 - x0) * 968); }
    function Y(e) { return one(184 - (e - lo) / (hi - lo) * 168); }
    var svg = '<svg class="prof-svg" viewBox="0 0 1000 200" preserveAspectRatio="none" xmlns="http://www.w3.org/2000/svg">';
    segments.forEach(function (g) {
      var P = g.samples || [];
      if (P.length < 2) return;
      var line = P.map(function (p, k) { return (k ? 'L' : 'M') + X(p[0]) + ' ' + Y(p[1]); }).join('');
      if (g.colors && g.colors.length === P.length) {
        for (var k = 0; k + 1 < P.length; k++) {
          svg += '<path d="M' + X(P[k][0]) + ' 184L' + X(P[k][0]) + ' ' + Y(P[k][1]) + 'L' + X(P[k + 1][0]) + ' ' + Y(P[k + 1][1]) +
            'L' + X(P[k + 1][0]) + ' 184Z" fill="' + g.colors[k] + '" fill-opacity="0.55"/>';
        }
        svg += '<path d="' + line + '" fill="none" stroke="#3a3a3c" stroke-width="1.6" vector-effect="non-scaling-stroke"/>';
      } else {
        svg += '<path d="' + line + 'L' + X(P[P.length - 1][0]) + ' 184L' + X(P[0][0]) + ' 184Z" fill="' + g.color + '" fill-opacity="0.22"/>';
        svg += '<path d="' + line + '" fill="none" stroke="' + g.color + '" stroke-width="2" vector-effect="non-scaling-stroke"/>';
      }
    });
    svg += '</svg>';
    container.innerHTML = svg + '<div class="prof-cap"><span>' + Math.round(top) + ' m</span><span>' + Math.round(bottom) + ' m</span></div>';
  }
  window.__buildProfile = buildProfile;

  var segments = [], lookup = [], offset = 0;
  S.forEach(function (s) {
    var P = s.prof.map(function (p) { return [p[0] + offset, p[1], p[2], p[3]]; });
    P.forEach(function (p) { lookup.push([p[0], p[2], p[3]]); });
    segments.push({ color: s.color, samples: P });
    if (s.prof.length) offset += s.prof[s.prof.length - 1][0];
  });
  var global = document.getElementById('global-profile');
  buildProfile(global, segments);

  var profilMap = null, cursor = null;
  function ready() {
    if (profilMap || typeof L === 'undefined' || !document.getElementById('profil-map')) return profilMap;
    profilMap = L.map('profil-map', { scrollWheelZoom: false });
    L.tileLayer(@@TILE_URL@@, { maxZoom:@@TILE_MAXZOOM@@, attribution:@@TILE_ATTRIBUTION@@ }).addTo(profilMap);
    var coords = [];
    S.forEach(function (s) {
      if (!s.coords.length) return;
      L.polyline(s.lines || s.coords, { color: s.color, weight: 4, opacity: 0.9 }).addTo(profilMap);
      coords = coords.concat(s.coords);
    });
    window.__profilMap = profilMap;
    if (coords.length) {
      setTimeout(function () {
        profilMap.invalidateSize();
        profilMap.fitBounds(L.latLngBounds(coords), { padding: [24, 24] });
      }, 30);
    }
    return profilMap;
  }
  window.__profilMapReady = ready;

  if (!global) return;
  function clear() {
    if (cursor && profilMap) profilMap.removeLayer(cursor);
    cursor = null;
    var line = global.querySelector('.prof-x');
    if (line) line.style.display = 'none';
  }
  function hover(x) {
    var box = global.getBoundingClientRect();
    if (lookup.length < 2 || !box.width) return;
    var t = Math.min(1, Math.max(0, (x - box.left) / box.width));
    var d0 = lookup[0][0], d1 = lookup[lookup.length - 1][0];
    var target = d0 + t * (d1 - d0), best = 0, gap = Infinity;
    for (var k = 0; k < lookup.length; k++) {
      var g = Math.abs(lookup[k][0] - target);
      if (g < gap) { gap = g; best = k; }
    }
    var line = global.querySelector('.prof-x');
    if (!line) { line = document.createElement('div'); line.className = 'prof-x'; global.appendChild(line); }
    line.style.left = ((lookup[best][0] - d0) / ((d1 - d0) || 1) * 100) + '%';
    line.style.display = 'block';
    var m = ready(), p = lookup[best];
    if (m && (p[1] || p[2])) {
      if (!cursor) cursor = L.circleMarker([p[1], p[2]], { radius: 6, color: '#fff', weight: 2, fillColor: '#1E88E5', fillOpacity: 1 }).addTo(m);
      else cursor.setLatLng([p[1], p[2]]);
    }
  }
  global.addEventListener('mousemove', function (e) { hover(e.clientX); });
  global.addEventListener('touchmove', function (e) { if (e.touches.length) hover(e.touches[0].clientX); }, { passive: true });
  global.addEventListener('mouseleave', clear);
  global.addEventListener('touchend', clear);
})();
