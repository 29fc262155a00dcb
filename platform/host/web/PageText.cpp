/*
 * Holds the web view's markup, stylesheet and script as string literals and hands each out through
 * one function. Once loaded, the script opens the event stream at /events, then asks /status how
 * keys are taken; palette and row events repaint the canvas, readout events refill the side
 * panels, and chart events add cards to the gallery. Keys go the other way, by POST to /keys. The
 * three texts are joined by names alone: the script finds elements by id and sets classes that the
 * style relies on, so a renamed id or class has to change in each text that uses it.
 */
#include "platform/host/web/PageText.h"

namespace host {

namespace {

// The custom delimiter lets the markup hold quotes and parentheses as they are. The script tag
// stands last in the body because page.js looks up the canvas and the buttons as it runs, and a
// lookup made before those elements were parsed would give null. The canvas's 640 by 480 has to
// match W and H in the script, which index and paint by those numbers. The empty data URL as icon
// keeps the browser from requesting /favicon.ico. Parts marked hidden are shown by the script once
// it has something to put in them.
constexpr std::string_view kPage = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark light">
<link rel="icon" href="data:,">
<title>skyrx</title>
<link rel="stylesheet" href="/page.css">
</head>
<body>
<header><h1>skyrx</h1><span id="link">connecting</span></header>
<main>
  <section>
    <div class="screen"><canvas id="screen" width="640" height="480"
      aria-label="The receiver's screen"></canvas><div id="row"></div></div>
    <p class="readout" id="readout"></p>
  </section>
  <aside>
    <div class="panel" id="channels-panel" hidden>
      <h2>SDR channels</h2>
      <ul id="channels"></ul>
    </div>
    <div class="panel" id="next-panel" hidden>
      <h2 id="next-heading">Next on the timetable</h2>
      <div id="next-entry"></div>
    </div>
    <div class="panel">
      <h2>Keys</h2>
      <div id="keys">
        <button data-key="g"><b>g</b><small>grab</small></button>
        <button data-key="c"><b>c</b><small>clear</small></button>
        <button data-key="p"><b>p</b><small>top</small></button>
        <button data-key="h"><b>h</b><small>help</small></button>
        <button data-key="Esc"><b>Esc</b><small>exit</small></button>
        <button data-key="Backspace"><b>&#9003;</b><small>nudge</small></button>
        <button data-key="+" class="wide"><b>+</b><small>line clock slower</small></button>
        <button data-key="-" class="wide"><b>&minus;</b><small>line clock faster</small></button>
        <div class="digits" title="shift the picture by that many timer ticks">
          <button data-key="1"><b>1</b></button><button data-key="2"><b>2</b></button>
          <button data-key="3"><b>3</b></button><button data-key="4"><b>4</b></button>
          <button data-key="5"><b>5</b></button><button data-key="6"><b>6</b></button>
          <button data-key="7"><b>7</b></button><button data-key="8"><b>8</b></button>
          <button data-key="9"><b>9</b></button>
        </div>
      </div>
      <p id="typing"></p>
      <form id="token" autocomplete="off">
        <input type="password" id="token-text" placeholder="token" aria-label="token">
        <button type="submit">Use</button>
      </form>
    </div>
    <div class="panel">
      <h2>Operator</h2>
      <p id="state" class="empty">off</p>
      <ol id="acts"></ol>
    </div>
  </aside>
</main>
<section id="gallery">
  <h2>Charts</h2>
  <p id="station-choice" hidden><label>Station <select id="station"></select></label></p>
  <div id="charts"></div>
  <p class="empty" id="no-charts">None yet.</p>
</section>
<dialog id="viewer">
  <header><b id="viewer-name"></b><button id="viewer-close">Close</button></header>
  <img id="viewer-img" alt="">
  <div class="files" id="viewer-files"></div>
</dialog>
<script src="/page.js"></script>
</body>
</html>
)page";

// The rule for [hidden] needs its !important: .chart sets display: flex, which would otherwise
// override the browser's own rule and keep cards visible after narrow() hides them. #row is placed
// against .screen, whose relative position makes it the reference for showRow's percentage: row
// 119 gives (119 + 0.5) / 480, about 24.9 % from the top, and the margin of -1px centres the 3px
// bar on that line. The canvas is stretched to its box while its own pixels stay 640 by 480, so
// the window's size changes no coordinate in the script.
constexpr std::string_view kStyle = R"page(:root {
  --bg: #15181c; --panel: #1e2228; --line: #2e343c; --text: #e4e7eb; --dim: #98a2ad;
  --key: #2a3038; --key-hover: #37404a; --accent: #5fb3ff; --good: #4cc38a; --bad: #ff7a6b;
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
header { display: flex; align-items: baseline; gap: .75rem; padding: .6rem 1rem;
  border-bottom: 1px solid var(--line); }
header h1 { margin: 0; font-size: 1.15rem; letter-spacing: .04em; }
#link { font-size: .85rem; color: var(--dim); }
#link::before { content: ""; display: inline-block; width: .55rem; height: .55rem;
  border-radius: 50%; margin-right: .35rem; background: var(--dim); }
