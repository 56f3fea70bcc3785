// The raid site's shell: on a wide window the navigation loads the overview
// or a stage into the frame; on a narrow one its entries are plain links.
// Links name each page's index.html, so that the site works from its folder
// (file://) as well as from a server.
(function () {
  var frame = document.getElementById('stageframe');
  var entries = Array.prototype.slice.call(document.querySelectorAll('.nav'));
  function split() { return window.matchMedia('(min-width: 920px)').matches; }
  function select(entry) {
    entries.forEach(function (e) { e.classList.toggle('active', e === entry); });
    if (frame) frame.src = entry.getAttribute('data-target');
  }
  entries.forEach(function (entry) {
    entry.addEventListener('click', function (e) {
      if (!split()) return;
      e.preventDefault();
      select(entry);
    });
  });
  if (split() && entries.length) {
    var start = entries.filter(function (e) { return e.getAttribute('data-target') === 'apercu/index.html'; })[0] || entries[0];
    select(start);
  }
})();
