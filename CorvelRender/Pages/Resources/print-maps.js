// Printing: each map keeps the size it last had on screen, and with it the
// tiles and the track it drew (the sheet's narrower box would cut it, and
// tiles asked for then would come too late), scaled to the width of the
// sheet the printer holds (print.css, from the sizes noted here);
// a map never shown is left out. The raid shell's frame is given the height
// of the page it shows. Everything is put back after printing; while it
// prints, `window.__corvelPrinting` tells the pages' own handlers that the
// sheet's width is no new screen.
(function () {
  // The raid shell measures its page at A4's width inside 12 mm margins, the
  // narrowest of the usual sheets: on a wider one the page is only shorter.
  var sheetWidth = 703;
  var seen = [];
  function lastSize(el) {
    for (var i = 0; i < seen.length; i++) if (seen[i].el === el) return seen[i];
    var entry = { el: el, w: 0, h: 0 };
    seen.push(entry);
    return entry;
  }
  function note(el) {
    var w = el.offsetWidth, h = el.offsetHeight;
    if (w > 0 && h > 0) { var s = lastSize(el); s.w = w; s.h = h; }
  }
  var maps = Array.prototype.slice.call(document.querySelectorAll('#map, #stage-map, #profil-map'));
  if (window.ResizeObserver) {
    var watch = new ResizeObserver(function (entries) { entries.forEach(function (e) { note(e.target); }); });
    maps.forEach(function (el) { watch.observe(el); });
  }
  var changed = [];
  window.addEventListener('beforeprint', function () {
    window.__corvelPrinting = true;
    maps.forEach(function (el) {
      // The size seen last, not one a printing parent has just set on its frame.
      var s = lastSize(el);
      if (!s.w) { note(el); s = lastSize(el); }
      var saved = { el: el, width: el.style.width, height: el.style.height, zoom: el.style.zoom };
      changed.push(saved);
      if (!s.w || !el.classList.contains('leaflet-container')) { el.classList.add('corvel-print-off'); return; }
      el.style.width = s.w + 'px';
      el.style.height = s.h + 'px';
      el.style.setProperty('--corvel-print-w', s.w + 'px');
      el.style.setProperty('--corvel-print-h', s.h + 'px');
      el.classList.add('corvel-print-fit');
    });
    var frame = document.getElementById('stageframe');
    if (frame && frame.getAttribute('src')) {
      try {
        // The page's height at the sheet's width.
        var doc = frame.contentDocument;
        changed.push({ el: frame, width: frame.style.width, height: frame.style.height, zoom: frame.style.zoom });
        frame.style.width = sheetWidth + 'px';
        doc.documentElement.classList.add('corvel-print-measure');
        var height = doc.documentElement.scrollHeight;
        doc.documentElement.classList.remove('corvel-print-measure');
        frame.style.width = changed[changed.length - 1].width;
        frame.style.height = (height + 8) + 'px';
      } catch (e) { /* a page from elsewhere keeps its box */ }
    }
  });
  window.addEventListener('afterprint', function () {
    changed.forEach(function (c) {
      c.el.style.width = c.width;
      c.el.style.height = c.height;
      c.el.style.zoom = c.zoom;
      c.el.classList.remove('corvel-print-off', 'corvel-print-fit');
      c.el.style.removeProperty('--corvel-print-w');
      c.el.style.removeProperty('--corvel-print-h');
    });
    changed = [];
    setTimeout(function () { window.__corvelPrinting = false; }, 0);
  });
})();
