'use strict';
// Draws the tracker's picture and keeps it live (with shared.js). Titles are
// the user's own text, so everything goes in as textContent.

function colourClass(colour) { return 'c' + (colour & 15) + (colour & 16 ? ' blink' : ''); }

function span(parent, text, className) {
  const s = document.createElement('span');
  s.textContent = text;
  s.className = className;
  parent.appendChild(s);
}

// A target as on the screen: its title, then its ID, and a group's
// agency-fleet-subfleet after it.
function targetCell(row, call) {
  const td = cell(row, '', 'target ' + colourClass(call.target_colour));
  span(td, call.target_title, 'title');
  span(td, idText(call.target), 'id');
  if (call.target_afs) span(td, call.target_afs, 'afs');
  td.title = call.target_title;
}

// A caller: its ID, then its title; "-----" when not known.
function callerCell(row, call) {
  const td = cell(row, '', 'caller ' + colourClass(call.caller_colour));
  if (!call.caller) { td.textContent = '-----'; return; }
  span(td, idText(call.caller), 'id');
  span(td, call.caller_title, 'title');
  td.title = call.caller_title;
}

// The screen's call type letters: G, A, E, P, I or F, and d for digital.
function typeText(call) {
  let text = { group: 'G', individual: 'I', interconnect: 'F', 'all-call': 'A' }[call.kind] || '?';
  if (call.emergency) text = 'E';
  else if (call.patch) text = 'P';
  return text + (call.digital ? 'd' : '');
}

// Logged in, a channel's number holds its call.
function channelCell(row, channel) {
  const td = cell(row, String(channel.channel), 'ch');
  if (!controls.token || channel.state !== 'call') return;
  const hold = document.createElement('button');
  hold.className = 'hold';
  hold.title = 'hold this call';
  hold.textContent = String(channel.channel);
  hold.onclick = () => send({ action: 'holdCall', channel: channel.channel });
  td.replaceChildren(hold);
}

function channelRow(channel) {
  const row = document.createElement('tr');
  row.className = channel.state + (channel.followed ? ' followed' : '');
  row.dataset.channel = channel.channel;
  cell(row, channel.followed ? '*' : '', 'mark');
  channelCell(row, channel);
  cell(row, channel.frequency.trim(), 'freq');
  if (channel.state === 'call') {
    targetCell(row, channel);
    cell(row, typeText(channel), 'type');
    callerCell(row, channel);
  } else {
    cell(row, channel.state === 'control' ? 'control channel' : '', 'target');
    cell(row, '', 'type');
    cell(row, '', 'caller');
  }
  return row;
}

function lengthText(call) {
  if (call.duration_ms === null) return 'on air';
  return (call.duration_ms / 1000).toFixed(1) + ' s';
}

function callRow(call) {
  const row = document.createElement('tr');
  row.dataset.channel = call.channel;
  cell(row, new Date(call.start_ms).toLocaleTimeString([], { hour12: false }), 'when');
  cell(row, String(call.channel), 'ch');
  targetCell(row, call);
  callerCell(row, call);
  cell(row, lengthText(call), 'length' + (call.duration_ms === null ? ' on' : ''));
  playCell(row, call.recording);
  return row;
}

function fill(tableId, items, makeRow) {
  const body = document.querySelector('#' + tableId + ' tbody');
  body.replaceChildren(...items.map(makeRow));
}

function render(picture) {
  const site = picture.site;
  document.getElementById('system').textContent = 'SysId: ' + site.system.toString(16).toUpperCase().padStart(4, '0');
  document.getElementById('description').textContent = site.description;
  document.getElementById('title').textContent = site.title;
  const decoder = picture.decoder;
  document.getElementById('quality').textContent = 'Quality ' + decoder.quality + '%';
  document.getElementById('mask').textContent =
    'mask ' + ({E: 'ESK', S: 'standard'}[decoder.mask_name] || '?');
  document.getElementById('lost').textContent = decoder.data_lost ? 'data lost ' + decoder.data_lost : '';
  fill('channels', picture.channels, channelRow);
  fill('calls', picture.calls, callRow);
}