#link.live::before { background: var(--good); }
#link.down::before { background: var(--bad); }
main { display: grid; gap: 1rem; padding: 1rem; grid-template-columns: minmax(0, 1fr);
  max-width: 1400px; margin: 0 auto; }
@media (min-width: 980px) {
  main { grid-template-columns: minmax(0, 960px) minmax(280px, 1fr); align-items: start; }
}
.screen { position: relative; background: #000; border: 1px solid var(--line);
  aspect-ratio: 4 / 3; width: 100%; }
.screen canvas { display: block; width: 100%; height: 100%; }
#row { position: absolute; left: 0; width: .6rem; height: 3px; margin-top: -1px;
  background: var(--accent); display: none; }
.readout { margin: .6rem 0 0; font: .82rem/1.35 ui-monospace, "DejaVu Sans Mono", monospace;
  color: var(--dim); overflow-wrap: anywhere; min-height: 2.2em; }
aside { display: flex; flex-direction: column; gap: 1rem; }
.panel { background: var(--panel); border: 1px solid var(--line); border-radius: 8px;
  padding: .75rem .85rem; }
.panel h2 { margin: 0 0 .5rem; font-size: .8rem; text-transform: uppercase;
  letter-spacing: .08em; color: var(--dim); font-weight: 600; }
#keys { display: grid; grid-template-columns: repeat(5, minmax(0, 1fr)); gap: .4rem; }
#keys button { min-height: 3rem; padding: .3rem .2rem; border: 1px solid var(--line);
  border-radius: 6px; background: var(--key); color: var(--text); font: inherit;
  cursor: pointer; display: flex; flex-direction: column; align-items: center;
  justify-content: center; line-height: 1.1; touch-action: manipulation; }
#keys button:hover:not(:disabled) { background: var(--key-hover); }
#keys button:active:not(:disabled) { transform: translateY(1px); }
#keys button:disabled { opacity: .45; cursor: default; }
#keys button b { font-size: 1.05rem; }
#keys button small { font-size: .68rem; color: var(--dim); margin-top: .15rem; }
#keys button.sent { outline: 2px solid var(--accent); }
#keys .wide { grid-column: span 2; }
#keys .digits { grid-column: 1 / -1; display: grid; grid-template-columns: repeat(9, 1fr);
  gap: .3rem; }
#keys .digits button { min-height: 2.6rem; }
#typing { margin: .55rem 0 0; font-size: .85rem; color: var(--dim); }
#token { display: none; margin-top: .55rem; gap: .4rem; }
#token.shown { display: flex; }
#token input { flex: 1; min-width: 0; padding: .45rem; border-radius: 6px;
  border: 1px solid var(--line); background: var(--bg); color: var(--text); font: inherit; }
#token button { padding: .45rem .8rem; border-radius: 6px; border: 1px solid var(--line);
  background: var(--key); color: var(--text); font: inherit; }
