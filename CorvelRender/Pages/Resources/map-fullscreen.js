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
