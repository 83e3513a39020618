'use strict';
// What the pages draw with: IDs as the screen shows them, table cells, and
// the player of recordings. Titles are the user's own text: textContent only.

function idText(id) { return '#' + id.toString(16).toUpperCase().padStart(4, '0'); }

// IDs are shown in hex, so they are typed in hex: "#0064", "0x64" or "64".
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

// A recording's address: each part of its path escaped on its own.
function recordingUrl(path) { return 'recordings/' + path.split('/').map(encodeURIComponent).join('/'); }

function play(path) {
  const player = document.getElementById('player');
  player.hidden = false;
  player.src = recordingUrl(path);
  player.play().catch(() => {});
}

// The row's last cell: a play button when the call has a recording.
function playCell(row, path) {
  const td = cell(row, '', 'play');
  if (!path) return;
  const button = document.createElement('button');
  button.className = 'play';
  button.title = 'play the recording';
  button.textContent = '\u25B6';
  button.onclick = () => play(path);
  td.appendChild(button);
}
