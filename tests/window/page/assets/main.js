// The window test page: every check records its outcome in window.pageChecks (read by the
// window tests through WebDriver) and shows it in the table.
const checks = {};
window.pageChecks = checks;

function show(name, ok, detail) {
  checks[name] = { ok, detail };
  let row = document.getElementById('check-' + name);
  if (!row) {
    row = document.getElementById('checks').insertRow();
    row.id = 'check-' + name;
    row.insertCell().textContent = name;
    row.insertCell();
    row.insertCell();
  }
  row.cells[1].textContent = ok ? 'ok' : 'failed';
  row.cells[1].className = 'state ' + (ok ? 'ok' : 'failed');
  row.cells[2].textContent = detail;
}

const bridge = window.__tolvexBridge;
show('bridge', typeof bridge?.invoke === 'function', typeof bridge);
if (bridge) {
  // The first message to the program: the start-up benchmark waits for it.
  bridge.invoke('echo', { page: 'loaded' }).then(
    (value) => show('echo', value?.page === 'loaded', JSON.stringify(value)),
    (error) => show('echo', false, String(error)));
  bridge.invoke('app.version').then(
    (value) => show('version', typeof value === 'string', value),
    (error) => show('version', false, String(error)));
}
show('module script', true, import.meta.url);
show('secure context', window.isSecureContext, String(window.isSecureContext));
const uuid = typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : '';
show('random UUID', /^[0-9a-f-]{36}$/.test(uuid), uuid);
const visits = Number(localStorage.getItem('tolvex-test-visits') ?? 0) + 1;
localStorage.setItem('tolvex-test-visits', String(visits));
show('local storage', true, 'visit ' + visits);

import('./chunk.js').then(
  (chunk) => show('lazy chunk', chunk.answer() === 42, 'answer ' + chunk.answer()),
  (error) => show('lazy chunk', false, String(error)));

document.getElementById('copy').addEventListener('click', () => {
  navigator.clipboard.writeText('Tolvex ✓').then(
    () => show('clipboard', true, 'written'),
    (error) => show('clipboard', false, String(error)));
});

const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const names = [...(event.dataTransfer?.files ?? [])].map((file) => file.name);
  window.droppedFiles = names;
  document.getElementById('dropped').textContent = 'Dropped: ' + names.join(', ');
});
