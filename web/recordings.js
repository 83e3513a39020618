'use strict';
// Older recordings, one day at a time, from the metadata beside each; the
// filter keeps the calls of one group or radio (with shared.js). Everything
// goes in as textContent.

function recordingRow(call) {
  const row = document.createElement('tr');
  row.dataset.path = call.path;
  cell(row, new Date(call.start_time * 1000).toLocaleTimeString([], { hour12: false }), 'when');
  cell(row, call.system, 'ch');
  const title = call.talkgroup_tag || call.talkgroup_description;
  cell(row, (title ? title + ' ' : '') + idText(call.talkgroup), 'target');
  cell(row, call.sources.map(idText).join(' '), 'caller');
  cell(row, call.call_length.toFixed(1) + ' s', 'length');
  playCell(row, call.path);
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
