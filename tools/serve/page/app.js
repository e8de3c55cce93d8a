// The live view: asks the server for each new snapshot (the camera frame, the colour-detection
// map, the watched variables and the connection's state) and draws it; lists the programs that use
// the device through kevu serve; sends console commands.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const element = (id) => document.getElementById(id);
let info = null;
// Channels whose cells the map shows.
const shown = [];
let lastMap = null;
const drawTimes = [];
// A picture older than this is not live: it is greyed and its age shown.
const LIVE_AGE_MS = 2000;
// When the picture shown was fetched from the device, on this page's clock; null before the first.
let shownTakenAt = null;
let live = false;
// The device's state as the server last told it.
let deviceState = 'connecting';
// What the console shows at most; older lines go, and a line says how many.
const CONSOLE_LINES_MAX = 1000;
let consoleDropped = 0;
// How often the list of programs is asked for: its rates are of the last second.
const PROGRAMS_EVERY_MS = 1000;
// The commands sent, for the arrow keys; the newest last.
const HISTORY_MAX = 100;
const history = [];
let historyPlace = 0;

function api(path, options) {
  const request = Object.assign({ cache: 'no-store' }, options || {});
  request.headers = Object.assign({ 'X-Kevu-Token': token }, request.headers || {});
  return fetch(path, request);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The server's words for the device's state, as a person reads them.
const STATE_LABELS = { connecting: 'connecting', connected: 'connected', silent: 'not answering',
                       disconnected: 'disconnected' };

function showState(state, detail) {
  deviceState = state;
  const badge = element('state');
  badge.textContent = STATE_LABELS[state] || state;
  badge.className = 'state ' + (state in STATE_LABELS ? state : 'disconnected');
  element('detail').textContent = detail;
  showLiveness();
}

// A picture that is no longer live is greyed, with its age; the frame rates go, since nothing
// comes at any rate.
function showLiveness() {
  const age = shownTakenAt === null ? null : performance.now() - shownTakenAt;
  live = deviceState === 'connected' && age !== null && age < LIVE_AGE_MS;
  for (const id of ['camera', 'map', 'variables']) element(id).classList.toggle('old', !live && shownTakenAt !== null);
  const note = element('frame-age');
  note.textContent = live ? '' : age === null ? 'no picture yet' : '· this picture is ' + describeAge(age) + ' old';
  if (live) return;
  element('rate').textContent = '';
  drawTimes.length = 0;
}

function describeAge(ms) {
  const seconds = Math.floor(ms / 1000);
  if (seconds < 120) return seconds + ' s';
  const minutes = Math.floor(seconds / 60);
  return minutes < 120 ? minutes + ' min' : Math.floor(minutes / 60) + ' h';
}

// The server sends a colour for each detection channel and then one for cells of none.
function channelCount() {
  return info.colors.length - 1;
}

function buildLegend() {
  const legend = element('legend');
  for (let channel = 0; channel < channelCount(); channel++) {
    const item = document.createElement('li');
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    shown.push(true);
    box.id = 'channel-' + channel;
    box.addEventListener('change', () => {
      shown[channel] = box.checked;
      drawMap();
    });
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = 'rgb(' + info.colors[channel].join(',') + ')';
    label.append(box, swatch, 'channel ' + channel);
    item.append(label);
    legend.append(item);
  }
}

function buildVariables() {
  const body = element('variables').tBodies[0];
  for (const name of info.variables) {
    const row = body.insertRow();
    row.insertCell().textContent = name;
    const value = row.insertCell();
    value.className = 'value';
    value.textContent = '–';
  }
}

// Each cell in the colour of its lowest-numbered shown channel, as the library draws the map.
function drawMap() {
  if (!lastMap) return;
  const canvas = element('map');
  const context = canvas.getContext('2d');
  const picture = context.createImageData(info.map_width, info.map_height);
  const none = info.colors[channelCount()];
  for (let cell = 0; cell < lastMap.length; cell++) {
    let color = none;
    for (let channel = 0; channel < channelCount(); channel++) {
      if (shown[channel] && (lastMap[cell] >> channel) & 1) {
        color = info.colors[channel];
        break;
      }
    }
    picture.data.set([color[0], color[1], color[2], 255], 4 * cell);
  }
  context.putImageData(picture, 0, 0);
}

function showValues(message) {
  const rows = element('variables').tBodies[0].rows;
  for (let i = 0; i < rows.length; i++)
    rows[i].cells[1].textContent = i < message.values.length ? String(message.values[i]) : '–';
  const problem = element('variables-problem');
  problem.textContent = message.variables_problem;
  problem.hidden = message.variables_problem === '';
}

function showRate(message) {
  if (!live) return;
  const now = performance.now();
  drawTimes.push(now);
  while (drawTimes.length > 1 && now - drawTimes[0] > 1000) drawTimes.shift();
  const span = (drawTimes[drawTimes.length - 1] - drawTimes[0]) / 1000;
  const here = span > 0 ? (drawTimes.length - 1) / span : 0;
  element('rate').textContent =
    'device ' + message.fps.toFixed(1) + ' fps · this page ' + here.toFixed(1) + ' fps';
  element('frame-count').textContent = 'frame ' + message.frames;
}

async function drawFrame(message, bytes, mapStart, takenAt) {
  lastMap = bytes.subarray(mapStart, mapStart + message.map_bytes);
  drawMap();
  const jpeg = new Blob([bytes.subarray(mapStart + message.map_bytes)], { type: 'image/jpeg' });
  const bitmap = await createImageBitmap(jpeg);
  const context = element('camera').getContext('2d');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  shownTakenAt = takenAt;
  showLiveness();
  showValues(message);
  showRate(message);
}

// The next frame is asked for while the last is still being drawn; a frame that comes before the
// one ahead of it is drawn is skipped, so that the picture never lags.
let waiting = null;
let drawing = false;

async function drawWaiting() {
  drawing = true;
  while (waiting) {
    const frame = waiting;
    waiting = null;
    try {
      await drawFrame(frame.message, frame.bytes, frame.mapStart, frame.takenAt);
    } catch (error) {
      showState('disconnected', 'a frame could not be shown: ' + error);
    }
  }
  drawing = false;
}

async function followFrames() {
  let seen = 0;
  let framesTaken = 0;
  for (;;) {
    let response;
    try {
      response = await api('/api/frame?after=' + seen);
    } catch (error) {
      showState('disconnected', 'the server does not answer: is kevu serve still running?');
      await sleep(1000);
      continue;
    }
    if (!response.ok) {
      showState('disconnected', (await response.text()).trim());
      await sleep(1000);
      continue;
    }
    const age = Number(response.headers.get('X-Kevu-Frame-Age-Ms') || 0);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const length = new DataView(bytes.buffer).getUint32(0, true);
    const message = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
    seen = message.version;
    showState(message.state, message.detail);
    if (message.jpeg_bytes > 0 && message.frames !== framesTaken) {
      framesTaken = message.frames;
      waiting = { message: message, bytes: bytes, mapStart: 4 + length, takenAt: performance.now() - age };
      if (!drawing) drawWaiting();
    }
  }
}

// A moment in this browser's local time: hours, minutes and seconds, with the date before them
// when it is not today.
function describeTime(ms) {
  const time = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  const clock = two(time.getHours()) + ':' + two(time.getMinutes()) + ':' + two(time.getSeconds());
  if (time.toDateString() === new Date().toDateString()) return clock;
  return time.getFullYear() + '-' + two(time.getMonth() + 1) + '-' + two(time.getDate()) + ' ' + clock;
}

function showProgramsNote(text) {
  element('programs').tBodies[0].replaceChildren();
  element('programs').hidden = true;
  const note = element('programs-none');
  note.textContent = text;
  note.hidden = false;
}

function showPrograms(list) {
  if (list.programs.length === 0) {
    showProgramsNote(list.front ? 'no programs connected'
                                : 'no programs: start kevu serve with --programs to let programs use the robot');
    return;
  }
  const body = element('programs').tBodies[0];
  body.replaceChildren();
  for (const program of list.programs) {
    const row = body.insertRow();
    row.insertCell().textContent = program.address;
    row.insertCell().textContent = describeTime(program.since_ms);
    const rate = row.insertCell();
    rate.className = 'value';
    rate.textContent = String(program.exchanges_per_second);
  }
  element('programs-none').hidden = true;
  element('programs').hidden = false;
}

async function followPrograms() {
  for (;;) {
    try {
      const response = await api('/api/programs');
      if (response.ok) showPrograms(await response.json());
      else showProgramsNote((await response.text()).trim());
    } catch (error) {
      showProgramsNote('the server does not answer: is kevu serve still running?');
    }
    await sleep(PROGRAMS_EVERY_MS);
  }
}

function say(text, kind) {
  const output = element('console-output');
  const line = document.createElement('div');
  if (kind) line.className = kind;
  line.textContent = text;
  output.append(line);
  // The first child is the note of dropped lines, once there is one.
  let note = output.querySelector('.dropped');
  while (output.childElementCount - (note ? 1 : 0) > CONSOLE_LINES_MAX) {
    if (!note) {
      note = document.createElement('div');
      note.className = 'dropped';
      output.prepend(note);
    }
    note.nextElementSibling.remove();
    consoleDropped++;
    note.textContent = '… ' + consoleDropped + ' earlier line' + (consoleDropped === 1 ? '' : 's') +
      ' no longer shown (the console keeps the last ' + CONSOLE_LINES_MAX + ')';
  }
  output.scrollTop = output.scrollHeight;
}

function remember(command) {
  if (history[history.length - 1] !== command) history.push(command);
  if (history.length > HISTORY_MAX) history.shift();
  historyPlace = history.length;
}

// Up and Down step through the commands sent, as a shell's history does; past the newest, the
// line is empty again.
function browseHistory(event) {
  if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
  event.preventDefault();
  historyPlace = Math.max(0, Math.min(history.length, historyPlace + (event.key === 'ArrowUp' ? -1 : 1)));
  const input = element('command');
  input.value = historyPlace < history.length ? history[historyPlace] : '';
  input.setSelectionRange(input.value.length, input.value.length);
}

async function sendCommand(event) {
  event.preventDefault();
  const input = element('command');
  const command = input.value;
  if (command === '') return;
  input.value = '';
  remember(command);
  say('> ' + command, 'sent');
  try {
    const response = await api('/api/command', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
      body: command,
    });
    if (!response.ok) {
      say((await response.text()).trim(), 'problem');
      return;
    }
    const result = await response.json();
    for (const reply of result.replies) say(reply);
    if (result.dropped > 0)
      say('… ' + result.dropped + ' more repl' + (result.dropped === 1 ? 'y' : 'ies') + ' not kept', 'problem');
    if (result.problem) say(result.problem, 'problem');
  } catch (error) {
    say('the server does not answer', 'problem');
  }
}

function savePicture() {
  const link = document.createElement('a');
  link.href = '/api/picture.png?token=' + encodeURIComponent(token);
  link.download = '';
  document.body.append(link);
  link.click();
  link.remove();
}

async function start() {
  if (!token) {
    element('no-token').hidden = false;
    showState('disconnected', 'no token');
    return;
  }
  const response = await api('/api/info');
  if (!response.ok) {
    element('no-token').hidden = false;
    showState('disconnected', (await response.text()).trim());
    return;
  }
  info = await response.json();
  element('address').textContent = info.address;
  document.title = 'KEVU ' + info.address;
  element('camera').width = info.frame_width;
  element('camera').height = info.frame_height;
  element('map').width = info.map_width;
  element('map').height = info.map_height;
  element('command').maxLength = info.command_max;
  buildLegend();
  buildVariables();
  element('console').addEventListener('submit', sendCommand);
  element('command').addEventListener('keydown', browseHistory);
  setInterval(showLiveness, 250);
  element('save').addEventListener('click', savePicture);
  followFrames();
  followPrograms();
}

start();
