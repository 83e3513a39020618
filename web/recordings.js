'use strict';
// Older recordings, one day at a time, from the metadata beside each; the
// filter keeps the calls of one group or radio. Everything goes in as textContent.

function idText(id) { return '#' + id.toString(16).toUpperCase().padStart(4, '0'); }

// IDs are typed as the page shows them: "#0064", "0x64" or "64", in hex.
function idFrom(text) {
  const digits = text.trim().replace(/^(#|0x)/i, '');
  return /^[0-9a-f]{1,4}$/i.test(digits) ? parseInt(digits, 16) : NaN;
}

function cell(row, text, className) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function recordingUrl(path) { return 'recordings/' + path.split('/').map(encodeURIComponent).join('/'); }

function play(path) {
  const player = document.getElementById('player');
  player.hidden = false;
  player.src = recordingUrl(path);
  player.play().catch(() => {});
}

function recordingRow(call) {
  const row = document.createElement('tr');
  row.dataset.path = call.path;
  cell(row, new Date(call.start_time * 1000).toLocaleTimeString([], { hour12: false }), 'when');
  cell(row, call.system, 'ch');
  const title = call.talkgroup_tag || call.talkgroup_description;
  cell(row, (title ? title + ' ' : '') + idText(call.talkgroup), 'target');
  cell(row, call.sources.map(idText).join(' '), 'caller');
  cell(row, call.call_length.toFixed(1) + ' s', 'length');
  const td = cell(row, '', 'play');
  const button = document.createElement('button');
  button.className = 'play';
  button.title = 'play the recording';
  button.textContent = '\u25B6';
  button.onclick = () => play(call.path);
  td.appendChild(button);
  return row;
}

function matches(call, id) { return Number.isNaN(id) || call.talkgroup === id || call.sources.includes(id); }

async function show() {
  const day = document.getElementById('day').value;
  const whoText = document.getElementById('who').value;
  const id = whoText.trim() ? idFrom(whoText) : NaN;
  const count = document.getElementById('count');
  if (whoText.trim() && Number.isNaN(id)) { count.textContent = 'an ID is up to four hex digits'; return; }
  const answer = await fetch('recordings.json?day=' + encodeURIComponent(day)).catch(() => null);
  if (!answer || !answer.ok) { count.textContent = answer ? (await answer.text()).trim() : 'the tracker did not answer'; return; }
  const list = await answer.json();
  const shown = list.recordings.filter((call) => matches(call, id));
  document.querySelector('#recordings tbody').replaceChildren(...shown.map(recordingRow));
  count.textContent = shown.length + ' of ' + list.recordings.length + ' recordings' + (list.more ? ' (the day has more)' : '');
}

function today() {
  const now = new Date();
  return now.getFullYear() + '-' + String(now.getMonth() + 1).padStart(2, '0') + '-' + String(now.getDate()).padStart(2, '0');
}

const params = new URLSearchParams(location.search);
document.getElementById('day').value = params.get('day') || today();
document.getElementById('who').value = params.get('who') || '';
document.getElementById('pick').onsubmit = (event) => { event.preventDefault(); show(); };
show();
