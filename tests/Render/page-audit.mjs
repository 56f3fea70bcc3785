// Opens one exported page in headless Chromium through the DevTools protocol
// (over --remote-debugging-pipe) and reports, as JSON on standard output:
// axe-core's WCAG 2.1 A and AA violations, the controls a real Tab key
// reaches (with whether their focus is visible), the elements that look
// clickable, and the outcome of pressing Enter on chosen controls.
//
//   node page-audit.mjs '{"url": "...", "scheme": "dark", "width": 1280,
//     "height": 900, "axe": "/usr/lib/node_modules/axe-core/axe.min.js",
//     "profile": "/tmp/x", "ready": "js condition", "screenshot": "/tmp/x.png" (and
//     "/tmp/x-<state>.png" of each further state),
//     "states": [{"name": "...", "show": "js statement", "ready": "js condition"}],
//     "enter": [{"target": "css selector", "expect": "js condition"}]}'
//
// With "print": [{"width": 8.5, "height": 11, "pdf": "/tmp/x.pdf"}] it prints
// the page on each paper (inches) instead, and reports nothing else.
//
// Each state (the page as it opens, then each one shown in turn) is checked
// by axe-core and walked with the Tab key.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';

const job = JSON.parse(process.argv[2]);
const chromium = spawn('/usr/bin/chromium', [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  '--remote-debugging-pipe', `--user-data-dir=${job.profile}`,
  `--window-size=${job.width || 1280},${job.height || 900}`, 'about:blank',
], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });

