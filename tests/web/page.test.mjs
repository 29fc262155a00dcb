// The web view through a real browser: Debian's Chromium, headless, driven by
// playwright-core. The built skyrx receives a short broadcast (start tone,
// phasing, chart, stop tone) from a recording on the real clock, with the
// operator, the archive and the web view, and no window:
//   - once the operator has grabbed the chart, the page's screen is the grab
//     (the VGA) pixel for pixel in the screen's colours, and /screen.png is a
//     screen the page showed;
//   - g typed on the page's keyboard makes a grab, the gallery shows it, and
//     the PNG it offers decodes (Pillow) to the grab's levels;
//   - a chart of 1400 lines (received on the fast clock) is filed whole;
//   - with the window too (on an Xvfb of the test's own), /screen.png is what the window shows.
//
//   node page.test.mjs --build DIR --source DIR
//
// Exit 77 (skipped) when the browser or playwright-core is missing, unless CI is set.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const build = path.resolve(option('--build')), source = path.resolve(option('--source'));
const chromiumPath = process.env.SKYRX_CHROMIUM || '/usr/bin/chromium';
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const W = 640, H = 480;

let failures = 0, passes = 0;
function check(ok, what, detail = '') {
  if (ok) { ++passes; console.log(`ok: ${what}`); }
  else { ++failures; console.log(`FAILED: ${what}${detail ? ': ' + detail : ''}`); }
  return ok;
}
function missing(what) {
  console.log(`${what}; ${process.env.CI ? 'failing under CI' : 'skipped'}`);
  process.exit(process.env.CI ? 1 : 77);
}

let chromium;
try {
  ({ chromium } = await import(path.join(here, 'node_modules/playwright-core/index.mjs')));
} catch (e) {
  missing('playwright-core is not installed in tests/web (npm ci there; scripts/setup does)');
}
if (!fs.existsSync(chromiumPath)) missing(`no browser at ${chromiumPath} (Debian's chromium)`);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'skyrx-page-'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, test, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what} after ${seconds} s`);
    await sleep(200);
  }
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

// A band of the sample chart as a PGM of `rows` rows; past its end the chart comes
// again mirrored left to right, so that no row of the band repeats another.
function picture(name, first, rows) {
  const pgm = fs.readFileSync(path.join(source, 'samples/chart.pgm'));
  let at = 2, fields = [];
  while (fields.length < 3) {
    while (/\s/.test(String.fromCharCode(pgm[at]))) ++at;
    if (pgm[at] === 0x23) { at = pgm.indexOf(0x0a, at); continue; }
    let end = at;
    while (!/\s/.test(String.fromCharCode(pgm[end]))) ++end;
    fields.push(Number(pgm.subarray(at, end).toString())); at = end;
  }
  const [width, height] = fields, pixels = pgm.subarray(at + 1);
  const body = Buffer.alloc(width * rows);
  for (let r = 0; r < rows; ++r) {
    const from = ((first + r) % height) * width;
    pixels.copy(body, r * width, from, from + width);
    if (Math.floor((first + r) / height) % 2 === 1) body.subarray(r * width, (r + 1) * width).reverse();
  }
  const file = path.join(scratch, name);
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${width} ${rows}\n255\n`), body]));
  return file;
}

// The grey levels of a PGM as faxgen sends them (maxval white, level 0).
function levelsOf(file) {
  const pgm = fs.readFileSync(file);
  const header = pgm.subarray(0, 40).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  const [width, height, maxval] = header.slice(1).map(Number);
  const pixels = pgm.subarray(header[0].length);
  const levels = new Uint8Array(width * height);
  for (let i = 0; i < levels.length; ++i) levels[i] = Math.round(15 * (maxval - pixels[i]) / maxval);
  return { width, height, levels };
}

function faxgen(pgm, wav) {
  const run = spawnSync(path.join(build, 'faxgen'),
    ['--start-tone', '--phasing', '20', '--stop-tone', '-o', wav, pgm], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`faxgen: ${run.stderr}`);
}

