// What the "Étapes" tab prints: every stage whole, one after the other (its
// heading, figures, profile, cover, points of interest and notes), where the
// screen shows one stage at a time.
(function () {
  var S = window.__stages || [];
  var view = document.getElementById('tab-etapes');
  if (!view || !S.length) return;
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text) e.textContent = text;
    return e;
  }
  function isolated(text) { var b = document.createElement('bdi'); b.textContent = text; return b; }
  var box = el('div', 'print-only');
  box.id = 'print-stages';
  box.appendChild(el('h2', 'tv-head', 'Étapes'));
  S.forEach(function (s, i) {
    var card = el('article', 'print-stage');
    var heading = el('h2');
    var badge = el('span', 'st-badge', 'J' + (i + 1));
    badge.style.background = s.color;
    badge.style.color = s.ink;
    heading.appendChild(badge);
    var name = el('span');
    if (s.dep && s.arr) {
      name.appendChild(isolated(s.dep));
      name.appendChild(document.createTextNode(' → '));
      name.appendChild(isolated(s.arr));
    } else {
      name.appendChild(isolated(s.name || 'Étape'));
    }
    heading.appendChild(name);
    card.appendChild(heading);
    card.appendChild(el('p', 'ps-meta', [s.date, s.dist, s.gain].filter(function (t) { return t; }).join(' · ')));
    // The cover beside the profile, not under it: a stage with its cover
    // takes a quarter of a sheet, not half of one and more.
    var row = el('div', s.cover ? 'ps-row' : '');
    var profile = el('div', 'prof');
    row.appendChild(profile);
    if (s.cover) { var img = el('img', 'ed-cover'); img.src = s.cover; img.alt = ''; row.appendChild(img); }
    card.appendChild(row);
    if (window.__buildProfile) window.__buildProfile(profile, [{ color: s.color, samples: s.prof, colors: s.cols }]);
    if (s.pois.length) {
      var pois = el('div');
      pois.appendChild(el('div', 'ed-poi-title', 'Points d’intérêt'));
      s.pois.forEach(function (p) { var row = el('div', 'ed-poi', '📍 '); row.appendChild(isolated(p.name)); pois.appendChild(row); });
      card.appendChild(pois);
    }
    if (s.notes) { var notes = el('p', 'notes', s.notes); notes.dir = 'auto'; card.appendChild(notes); }
    box.appendChild(card);
  });
  view.appendChild(box);
})();
