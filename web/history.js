'use strict';
// The call history: the calls a filter takes, and per group or radio its
// last calls and calls per hour. Titles are the user's own text, so
// everything goes in as textContent.

function timeText(iso) { return new Date(iso).toLocaleString(); }

function lengthText(ms) { return (ms / 1000).toFixed(1) + 's'; }

// An ID that opens its own summary when clicked.
function idLink(parent, kind, id, title) {
  const a = document.createElement('a');
  a.href = '#' + kind + '=' + id;
  a.textContent = (title || '?') + ' ' + idText(id);
  a.addEventListener('click', (e) => { e.preventDefault(); showSummary(kind, id); });
  parent.appendChild(a);
  parent.appendChild(document.createTextNode(' '));
}

function callRow(body, call, withFlags) {
  const row = document.createElement('tr');
  if (call.emergency) row.className = 'emergency';
  cell(row, timeText(call.start), 'when');
  cell(row, String(call.channel), 'ch');
  const individual = call.kind === 'individual' || call.kind === 'interconnect';
  idLink(cell(row, '', 'target'), individual ? 'radio' : 'group', call.target, call.target_title);
  const callers = cell(row, '', 'caller');
  for (const caller of call.callers) idLink(callers, 'radio', caller.radio, caller.title);
  cell(row, lengthText(call.length_ms), 'length');
  if (withFlags) {
    const flags = [call.kind === 'group' ? '' : call.kind, call.emergency ? 'EMERG' : '', call.patch ? 'patch' : '',
      call.digital ? 'digital' : ''].filter(Boolean).join(' ');
    cell(row, flags, 'type');
  }
  body.appendChild(row);
}

function say(text) { document.getElementById('said').textContent = text; }

async function fetchJson(url) {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(await answer.text());
  return answer.json();
}

function query() {
  const form = new FormData(document.getElementById('filter'));
  const fields = new URLSearchParams();
  for (const [name, value] of form) if (value) fields.set(name, value);
  return fields;
}

async function showCalls() {
  try {
    const fields = query();
    fields.set('limit', '500');
    const found = await fetchJson('history/calls?' + fields);
    document.getElementById('now').textContent = timeText(found.now);
    const body = document.querySelector('#history tbody');
    body.replaceChildren();
    for (const call of found.calls) callRow(body, call, true);
    say(found.calls.length + ' calls');
  } catch (e) {
    say(e.message);
  }
}

async function showSummary(kind, id) {
  try {
    const fields = new URLSearchParams({ [kind]: String(id), hours: query().get('hours') || '24' });
    const found = await fetchJson('history/summary?' + fields);
    document.getElementById('summary').hidden = false;
    document.getElementById('summary-title').textContent =
      kind + ' ' + (found.title || '?') + ' ' + idText(found.id);
    const hours = document.querySelector('#hours tbody');
    hours.replaceChildren();
    const most = Math.max(1, ...found.hours.map((h) => h.calls));
    for (const hour of found.hours) {
      const row = document.createElement('tr');
      cell(row, timeText(hour.hour), 'when');
      cell(row, String(hour.calls), 'length');
      cell(row, '#'.repeat(Math.ceil(hour.calls * 40 / most)), 'bar');
      hours.appendChild(row);
    }
    const last = document.querySelector('#last tbody');
    last.replaceChildren();
    for (const call of found.calls) callRow(last, call, false);
  } catch (e) {
    say(e.message);
  }
}

document.getElementById('filter').addEventListener('submit', (e) => { e.preventDefault(); showCalls(); });
showCalls();