// A picture file read by Pillow: its size, palette and indices.
function pillow(file) {
  const script = 'import sys, json, base64\nfrom PIL import Image\n' +
    'i = Image.open(sys.argv[1]); i.load()\n' +
    'print(json.dumps({"mode": i.mode, "size": i.size, "palette": (i.getpalette() or [])[:48],' +
    ' "indices": base64.b64encode(i.tobytes()).decode()}))';
  const run = spawnSync(python, ['-c', script, file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error(`Pillow could not read ${file}: ${run.stderr}`);
  const read = JSON.parse(run.stdout);
  read.indices = Buffer.from(read.indices, 'base64');
  return read;
}

// The colours the configuration's 16 shades show: 6-bit components widened to 8.
function configuredColours(cfg) {
  const lines = fs.readFileSync(cfg, 'utf8').split('\n').filter((l) => l.trim() !== '');
  return lines.slice(-16).map((line) => line.trim().split(/\s+/).slice(1, 4)
    .map(Number).map((v) => (v << 2) | (v >> 4)));
}

function rgba(levels, colours) {
  const out = Buffer.alloc(W * H * 4);
  for (let i = 0; i < W * H; ++i) {
    const c = colours[levels[i]];
    out[4 * i] = c[0]; out[4 * i + 1] = c[1]; out[4 * i + 2] = c[2]; out[4 * i + 3] = 255;
  }
  return out;
}

function skyrx(env, cwd) {
  const child = spawn(path.join(build, 'skyrx'), [], {
    cwd, env: { ...process.env, SKYRX_DISPLAY: 'none', SKYRX_OPERATOR: 'on', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.err = '';
  child.stderr.on('data', (d) => { child.err += d; });
  child.stdout.on('data', () => {});
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Remembers the screen after every event the page has painted, so that the test can ask
// whether the page ever showed a given screen, whatever came after it.
const recorder = () => {
  const Original = window.EventSource;
  window.__screens = [];
  window.EventSource = class extends Original {
    constructor(...a) {
      super(...a);
      queueMicrotask(() => {
        for (const name of ['rows', 'palette']) {
          this.addEventListener(name, () => {
            const canvas = document.getElementById('screen');
            const data = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
            window.__screens.push(new Uint8Array(data));
            if (window.__screens.length > 12) window.__screens.shift();
          });
        }
      });
    }
  };
};

async function pageShowed(page, expected) {
  return page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    return window.__screens.some((s) => s.length === bytes.length && s.every((v, i) => v === bytes[i]));
  }, expected.toString('base64'));
}

function differences(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  return n;
}

const children = [];
let browser;
try {
  fs.copyFileSync(path.join(source, 'skyrx.cfg'), path.join(scratch, 'skyrx.cfg'));
  const colours = configuredColours(path.join(scratch, 'skyrx.cfg'));

  // A chart of 1400 lines, on the fast clock: filed whole beside the grab.
  {
    const long = path.join(scratch, 'long');
    fs.mkdirSync(long);
    fs.copyFileSync(path.join(scratch, 'skyrx.cfg'), path.join(long, 'skyrx.cfg'));
    faxgen(picture('long.pgm', 0, 700), path.join(long, 'long.wav'));
    const run = skyrx({ SKYRX_AUDIO: 'long.wav', SKYRX_CLOCK: 'fast', SKYRX_ARCHIVE: 'charts',
      SKYRX_TIME: '2026-12-25T04:30:00', SKYRX_KEYS: 'end:Esc' }, long);
    const ended = await run.ended;
    check(ended.code === 0, 'the long chart is received', run.err);
    const names = fs.existsSync(path.join(long, 'charts')) ? fs.readdirSync(path.join(long, 'charts')) : [];
    const whole = names.find((n) => n.endsWith('-chart.png'));
    if (check(whole !== undefined, 'the long chart is filed as NAME-chart.png', names.join(' '))) {
      const read = pillow(path.join(long, 'charts', whole));
      // The clear comes at the start tone's end: the phasing lines and the 1400
      // lines of the chart follow, two lines a row.
      check(read.size[0] === W && read.size[1] >= 700, 'the whole chart is 640 wide and 700 rows or more',
        JSON.stringify(read.size));
      const grab = fs.readFileSync(path.join(long, 'grab0.raw'));
      const rows = read.size[1];
      // Its last rows are the screen's, up to the row the receiver was at when it grabbed.
      let best = 0;
      for (let end = 0; end < H; ++end) {
        let same = 0;
        for (let r = 0; r < 20 && end - r >= 0; ++r)
          for (let x = 0; x < W; ++x)
            same += read.indices[(rows - 1 - r) * W + x] === grab[(end - r) * W + x];
        best = Math.max(best, same);
      }
      check(best === 20 * W, 'the whole chart ends as the grab shows it', `${best} of ${20 * W}`);
      // Its first rows, long painted over on the screen, are the chart's first rows: the
      // sent picture's levels where the best line start and row put them (a pixel x
      // stands for the picture column at sample 8x + 10 + offset of the 5000-sample line).
      const sent = levelsOf(path.join(scratch, 'long.pgm'));
      let top = { share: 0 };
      for (let row = 0; row + 200 <= rows && row < 40; ++row)
        for (let offset = -16; offset <= 16; offset += 4) {
          let same = 0, all = 0;
          for (let r = 0; r < 200; r += 2)
            for (let x = 0; x < 620; x += 2) {
              const column = Math.floor((8 * x + 10 + offset) * sent.width / 5000);
              if (column < 0 || column >= sent.width) continue;
              ++all;
              same += read.indices[(row + r) * W + x] === sent.levels[r * sent.width + column];
            }
          if (same / all > top.share) top = { share: same / all, row, offset };
        }
      check(top.share > 0.85, `the whole chart begins with the chart's first rows (${(100 * top.share).toFixed(1)} % of the levels)`,
        JSON.stringify(top));
    }
  }

  // The short broadcast on the real clock, watched from the page.
  faxgen(picture('short.pgm', 60, 36), path.join(scratch, 'short.wav'));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const env = { SKYRX_AUDIO: 'short.wav', SKYRX_CLOCK: 'real', SKYRX_WEB: String(port),
    SKYRX_TIME: '2026-12-25T04:30:00', SKYRX_KEYS: 'end+240:Esc', SKYRX_ARCHIVE: 'charts' };
  const station = skyrx(env, scratch);
  children.push(station);
  await until('the web view', async () => (await fetch(url + 'status').catch(() => null))?.ok, 20);

  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
    args: root ? ['--no-sandbox'] : [] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(recorder);
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(url);
  await until('the page to go live', () => page.locator('#link.live').count(), 20);

  // The operator grabs at the stop tone.
  const grab0 = path.join(scratch, 'grab0.raw');
  await until('the operator\'s grab', () => fs.existsSync(grab0) && fs.statSync(grab0).size === W * H, 150);
  await sleep(1500);
  const vga = fs.readFileSync(grab0);
  const grabbed = rgba(vga, colours);
  check(await pageShowed(page, grabbed), 'the page showed the grab (the VGA) pixel for pixel');

  // /screen.png: the screen's own colours, and a screen the page showed.
  let shown = false, last = '';
  for (let attempt = 0; attempt < 8 && !shown; ++attempt) {
    const answer = await fetch(url + 'screen.png');
    fs.writeFileSync(path.join(scratch, 'screen.png'), Buffer.from(await answer.arrayBuffer()));
    const png = pillow(path.join(scratch, 'screen.png'));
    const palette = Array.from({ length: 16 }, (_, i) => png.palette.slice(3 * i, 3 * i + 3));
    if (attempt === 0) {
      check(png.mode === 'P' && png.size[0] === W && png.size[1] === H, '/screen.png is 640 x 480 indexed');
      check(JSON.stringify(palette) === JSON.stringify(colours), '/screen.png has the screen\'s colours',
        JSON.stringify(palette));
    }
    await sleep(800);
    const expected = rgba(png.indices, palette);
    shown = await pageShowed(page, expected);
    const now = await page.evaluate(() => Array.from(window.__screens.at(-1)));
    last = `${differences(Buffer.from(now), expected)} pixels differ from the page now`;
  }
  check(shown, 'the page showed /screen.png pixel for pixel', last);

  // g on the page's keyboard grabs.
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('g');
  const grab1 = path.join(scratch, 'grab1.raw');
  const typed = await until('the grab typed on the page', () => fs.existsSync(grab1) && fs.statSync(grab1).size === W * H, 20)
    .catch(() => false);
  check(typed, 'g typed on the page makes a grab');

  if (typed) {
    // The operator's grab (ended by the stop tone), then the one typed here (ended by a key).
    const card = page.locator('#charts .chart[data-ended="key"]');
    const there = await until('the gallery to show the grab', () => card.count(), 30).catch(() => 0);
    if (check(there === 1, 'the gallery shows the grab typed on the page')) {
      const first = await page.locator('#charts .chart').first().getAttribute('data-name');
      check(first === await card.getAttribute('data-name'), 'the newest chart is first in the gallery');
      check(await page.locator('#charts .chart[data-ended="stop tone"]').count() === 1,
        'the gallery shows the operator\'s grab');
      const fetched = async (label) => {
        const href = await card.locator('a', { hasText: label }).first().getAttribute('href');
        return Buffer.from(await page.evaluate(async (h) =>
          Array.from(new Uint8Array(await (await fetch(h)).arrayBuffer())), href));
      };
      fs.writeFileSync(path.join(scratch, 'offered.png'), await fetched('PNG'));
      const offered = pillow(path.join(scratch, 'offered.png'));
      check(offered.indices.equals(fs.readFileSync(grab1)), 'the PNG the gallery offers decodes to the grab\'s levels');
      check((await fetched('raw')).equals(fs.readFileSync(grab1)), 'the raw file the gallery offers is the grab');
      const record = JSON.parse((await fetched('record')).toString());
      check(record.ended === 'key', 'the record the gallery offers is the chart\'s', JSON.stringify(record).slice(0, 200));
      await card.locator('button.thumb').click();
      check(await page.locator('#viewer[open] img').count() === 1, 'a thumbnail opens the chart full size');
    }
  }
  check(problems.length === 0, 'the page ran without errors', problems.join('; '));

  // The gallery shows each chart whole (at full resolution where it was
  // filed so, else as painted), by day, and narrows to one station.
  {
    const listed = await (await fetch(url + 'charts')).json();
    let whole = 0;
    for (const chart of listed) {
      const files = chart.files || [];
      const expected = files.includes(chart.name + '-full.png') ? chart.name + '-full.png'
        : files.includes(chart.name + '-chart.png') ? chart.name + '-chart.png' : chart.name + '.png';
      const src = await page.locator(`#charts .chart[data-name="${chart.name}"] img`).getAttribute('src');
      whole += chart.picture === expected && src === '/charts/' + encodeURIComponent(expected);
    }
    check(listed.length > 0 && whole === listed.length, 'the gallery\'s thumbnails are the whole charts /charts names',
      JSON.stringify(listed.map((c) => c.picture)));
    check(await page.locator('#charts .day[data-day="2026-12-25"] .chart').count() === listed.length,
      'the gallery holds the day\'s charts under the day');
    await page.evaluate(() => addChart({ name: '20261224T120000Z', began: '2026-12-24T12:00:00Z',
      station: 'DWD', title: 'Surface analysis', ended: 'stop tone', files: [] }, false));
    const days = await page.locator('#charts .day').evaluateAll((all) => all.map((d) => d.dataset.day));
    check(JSON.stringify(days) === '["2026-12-25","2026-12-24"]', 'the days stand newest first', JSON.stringify(days));
    await page.selectOption('#station', 'DWD');
    const visible = await page.locator('#charts .chart:visible').evaluateAll((all) => all.map((c) => c.dataset.name));
    check(JSON.stringify(visible) === '["20261224T120000Z"]' && await page.locator('#charts .day[data-day="2026-12-25"]').isHidden(),
      'the gallery narrows to one station', JSON.stringify(visible));
    await page.selectOption('#station', '');
    check(await page.locator('#charts .chart:visible').count() === listed.length + 1, 'and back to every station');
  }

  // "Next" says tomorrow when it is; h and c ask first while a chart comes in.
  check((await page.evaluate(() => whenText(new Date(Date.now() + 86400000).toISOString()))).startsWith('tomorrow '),
    'an entry of tomorrow says so');
  check(/^\d\d:\d\d UTC$/.test(await page.evaluate(() => whenText(new Date().toISOString()))),
    'an entry of today gives its time alone');
  for (const key of ['h', 'c']) {
    const asked = [];
    const answer = (dialog) => { asked.push(dialog.message()); dialog.dismiss(); };
    page.on('dialog', answer);
    await page.evaluate((k) => { receiving = true; ask(k); receiving = false; }, key);
    page.off('dialog', answer);
    check(asked.length === 1 && asked[0].startsWith('A chart is coming in.'), `${key} asks first while a chart comes in`,
      JSON.stringify(asked));
  }

  // With the window: the same screen in the window as on the page.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  xvfb.ended = new Promise((resolve) => xvfb.on('exit', () => resolve({ code: 0 })));
  xvfb.err = '';
  children.push(xvfb);
  const display = await new Promise((resolve) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(':' + text.trim()); });
    xvfb.on('error', () => resolve(null));
    setTimeout(() => resolve(null), 10000);
  });
  if (check(display !== null, 'an Xvfb for the window')) {
    const windowPort = await freePort();
    const windowed = skyrx({ SKYRX_AUDIO: 'short.wav', SKYRX_CLOCK: 'real', SKYRX_DISPLAY: 'window',
      SKYRX_SCALE: '1', DISPLAY: display, SKYRX_WEB: String(windowPort), SKYRX_OPERATOR: 'off',
      SKYRX_KEYS: 'end+60:Esc' }, scratch);
    children.push(windowed);
    const windowUrl = `http://127.0.0.1:${windowPort}/`;
    await until('the web view with the window', async () => (await fetch(windowUrl + 'status').catch(() => null))?.ok, 20);
    await sleep(12000);  // some rows of the chart
    let same = false, detail = '';
    for (let attempt = 0; attempt < 8 && !same; ++attempt) {
      fs.writeFileSync(path.join(scratch, 'window-screen.png'),
        Buffer.from(await (await fetch(windowUrl + 'screen.png')).arrayBuffer()));
      // The whole screen: the window's title changes with its readout, and with no
      // window manager the window stands where it asked to, in the middle.
      const xwd = spawnSync('sh', ['-c', `xwd -silent -display ${display} -root | xwdtopnm 2>/dev/null`],
        { maxBuffer: 16 << 20 });
      const png = pillow(path.join(scratch, 'window-screen.png'));
      const palette = Array.from({ length: 16 }, (_, i) => png.palette.slice(3 * i, 3 * i + 3));
      const ppm = xwd.stdout;
      // xwdtopnm writes two bytes a sample, most significant first, for some visuals.
      const header = ppm.subarray(0, 24).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+(255|65535)\s/);
      if (!header) { detail = 'xwd gave no picture'; await sleep(500); continue; }
      const [width, height] = [Number(header[1]), Number(header[2])];
      const wide = header[3] === '65535';
      const raw = ppm.subarray(header[0].length);
      const rgb = wide ? raw.filter((_, i) => i % 2 === 0) : raw;
      const left = (width - W) >> 1, top = (height - H) >> 1;
      let differ = 0;
      for (let y = 0; y < H; ++y)
        for (let x = 0; x < W; ++x) {
          const c = palette[png.indices[y * W + x]], o = 3 * ((top + y) * width + left + x);
          differ += c[0] !== rgb[o] || c[1] !== rgb[o + 1] || c[2] !== rgb[o + 2];
        }
      same = differ === 0;
      detail = `${differ} pixels differ`;
      if (!same) await sleep(400);
    }
    check(same, '/screen.png is what the window shows', detail);
    const status = await (await fetch(windowUrl + 'status')).json();
    check(typeof status.readout === 'string' && status.readout.startsWith('input '),
      'the page has the window title\'s readout', status.readout);
  }
} catch (e) {
  check(false, 'the test ran to its end', e.stack);
} finally {
  if (browser) await browser.close();
  for (const child of children.reverse()) {
    child.kill('SIGTERM');
    const ended = await child.ended;
    if (ended.code !== 0) console.log(`skyrx ended with ${JSON.stringify(ended)}:\n${child.err}`);
  }
  if (failures === 0) fs.rmSync(scratch, { recursive: true, force: true });
  else console.log(`the run is kept in ${scratch}`);
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
