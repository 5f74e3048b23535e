// The application's own script. It runs once the bridge is ready ("deviceready") and
// keeps its notes in an SQL database of the application's sandbox.
const status = document.getElementById('status');
const list = document.getElementById('notes');

function show(notes) {
  list.replaceChildren(...notes.map((note) => {
    const item = document.createElement('li');
    item.textContent = note.text;
    return item;
  }));
}

async function start() {
  // Applies config.xml's StatusBarOverlaysWebView: the page starts below the status bar.
  vellora.statusBar.ready();
  const visits = (await vellora.storage.getInt('visits')) + 1;
  await vellora.storage.putInt('visits', visits);

  const db = await vellora.sql.open('notes.db');
  await db.execute('CREATE TABLE IF NOT EXISTS note (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
  const refresh = async () => show((await db.execute('SELECT text FROM note ORDER BY id')).rows);
  await refresh();

  document.getElementById('add').addEventListener('submit', async (event) => {
    event.preventDefault();
    const input = document.getElementById('text');
    if (input.value.trim()) {
      await db.execute('INSERT INTO note (text) VALUES (?)', [input.value.trim()]);
      input.value = '';
      await refresh();
    }
  });
  status.textContent = `Ready. Opened ${visits} time${visits === 1 ? '' : 's'}.`;
  console.log('app: ready');
}

document.addEventListener('deviceready', () => {
  start().catch((error) => {
    status.textContent = `Something went wrong: ${error.message}`;
    console.error(error.message);
  });
});