// An update holds only what changed: the site or decoder when they did, the
// channels that changed and the calls that began or ended, each whole and
// newest first. A call is known by its channel and start.
function applyChanges(picture, changes) {
  if (changes.site) picture.site = changes.site;
  if (changes.decoder) picture.decoder = changes.decoder;
  for (const channel of changes.channels) {
    const at = picture.channels.findIndex((known) => known.channel === channel.channel);
    if (at >= 0) picture.channels[at] = channel;
    else picture.channels.push(channel);
  }
  picture.channels.sort((a, b) => a.channel - b.channel);
  const sameCall = (a, b) => a.channel === b.channel && a.start_ms === b.start_ms;
  for (const call of changes.calls.slice().reverse()) {
    const at = picture.calls.findIndex((known) => sameCall(known, call));
    if (at >= 0) picture.calls[at] = call;
    else picture.calls.unshift(call);
  }
  picture.calls.length = Math.min(picture.calls.length, picture.calls_kept);
}

function showLink(up) {
  const link = document.getElementById('link');
  link.textContent = up ? 'live' : 'offline';
  link.className = up ? 'up' : 'down';
}

// EventSource reconnects by itself; the first message of each connection is
// the whole picture, and so is one after the browser fell behind.
function connect() {
  const source = new EventSource('events');
  let picture = null;
  source.onopen = () => showLink(true);
  source.onerror = () => showLink(false);
  source.onmessage = (message) => {
    const update = JSON.parse(message.data);
    if (!update.changes) picture = update;
    else if (picture) applyChanges(picture, update);
    controls.picture = picture;
    if (picture && picture.channels) render(picture);
  };
}

// The controls: shown only when the server says they are on. The token is
// asked for once and kept for this tab only; it goes in a header, never in a URL.
const controls = { token: sessionStorage.getItem('token') || '', picture: null };

function say(text) { document.getElementById('said').textContent = text; }

function loggedIn(token) {
  controls.token = token;
  if (token) sessionStorage.setItem('token', token);
  else sessionStorage.removeItem('token');
  document.getElementById('login').hidden = !!token;
  document.getElementById('actions').hidden = !token;
  if (controls.picture) render(controls.picture);
}

async function post(fields, token) {
  const answer = await fetch('control', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields).toString(),
  });
  return { status: answer.status, text: (await answer.text()).trim() };
}

async function send(fields) {
  try {
    const answer = await post(fields, controls.token);
    if (answer.status === 401 || answer.status === 403) loggedIn('');
    say(answer.text);
  } catch (error) {
    say('the tracker did not answer');
  }
}

function fieldsOf(form) { return Object.fromEntries(new FormData(form).entries()); }

function onSubmit(id, makeFields) {
  document.getElementById(id).onsubmit = (event) => {
    event.preventDefault();
    const fields = makeFields(fieldsOf(event.target));
    if (fields) send(fields);
  };
}

function withId(fields) {
  const id = idFrom(fields.id);
  if (Number.isNaN(id)) { say('an ID is up to four hex digits'); return null; }
  return { ...fields, id };
}

async function setUpControls() {
  const answer = await fetch('controls').then((r) => r.json()).catch(() => ({ controls: false, why: 'offline' }));
  if (!answer.controls) {
    const off = document.getElementById('controls-off');
    off.textContent = 'controls off: ' + answer.why;
    off.hidden = false;
    loggedIn('');
    return;
  }
  document.getElementById('controls').hidden = false;
  document.getElementById('login').onsubmit = async (event) => {
    event.preventDefault();
    const token = document.getElementById('token').value;
    const answer = await post({ action: 'login' }, token).catch(() => ({ text: 'the tracker did not answer' }));
    document.getElementById('token').value = '';
    if (answer.status === 200) loggedIn(token);
    say(answer.text);
  };
  for (const button of document.querySelectorAll('#actions > button')) {
    button.onclick = () => send({ action: button.dataset.action });
  }
  onSubmit('hold', withId);
  onSubmit('threshold', (fields) => ({ action: 'threshold', value: fields.value.trim() }));
  onSubmit('edit', (fields) => {
    const record = withId(fields);
    return record && { action: 'edit', ...record, priority: fields.priority.trim(), colour: fields.colour.trim() };
  });
  loggedIn(controls.token);
}

setUpControls();
connect();
