  // Full-screen button of a page map: the browser's full screen where it is
  // offered, else a pseudo full screen by classes. `refreshed` runs after the
  // map took its new size.
  function addFullScreen(map, mapEl, refreshed) {
    var pseudo = false, button = null;
    function isFull() { return (document.fullscreenElement || document.webkitFullscreenElement) === mapEl; }
    function refresh() {
      setTimeout(function () {
        map.invalidateSize();
        if (refreshed) refreshed();
        if (button) button.textContent = (pseudo || isFull()) ? '✕' : '⤢';
      }, 160);
    }
    var FullScreen = L.Control.extend({
      options: { position: 'topright' },
      onAdd: function () {
        button = L.DomUtil.create('a', 'leaflet-bar leaflet-control corvel-fs');
        button.href = '#';
        button.title = 'Plein écran';
        button.textContent = '⤢';
        L.DomEvent.on(button, 'click', function (e) {
          L.DomEvent.stop(e);
          var enter = mapEl.requestFullscreen || mapEl.webkitRequestFullscreen;
          if (enter) {
            if (!isFull()) enter.call(mapEl);
            else (document.exitFullscreen || document.webkitExitFullscreen).call(document);
          } else {
            pseudo = !pseudo;
            mapEl.classList.toggle('corvel-pseudo-fs');
            document.body.classList.toggle('corvel-fs-lock');
            refresh();
          }
        });
        return button;
      }
    });
    map.addControl(new FullScreen());
    document.addEventListener('fullscreenchange', refresh);
    document.addEventListener('webkitfullscreenchange', refresh);
  }
  // Padding for fitBounds that keeps the fitted lines clear of the controls in
  // the map's corners (zoom, full screen, attribution).
  function clearOfControls(mapEl, margin) {
    var box = mapEl.getBoundingClientRect(), top = 0, bottom = 0;
    mapEl.querySelectorAll('.leaflet-top .leaflet-control').forEach(function (c) {
      top = Math.max(top, c.getBoundingClientRect().bottom - box.top);
    });
    mapEl.querySelectorAll('.leaflet-bottom .leaflet-control').forEach(function (c) {
      bottom = Math.max(bottom, box.bottom - c.getBoundingClientRect().top);
    });
    return { paddingTopLeft: [margin, Math.max(margin, top + 10)], paddingBottomRight: [margin, Math.max(margin, bottom + 10)] };
  }