#acts { margin: 0; padding: 0; list-style: none; font-size: .85rem; }
#acts li { padding: .2rem 0; border-top: 1px solid var(--line); overflow-wrap: anywhere; }
#acts li:first-child { border-top: 0; }
#acts time { color: var(--dim); font-variant-numeric: tabular-nums; margin-right: .4rem; }
#state { font-size: .9rem; margin: 0 0 .4rem; }
.empty { color: var(--dim); font-size: .85rem; margin: 0; }
#next-entry { font-size: .95rem; }
#next-entry .when { font-variant-numeric: tabular-nums; font-weight: 600; }
#next-entry .what { display: block; color: var(--dim); font-size: .85rem; }
#gallery { padding: 0 1rem 2rem; max-width: 1400px; margin: 0 auto; }
#gallery h2 { font-size: .8rem; text-transform: uppercase; letter-spacing: .08em;
  color: var(--dim); font-weight: 600; }
.day h3 { margin: 1rem 0 .5rem; font-size: .9rem; font-weight: 600; }
.day-charts { display: grid; gap: .8rem; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); }
@media (max-width: 520px) { .day-charts { grid-template-columns: repeat(2, minmax(0, 1fr)); gap: .5rem; } }
#station-choice { font-size: .85rem; color: var(--dim); }
#station-choice select { font: inherit; background: var(--key); color: var(--text);
  border: 1px solid var(--line); border-radius: 6px; padding: .2rem .4rem; margin-left: .3rem; }
.chart { background: var(--panel); border: 1px solid var(--line); border-radius: 8px;
  overflow: hidden; display: flex; flex-direction: column; }
