// The stage detail of the "Étapes" tab: its map (made on first use), its
// profile with a hover cursor linked to the map, cover, points of interest,
// notes, chips and previous / next buttons, and the swipe between stages.
(function () {
  var S = window.__stages || [];
  var detail = document.getElementById('etape-detail');
  var list = document.getElementById('etapes-list');
  if (!detail || !list) return;
  function esc(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;'); }
  function icon(html, w, h) { return L.divIcon({ className: 'rm-wrap', html: html, iconSize: [w, h], iconAnchor: [w / 2, h / 2] }); }
  // A marker is a button to the keyboard: it carries what it stands for.
  // (A map not yet placed adds its layers once it is: the name waits for that.)
  function named(marker, text) {
    function set() { var e = marker.getElement(); if (e) e.setAttribute('aria-label', text); }
    if (marker.getElement()) set(); else marker.once('add', set);
    return marker;
  }
  function byId(id) { return document.getElementById(id); }
  // A user's text in its own bidi isolate: a right-to-left name never reorders its neighbours.
  function isolated(text) { var b = document.createElement('bdi'); b.textContent = text; return b; }
  var current = 0, stageMap = null, layers = [], cursor = null;

  function ensureMap() {
    if (!stageMap && typeof L !== 'undefined') {
      stageMap = L.map('stage-map', { scrollWheelZoom: true });
      L.tileLayer(@@TILE_URL@@, { maxZoom:@@TILE_MAXZOOM@@, attribution:@@TILE_ATTRIBUTION@@ }).addTo(stageMap);
    }
    return stageMap;
  }

  function draw(i) {
    var m = ensureMap();
    if (!m) return;
    layers.forEach(function (l) { m.removeLayer(l); });
    layers = [];
    var s = S[i];
    S.forEach(function (o, k) {
      if (k !== i && o.coords.length) layers.push(L.polyline(o.lines || o.coords, { color: '#b9b9bd', weight: 3, opacity: 0.45 }).addTo(m));
    });
    if (s.coords.length) layers.push(L.polyline(s.lines || s.coords, { color: s.color, weight: 6, opacity: 0.95 }).addTo(m));
    s.pois.forEach(function (p) {
      var dot = L.marker([p.lat, p.lon], { icon: icon('<div class="rm-dot" style="background:#f58231"></div>', 14, 14) });
      if (p.name) dot.bindTooltip('<bdi>' + esc(p.name) + '</bdi>');
      layers.push(named(dot.addTo(m), p.name || 'Point d’intérêt'));
    });
    if (s.coords.length) {
      layers.push(named(L.marker(s.coords[0], { icon: icon('<div class="rm-pin" style="background:#3cb44b">⚑</div>', 24, 24) }).addTo(m), 'Départ'));
      layers.push(named(L.marker(s.coords[s.coords.length - 1], {
        icon: icon('<div class="rm-badge" style="background:' + s.color + ';color:' + s.ink + '">J' + (i + 1) + '</div>', 30, 22)
      }).addTo(m), 'J' + (i + 1) + ' · Arrivée de l’étape ' + (i + 1)));
    }
    setTimeout(function () {
      m.invalidateSize();
      if (s.coords.length) m.fitBounds(L.latLngBounds(s.coords), { padding: [26, 26] });
    }, 30);
  }

  function clearCursor() {
    if (cursor && stageMap) stageMap.removeLayer(cursor);
    cursor = null;
    var line = byId('ed-profile').querySelector('.prof-x');
    if (line) line.style.display = 'none';
  }

  // What held the keyboard's focus and is no longer shown (a stage row, a
  // map badge of another tab, a previous or next button now hidden) hands it
  // to the stage's heading, so a keyboard user goes on from the stage opened.
  function lost(e) {
    if (!e || e === document.body || detail.contains(e) && !e.classList.contains('ed-navbtn')) return false;
    return !e.offsetParent || getComputedStyle(e).visibility === 'hidden';
  }
  function open(i) {
    if (!(i >= 0 && i < S.length)) return;
    var from = document.activeElement;
    current = i;
    clearCursor();
    var s = S[i];
    var heading = byId('ed-title');
    heading.textContent = '';
    if (s.dep && s.arr) {
      heading.appendChild(isolated(s.dep));
      heading.appendChild(document.createTextNode(' → '));
      heading.appendChild(isolated(s.arr));
    } else {
      heading.appendChild(isolated(s.name || 'Étape'));
    }
    byId('ed-meta').textContent = [s.date, s.dist, s.gain].filter(function (t) { return t; }).join(' · ');
    if (window.__buildProfile) window.__buildProfile(byId('ed-profile'), [{ color: s.color, samples: s.prof, colors: s.cols }]);
    var cover = byId('ed-cover');
    if (s.cover) { cover.src = s.cover; cover.hidden = false; } else { cover.hidden = true; cover.removeAttribute('src'); }
    var box = byId('ed-pois');
    box.textContent = '';
    if (s.pois.length) {
      var title = document.createElement('div');
      title.className = 'ed-poi-title';
      title.textContent = 'Points d’intérêt';
      box.appendChild(title);
      s.pois.forEach(function (p) {
        var row = document.createElement('div');
        row.className = 'ed-poi';
        row.textContent = '📍 ';
        row.appendChild(isolated(p.name));
        box.appendChild(row);
      });
    }
    var notes = byId('ed-notes');
    notes.textContent = s.notes;
    notes.dir = 'auto';
    notes.style.display = s.notes ? '' : 'none';
    Array.prototype.forEach.call(document.querySelectorAll('.ed-chip'), function (c) {
      c.classList.toggle('active', c.getAttribute('data-go') === String(i + 1));
    });
    var prev = byId('ed-prev'), next = byId('ed-next');
    prev.textContent = '‹ J' + i;
    prev.style.visibility = i > 0 ? 'visible' : 'hidden';
    next.textContent = 'J' + (i + 2) + ' ›';
    next.style.visibility = i < S.length - 1 ? 'visible' : 'hidden';
    list.hidden = true;
    detail.hidden = false;
    var view = byId('tab-etapes');
    if (view) view.scrollTop = 0;
    if (lost(from)) heading.focus({ preventScroll: true });
    draw(i);
  }
  function close() {
    var back = detail.contains(document.activeElement);
    detail.hidden = true;
    list.hidden = false;
    // Back from a stage by keyboard: on to that stage's row.
    var row = back && list.querySelector('.st-row[data-stage="' + (current + 1) + '"]');
    if (row) row.focus({ preventScroll: true });
  }
  window.__openStage = open;
  window.__closeStage = close;

  var back = document.querySelector('.ed-back');
  if (back) back.addEventListener('click', function (e) { e.preventDefault(); close(); });
  byId('ed-prev').addEventListener('click', function (e) { e.preventDefault(); if (current > 0) open(current - 1); });
  byId('ed-next').addEventListener('click', function (e) { e.preventDefault(); if (current < S.length - 1) open(current + 1); });
  Array.prototype.forEach.call(document.querySelectorAll('.ed-chip'), function (c) {
    c.addEventListener('click', function (e) { e.preventDefault(); open(parseInt(c.getAttribute('data-go'), 10) - 1); });
  });

  var profile = byId('ed-profile');
  function hover(x) {
    var s = S[current];
    if (!s) return;
    var P = s.prof;
    var box = profile.getBoundingClientRect();
    if (P.length < 2 || !box.width) return;
    var t = Math.min(1, Math.max(0, (x - box.left) / box.width));
    var d0 = P[0][0], d1 = P[P.length - 1][0];
    var target = d0 + t * (d1 - d0), best = 0, gap = Infinity;
    for (var k = 0; k < P.length; k++) {
      var g = Math.abs(P[k][0] - target);
      if (g < gap) { gap = g; best = k; }
    }
    var line = profile.querySelector('.prof-x');
    if (!line) { line = document.createElement('div'); line.className = 'prof-x'; profile.appendChild(line); }
    line.style.left = ((P[best][0] - d0) / ((d1 - d0) || 1) * 100) + '%';
    line.style.display = 'block';
    var p = P[best];
    if ((p[2] || p[3]) && stageMap) {
      if (!cursor) cursor = L.circleMarker([p[2], p[3]], { radius: 6, color: '#fff', weight: 2, fillColor: s.color, fillOpacity: 1 }).addTo(stageMap);
      else cursor.setLatLng([p[2], p[3]]);
    }
  }
  profile.addEventListener('mousemove', function (e) { hover(e.clientX); });
  profile.addEventListener('touchmove', function (e) { if (e.touches.length) hover(e.touches[0].clientX); }, { passive: true });
  profile.addEventListener('mouseleave', clearCursor);
  profile.addEventListener('touchend', clearCursor);

  var startX = 0, startY = 0;
  detail.addEventListener('touchstart', function (e) {
    if (e.touches.length) { startX = e.touches[0].clientX; startY = e.touches[0].clientY; }
  }, { passive: true });
  detail.addEventListener('touchend', function (e) {
    if (!e.changedTouches.length) return;
    var dx = e.changedTouches[0].clientX - startX, dy = e.changedTouches[0].clientY - startY;
    if (Math.abs(dx) > 60 && Math.abs(dx) > Math.abs(dy)) {
      if (dx < 0 && current < S.length - 1) open(current + 1);
      else if (dx > 0 && current > 0) open(current - 1);
    }
  });
})();