const toBrowser = chromium.stdio[3];
const fromBrowser = chromium.stdio[4];
let nextId = 1;
const waiting = new Map();
const eventWaiters = [];
let buffered = '';
fromBrowser.on('data', (chunk) => {
  buffered += chunk.toString('utf8');
  let end;
  while ((end = buffered.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    if (message.id && waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      for (let i = eventWaiters.length - 1; i >= 0; --i)
        if (eventWaiters[i].method === message.method) {
          eventWaiters[i].resolve(message.params);
          eventWaiters.splice(i, 1);
        }
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}
function nextEvent(method) { return new Promise((resolve) => eventWaiters.push({ method, resolve })); }

let session;
async function evaluate(expression) {
  const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, session);
  if (r.exceptionDetails) throw new Error(expression.slice(0, 80) + ': ' + JSON.stringify(r.exceptionDetails));
  return r.result.value;
}
// Waits, frame by frame, for a condition of the page (never a fixed delay).
async function until(condition, frames = 600) {
  for (let i = 0; i < frames; ++i) {
    if (await evaluate(`(function(){ try { return !!(${condition}); } catch (e) { return false; } })()`)) return true;
    await evaluate('new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 16); }); })');
  }
  return false;
}
async function key(name) {
  const codes = { Tab: 9, Enter: 13 };
  const down = { type: 'keyDown', key: name, code: name, windowsVirtualKeyCode: codes[name] };
  if (name === 'Enter') down.text = '\r';
  await send('Input.dispatchKeyEvent', down, session);
  await send('Input.dispatchKeyEvent', { type: 'keyUp', key: name, code: name, windowsVirtualKeyCode: codes[name] }, session);
}

// What the focused element is, and whether a reader sees where the focus is.
const describeFocus = `(function () {
  var e = document.activeElement;
  // Into a frame of the same origin (the raid site's stage page): the control focused there.
  while (e && e.tagName === 'IFRAME' && e.contentDocument && e.contentDocument.activeElement
         && e.contentDocument.activeElement !== e.contentDocument.body)
    e = e.contentDocument.activeElement;
  if (!e || e === document.body) return null;
  var cs = e.ownerDocument.defaultView.getComputedStyle(e);
  var ring = (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0) || (cs.boxShadow && cs.boxShadow !== 'none');
  var r = e.getBoundingClientRect();
  return { tag: e.tagName.toLowerCase(), id: e.id, cls: String(e.className && e.className.baseVal !== undefined ? e.className.baseVal : e.className),
           name: (e.getAttribute('aria-label') || e.getAttribute('title') || e.textContent || e.getAttribute('alt') || '').trim().slice(0, 60),
           visible: ring, shown: r.width > 0 && r.height > 0, key: e.__auditKey || (e.__auditKey = Math.random().toString(36).slice(2)) };
})()`;

// Elements a reader would take for a control: a pointer cursor, outside the
// map's own panes (Leaflet's tiles and paths) and not inside another such one.
const clickables = `(function () {
  var out = [];
  document.querySelectorAll('body *').forEach(function (e) {
    if (e.closest('.leaflet-pane') && !e.closest('.leaflet-marker-pane')) return;
    var cs = getComputedStyle(e);
    if (cs.cursor !== 'pointer' || cs.visibility === 'hidden') return;
    var p = e.parentElement;
    if (p && getComputedStyle(p).cursor === 'pointer') return;
    var r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return;
    var focusable = e.matches('a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"])');
    out.push({ tag: e.tagName.toLowerCase(), cls: String(e.className && e.className.baseVal !== undefined ? e.className.baseVal : e.className),
               text: (e.textContent || e.getAttribute('alt') || '').trim().slice(0, 40), focusable: focusable,
               key: e.__auditKey || (e.__auditKey = Math.random().toString(36).slice(2)) });
  });
  return out;
})()`;

// axe-core's violations, the controls a Tab walk reaches from the top of the
// view, and the clickable-looking elements it does not reach.
async function auditView() {
  const out = {};
  out.violations = await evaluate(`axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'] }).then(function (r) { return r.violations.map(function (v) {
        return { id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 6).map(function (n) {
          return { target: n.target.join(' '), html: n.html.slice(0, 160), summary: (n.failureSummary || '').slice(0, 300) }; }) }; }); })`);
  out.clickables = await evaluate(clickables);
  // The walk: Tab from the top until the focus comes back to a control already met.
  await evaluate('document.activeElement && document.activeElement.blur && document.activeElement.blur(); window.scrollTo(0, 0)');
  out.stops = [];
  const seen = new Set();
  for (let i = 0; i < (job.maxTabs || 200); ++i) {
    await key('Tab');
    const f = await evaluate(describeFocus);
    if (!f) continue;
    if (seen.has(f.key)) break;
    seen.add(f.key);
    out.stops.push(f);
  }
  out.unreached = out.clickables.filter((c) => !seen.has(c.key));
  return out;
}

async function main() {
  const { targetInfos } = await send('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  ({ sessionId: session } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true }));
  await send('Page.enable', {}, session);
  await send('Runtime.enable', {}, session);
  await send('Emulation.setEmulatedMedia', {
    features: [{ name: 'prefers-color-scheme', value: job.scheme || 'light' },
               { name: 'prefers-reduced-motion', value: job.reducedMotion ? 'reduce' : 'no-preference' }],
  }, session);
  await send('Emulation.setDeviceMetricsOverride',
             { width: job.width || 1280, height: job.height || 900, deviceScaleFactor: 1, mobile: false }, session);
  const loaded = nextEvent('Page.loadEventFired');
  await send('Page.navigate', { url: job.url }, session);
  await loaded;
  const out = { ready: await until(job.ready || "document.readyState === 'complete'") };
  if (job.before) await evaluate(job.before);
  // Printed on each paper a printer may hold, its size in inches, as a
  // print dialog asks it: a size the page sets itself would win.
  if (job.print) {
    out.printed = [];
    for (const sheet of job.print) {
      const pdf = await send('Page.printToPDF', { paperWidth: sheet.width, paperHeight: sheet.height,
                                                   preferCSSPageSize: true, printBackground: true }, session);
      writeFileSync(sheet.pdf, Buffer.from(pdf.data, 'base64'));
      out.printed.push(sheet.pdf);
    }
    process.stdout.write(JSON.stringify(out));
    return;
  }

  await evaluate(readFileSync(job.axe, 'utf8'));
  out.tiles = await evaluate("document.querySelectorAll('.leaflet-tile').length");
  // The pictures each chart's <picture> chose for this screen and scheme.
  out.charts = await evaluate("Array.prototype.map.call(document.querySelectorAll('img.chart'), function (i) { return i.currentSrc; })");
  if (job.screenshot) {
    const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, session);
    writeFileSync(job.screenshot, Buffer.from(shot.data, 'base64'));
  }
  // The page as it opens, then each further view (a tab, an opened stage), each checked whole.
  out.states = [];
  for (const state of [{ name: 'ouverture' }].concat(job.states || [])) {
    if (state.show) {
      await evaluate(state.show);
      await until(state.ready || 'true');
    }
    if (job.screenshot && state.show) {
      const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, session);
      writeFileSync(job.screenshot.replace(/\.png$/, '-' + state.name + '.png'), Buffer.from(shot.data, 'base64'));
    }
    out.states.push(Object.assign({ name: state.name }, await auditView()));
  }

  // Enter on chosen controls, each reached by Tab from the top of a fresh page.
  out.enter = [];
  for (const step of job.enter || []) {
    const reload = nextEvent('Page.loadEventFired');
    await send('Page.navigate', { url: job.url }, session);
    await reload;
    await until(job.ready || "document.readyState === 'complete'");
    if (step.before) await evaluate(step.before);
    let reached = false;
    for (let i = 0; i < (job.maxTabs || 200) && !reached; ++i) {
      await key('Tab');
      reached = await evaluate(`(function(){ var e = document.activeElement; return !!e && e.matches(${JSON.stringify(step.target)}); })()`);
    }
    let opened = false;
    if (reached) {
      await key('Enter');
      opened = await until(step.expect, 120);
    }
    out.enter.push({ target: step.target, reached, opened });
  }
  process.stdout.write(JSON.stringify(out));
}

main().then(() => { chromium.kill(); process.exit(0); },
            (e) => { process.stdout.write(JSON.stringify({ failure: String(e && e.stack || e) })); chromium.kill(); process.exit(1); });