.chart button.thumb { padding: 0; border: 0; background: #000; cursor: zoom-in; display: block; }
.chart img { display: block; width: 100%; aspect-ratio: 4 / 3; object-fit: cover; }
.chart .about { padding: .45rem .55rem .55rem; font-size: .8rem; }
.chart .about b { display: block; font-size: .85rem; overflow-wrap: anywhere; }
.chart .about span { color: var(--dim); }
.files { display: flex; flex-wrap: wrap; gap: .3rem .6rem; margin-top: .35rem; }
.files a { color: var(--accent); text-decoration: none; font-size: .8rem; }
.files a:hover { text-decoration: underline; }
dialog { border: 1px solid var(--line); border-radius: 10px; background: var(--panel);
  color: var(--text); padding: .75rem; max-width: min(96vw, 1300px); }
dialog::backdrop { background: rgba(0, 0, 0, .75); }
dialog img { display: block; max-width: 100%; max-height: 78vh; margin: 0 auto; background: #000; }
dialog header { border: 0; padding: 0 0 .5rem; justify-content: space-between; }
dialog header button { font: inherit; background: var(--key); color: var(--text);
  border: 1px solid var(--line); border-radius: 6px; padding: .3rem .8rem; cursor: pointer; }
@media (max-width: 600px) {
  main { padding: .6rem; gap: .7rem; }
  header { padding: .5rem .6rem; }
  #gallery { padding: 0 .6rem 1.5rem; }
  #keys button { min-height: 3.2rem; }
}
)page";

// The events it reads are described in WebView.h.
constexpr std::string_view kScript = R"page("use strict";
const W = 640, H = 480;
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d");
const picture = context.createImageData(W, H);
const levels = new Uint8Array(W * H);
let palette = Array.from({length: 16}, () => [0, 0, 0]);
let typing = "open";
let receiving = false;  // a chart is coming in: keys that would spoil it ask first
let token = sessionStorage.getItem("skyrx-token") || "";
const $ = (id) => document.getElementById(id);

function paintRows(first, last) {
  const data = picture.data;
  for (let y = first; y <= last; ++y) {
    for (let x = 0, i = y * W, o = i * 4; x < W; ++x, ++i, o += 4) {
      const c = palette[levels[i]];
      data[o] = c[0]; data[o + 1] = c[1]; data[o + 2] = c[2]; data[o + 3] = 255;
    }
  }
  context.putImageData(picture, 0, 0, 0, first, W, last - first + 1);
}

// A row: its number, a blank, its 640 levels two to a byte (left in the high
// nibble) in base64.
function takeRow(line) {
  const blank = line.indexOf(" ");
  const y = Number(line.slice(0, blank));
  if (!(y >= 0 && y < H)) return -1;
  const bytes = atob(line.slice(blank + 1));
  for (let b = 0, i = y * W; b < bytes.length && b < W / 2; ++b, i += 2) {
    const v = bytes.charCodeAt(b);
    levels[i] = v >> 4; levels[i + 1] = v & 15;
  }
  return y;
}

function showRow(y) {
  const mark = $("row");
  mark.style.top = ((y + 0.5) / H * 100) + "%";
  mark.style.display = "block";
}

function text(tag, content, cls) {
  const e = document.createElement(tag);
  if (content !== undefined) e.textContent = content;
  if (cls) e.className = cls;
  return e;
}

// "04:30 UTC", with "tomorrow" or the date before it when it is not today's.
function whenText(iso) {
  const start = new Date(iso);
  const time = start.toISOString().slice(11, 16) + " UTC";
  const day = (d) => Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
  const days = Math.round((day(start) - day(new Date())) / 86400000);
  if (days === 0 || Number.isNaN(days)) return time;
  if (days === 1) return "tomorrow " + time;
  return start.toISOString().slice(0, 10) + " " + time;
}

function showState(s) {
  $("readout").textContent = s.readout || "";
  receiving = s.receiving === true;
  const state = $("state"), acts = $("acts");
  if (s.operator === null || s.operator === undefined) {
    state.textContent = "Off: nobody types for the receiver but you.";
    state.className = "empty";
    state.hidden = false;
  } else {
    // Its last act is the newest of the list; a state of its own stands above it.
    const act = s.operator.startsWith("operator at ");
    const now = s.operator.replace(/^operator: /, "");
    state.textContent = act ? "" : now.charAt(0).toUpperCase() + now.slice(1);
    state.hidden = act;
    state.className = "";
  }
  acts.replaceChildren(...(s.acts || []).slice().reverse().map((act) => {
    const li = text("li");
    const blank = act.indexOf(" ");
    li.append(text("time", act.slice(0, blank)), act.slice(blank + 1));
    return li;
  }));
  const channels = s.channels || [];
  $("channels-panel").hidden = channels.length === 0;
  $("channels").replaceChildren(...channels.map((c) => {
    const tune = c.tuningOffsetHz === null ? "tones not measured"
      : Math.abs(c.tuningOffsetHz) < 100 ? "on tune"
      : Math.abs(c.tuningOffsetHz) + " Hz " + (c.tuningOffsetHz > 0 ? "high" : "low");
    const share = channels.length > 1 ? ", strongest " + Math.round(100 * c.strongestShare) + " %" : "";
    return text("li", c.khz + " kHz: " + c.levelDbfs.toFixed(1) + " dBFS, " + tune + share);
  }));
  const panel = $("next-panel"), entry = $("next-entry");
  if (s.next) {
    const when = whenText(s.next.start);
    entry.replaceChildren(text("span", when, "when"), " " + s.next.station + " \u2014 " + s.next.title,
      text("span", s.next.khz + " kHz, " + s.next.minutes + " min" + (s.next.notones ? ", no tones" : ""), "what"));
    $("next-heading").textContent = s.next.now ? "On the timetable now" : "Next on the timetable";
    panel.hidden = false;
  } else {
    panel.hidden = true;
  }
}

function showTyping() {
  const note = $("typing");
  const buttons = document.querySelectorAll("#keys button");
  buttons.forEach((b) => { b.disabled = typing === "view only"; });
  if (typing === "view only") {
    note.textContent = "View only: this receiver takes no keys from the page (no token is set).";
  } else if (typing === "token") {
    note.textContent = token ? "Keys go with your token." : "Keys need the station's token.";
  } else {
    note.textContent = "Keys go to the receiver as typed here or on your keyboard.";
  }
  $("token").classList.toggle("shown", typing === "token" && !token);
}

let pending = null;
async function send(name) {
  if (typing === "view only") return;
  if (typing === "token" && !token) { pending = name; showTyping(); $("token-text").focus(); return; }
  const headers = {"Content-Type": "text/plain"};
  if (token) headers["Authorization"] = "Bearer " + token;
  try {
    const answer = await fetch("/keys", {method: "POST", body: name, headers});
    if (answer.status === 401) {
      token = ""; sessionStorage.removeItem("skyrx-token"); pending = name; showTyping();
      $("typing").textContent = "That token was not taken; give it again.";
    } else if (!answer.ok) {
      $("typing").textContent = (await answer.text()).trim();
    } else {
      const button = document.querySelector('#keys button[data-key="' + CSS.escape(name) + '"]');
      if (button) { button.classList.add("sent"); setTimeout(() => button.classList.remove("sent"), 250); }
    }
  } catch (e) {
    $("typing").textContent = "The key did not go: the receiver cannot be reached.";
  }
}

// Keys that end the run, or spoil a chart coming in, ask first.
const spoiling = {h: "h shows the help and pauses reception until the next key.",
  H: "h shows the help and pauses reception until the next key.",
  c: "c wipes the chart from the screen.", C: "c wipes the chart from the screen."};
function ask(name) {
  if (name === "Esc" && !confirm("Esc ends the receiver. End it?")) return;
  if (receiving && spoiling[name] && !confirm("A chart is coming in. " + spoiling[name] + " Go on?")) return;
  send(name);
}

$("keys").addEventListener("click", (e) => {
  const button = e.target.closest("button[data-key]");
  if (button) ask(button.dataset.key);
});

$("token").addEventListener("submit", (e) => {
  e.preventDefault();
  token = $("token-text").value.trim();
  $("token-text").value = "";
  if (token) sessionStorage.setItem("skyrx-token", token);
  showTyping();
  if (pending && token) { const name = pending; pending = null; send(name); }
});

// The keyboard's names as SKYRX_KEYS writes them.
const named = {Escape: "Esc", Backspace: "Backspace", Enter: "Enter", " ": "Space", Home: "Home",
  End: "End", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  PageUp: "PgUp", PageDown: "PgDn", Insert: "Ins", Delete: "Del"};
document.addEventListener("keydown", (e) => {
  if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
  if (e.target.closest && e.target.closest("input, textarea, dialog")) return;
  let name = named[e.key];
  if (!name && /^F([1-9]|1[0-2])$/.test(e.key)) name = e.key;
  if (!name && e.key.length === 1 && e.key > " " && e.key <= "~") name = e.key;
  if (!name) return;
  e.preventDefault();
  ask(name);
});

function fileLink(label, file) {
  const a = text("a", label);
  a.href = "/charts/" + encodeURIComponent(file);
  a.download = file;
  return a;
}

// The whole chart as the archive filed it: at full resolution where it
// has one, else as painted, else the screen.
function wholeChart(chart) {
  if (chart.picture) return chart.picture;
  const files = chart.files || [];
  for (const suffix of ["-full.png", "-chart.png"])
    if (files.includes(chart.name + suffix)) return chart.name + suffix;
  return chart.name + ".png";
}

function chartFiles(chart) {
  const links = [fileLink("PNG", chart.name + ".png")];
  const whole = wholeChart(chart);
  if (whole !== chart.name + ".png") links.push(fileLink("whole chart", whole));
  if ((chart.files || []).includes(chart.name + ".raw")) links.push(fileLink("raw", chart.name + ".raw"));
  links.push(fileLink("record", chart.name + ".json"));
  return links;
}

function chartTitle(chart) {
  if (chart.station) return chart.station + " \u2014 " + chart.title;
  return chart.began ? chart.began.slice(0, 16).replace("T", " ") + " UTC" : chart.name;
}

function showChart(chart) {
  $("viewer-name").textContent = chartTitle(chart);
  $("viewer-img").src = "/charts/" + encodeURIComponent(wholeChart(chart));
  $("viewer-img").alt = chartTitle(chart);
  $("viewer-files").replaceChildren(...chartFiles(chart));
  $("viewer").showModal();
}
$("viewer-close").addEventListener("click", () => $("viewer").close());

// The gallery: a section a day (UTC), newest first, and a choice of station.
function dayOf(chart) {
  const began = chart.began || "";
  if (/^\d{4}-\d\d-\d\d/.test(began)) return began.slice(0, 10);
  const m = /^(\d{4})(\d\d)(\d\d)T/.exec(chart.name || "");
  return m ? m[1] + "-" + m[2] + "-" + m[3] : "";
}

function daySection(day) {
  const list = $("charts");
  for (const section of list.children) {
    if (section.dataset.day === day) return section.querySelector(".day-charts");
  }
  const section = text("section", undefined, "day");
  section.dataset.day = day;
  const heading = day ? new Date(day + "T00:00:00Z").toLocaleDateString(undefined,
    {weekday: "long", year: "numeric", month: "long", day: "numeric", timeZone: "UTC"}) : "Undated";
  section.append(text("h3", heading), text("div", undefined, "day-charts"));
  const later = Array.from(list.children).find((other) => other.dataset.day < day);
  list.insertBefore(section, later || null);
  return section.querySelector(".day-charts");
}

const stations = new Set();
function noteStation(station) {
  if (!station || stations.has(station)) return;
  stations.add(station);
  const choice = $("station");
  const names = Array.from(stations).sort();
  const chosen = choice.value;
  choice.replaceChildren(text("option", "All stations"), ...names.map((n) => text("option", n)));
  choice.options[0].value = "";
  choice.value = chosen;
  $("station-choice").hidden = false;
}

function narrow() {
  const chosen = $("station").value;
  for (const section of $("charts").children) {
    let shown = 0;
    for (const card of section.querySelectorAll(".chart")) {
      card.hidden = chosen !== "" && card.dataset.station !== chosen;
      shown += !card.hidden;
    }
    section.hidden = shown === 0;
  }
}
$("station").addEventListener("change", narrow);

const shownCharts = new Set();
function addChart(chart, newest) {
  if (shownCharts.has(chart.name)) return;
  shownCharts.add(chart.name);
  const card = text("article", undefined, "chart");
  card.dataset.name = chart.name;
  card.dataset.ended = chart.ended || "";
  card.dataset.station = chart.station || "";
  const thumb = text("button", undefined, "thumb");
  thumb.title = "full size";
  const img = text("img");
  img.loading = "lazy";
  img.alt = chartTitle(chart);
  img.src = "/charts/" + encodeURIComponent(wholeChart(chart));
  thumb.append(img);
  thumb.addEventListener("click", () => showChart(chart));
  const about = text("div", undefined, "about");
  const began = (chart.began || "").replace("T", " ").replace("Z", " UTC");
  const when = chart.station ? began + ", " : "";
  about.title = chart.name;
  about.append(text("b", chartTitle(chart)), text("span", when + (chart.ended ? "ended by " + chart.ended : "")));
  if (chart.copies && chart.copies.length > 1)
    about.append(text("span", "made from " + chart.copies.length + " copies (" + chart.copies.join(", ") + " kHz)", "copies"));
  const files = text("div", undefined, "files");
  files.append(...chartFiles(chart));
  about.append(files);
  card.append(thumb, about);
  const list = daySection(dayOf(chart));
  if (newest) list.prepend(card); else list.append(card);
  noteStation(chart.station);
  narrow();
  $("no-charts").hidden = true;
}

async function loadCharts(archive) {
  if (!archive) { $("no-charts").textContent = "No archive here: with SKYRX_ARCHIVE set, every chart is filed and shown."; return; }
  try {
    const charts = await (await fetch("/charts")).json();
    charts.forEach((chart) => addChart(chart, false));
  } catch (e) {}
}

function link(state, words) {
  const l = $("link");
  l.className = state;
  l.textContent = words;
}

let events = null;
function watch() {
  events = new EventSource("/events");
  events.addEventListener("open", () => link("live", "live"));
  events.addEventListener("palette", (e) => {
    palette = JSON.parse(e.data).map((c) => [1, 3, 5].map((i) => parseInt(c.substr(i, 2), 16)));
    paintRows(0, H - 1);
  });
  events.addEventListener("rows", (e) => {
    let first = H, last = -1;
    for (const line of e.data.split("\n")) {
      if (line.startsWith("painted ")) continue;
      const y = takeRow(line);
      if (y < 0) continue;
      first = Math.min(first, y); last = Math.max(last, y);
    }
    if (last >= 0) { paintRows(first, last); if (first === last || last - first < H - 1) showRow(last); }
  });
  events.addEventListener("readout", (e) => showState(JSON.parse(e.data)));
  events.addEventListener("chart", (e) => addChart(JSON.parse(e.data), true));
  events.addEventListener("error", async () => {
    if (events.readyState !== EventSource.CLOSED) { link("down", "reconnecting"); return; }
    // Refused: the receiver is gone, or as many viewers watch as it takes.
    try {
      const status = await (await fetch("/status")).json();
      link("down", status.viewers >= 16 ? "too many viewers; trying again" : "trying again");
    } catch (e) { link("down", "the receiver cannot be reached"); }
    setTimeout(watch, 10000);
  });
}

async function start() {
  watch();
  try {
    const status = await (await fetch("/status")).json();
    typing = status.typing;
    showState(status);
    loadCharts(status.archive);
  } catch (e) {}
  showTyping();
}
start();
)page";

}  // namespace

