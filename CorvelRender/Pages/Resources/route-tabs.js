// Tab bar of the route page: one view shown at a time; the maps of a view
// that was hidden are told their size once it shows.
(function () {
  var items = Array.prototype.slice.call(document.querySelectorAll('.tabitem'));
  var views = {};
  Array.prototype.forEach.call(document.querySelectorAll('.tabview'), function (v) {
    views[v.id.replace(/^tab-/, '')] = v;
  });
  function showTab(tab) {
    items.forEach(function (it) {
      var on = it.getAttribute('data-tab') === tab;
      it.classList.toggle('active', on);
      if (on) it.setAttribute('aria-current', 'page');
      else it.removeAttribute('aria-current');
    });
    Object.keys(views).forEach(function (k) { views[k].classList.toggle('active', k === tab); });
    if (tab === 'etapes' && window.__closeStage) window.__closeStage();
    if (tab === 'carte') setTimeout(function () { if (window.__routeMap) window.__routeMap.invalidateSize(); }, 60);
    if (tab === 'profil') {
      if (window.__profilMapReady) window.__profilMapReady();
      setTimeout(function () { if (window.__profilMap) window.__profilMap.invalidateSize(); }, 60);
    }
  }
  window.__showTab = showTab;
  items.forEach(function (it) {
    it.addEventListener('click', function (e) { e.preventDefault(); showTab(it.getAttribute('data-tab')); });
  });
  Array.prototype.forEach.call(document.querySelectorAll('.st-row'), function (row) {
    row.addEventListener('click', function (e) {
      e.preventDefault();
      if (window.__openStage) window.__openStage(parseInt(row.getAttribute('data-stage'), 10) - 1);
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll('.gthumb'), function (g) {
    g.addEventListener('click', function (e) {
      e.preventDefault();
      showTab('etapes');
      if (window.__openStage) window.__openStage(parseInt(g.getAttribute('data-go'), 10) - 1);
    });
  });
})();