// A clicked button's data-key is posted to /keys as written, in the names the keyboard handler
// also produces, so both share one path: ask() puts the questions, send() posts. Esc is confirmed
// every time; h and c, in either case, only while the last readout said that a chart is being
// received. After a key is accepted, send() looks for a button with that name and outlines it for
// 250 ms: a typed g lights the g button, while a typed G matches no data-key and lights none.
std::string_view PageHtml() {
  // The view points into a literal with static storage, so it stays valid for the whole run and a
  // caller may keep it without copying the text. The viewer dialog in this markup is filled and
  // opened by showChart(). The keydown handler skips events that come from inputs, text areas and
  // dialogs, so typing a token, or Escape pressed inside the dialog, sends no key to the receiver.
  // Combinations with Ctrl, Alt or Meta are left to the browser too. For a key it does take, it
  // calls preventDefault(), which keeps Space and the arrows from scrolling the page.
  return kPage;
}

// The key pad is a grid of five columns that the order of the buttons in the markup fills exactly:
// g, c, p, h and Esc take the first row, Backspace and the two wide buttons take 1 + 2 + 2 columns
// of the second, and the digits span the third with nine columns of their own. A button added
// before them shifts all that follows. The token form is switched by the class shown rather than
// by hidden, since #token is display: none by default; showTyping() sets that class just when keys
// need a token and none is held.
std::string_view PageStyle() {
  // The zero in minmax(0, 1fr) matters: a plain 1fr column is at least as wide as its content, so
  // a long unbroken text could push the page wider than the window. Below 980px the side panels
  // follow the screen in the same column; from there on they stand beside it. Thumbnails are
  // cropped to 4:3 by object-fit: cover so that cards line up, while the dialog scales the same
  // picture down whole. The dot before the link text is dim until link() replaces the class with
  // live or down.
  return kStyle;
}

// The script keeps the screen as palette indices in levels and turns them into colours only in
// paintRows(), so a palette event recolours all 480 rows without new row data. takeRow() splits
// each byte: row 2 starts at index 2 * 640 = 1280, and a byte 0x5A puts 5 there and 10 at 1281. It
// stops after 320 bytes, so a longer line cannot spill into the next row, and gives -1 for a row
// outside 0..479, which the handler skips. One paintRows() call covers the span of an event's
// rows; the marker moves unless that span is the whole screen.
std::string_view PageScript() {
  // Charts can arrive from both the /charts list and chart events, so addChart() remembers names
  // and ignores a second arrival. daySection() keeps days newest first by comparing YYYY-MM-DD
  // strings; undated charts use the empty string, which sorts below every date and lands last.
  // narrow() runs after each addition so that a new card obeys the station already chosen. The
  // browser reconnects a dropped event stream itself; only when it is CLOSED does watch() open
  // another, after 10 seconds. A key that lacks a token or gets a 401 waits in pending, where a
  // later one replaces it.
  return kScript;
}

}  // namespace host
