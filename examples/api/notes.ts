// A page's script in TypeScript over the promise API: notes kept in SQL, a counter in
// the key-value store, a file written and read back. Checked with `tsc --noEmit`.

interface Note {
    id: number;
    text: string;
}

async function openNotes(): Promise<vellora.sql.Database> {
    const db = await vellora.sql.open('notes.db', { location: 'docs' });
    await db.execute('CREATE TABLE IF NOT EXISTS note (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
    return db;
}

async function addNote(db: vellora.sql.Database, text: string): Promise<number | undefined> {
    const result = await db.execute('INSERT INTO note (text) VALUES (?)', [text]);
    return result.insertId;
}

async function allNotes(db: vellora.sql.Database): Promise<Note[]> {
    const { rows } = await db.execute('SELECT id, text FROM note ORDER BY id');
    return rows.map((row) => ({ id: Number(row.id), text: String(row.text) }));
}

async function countVisits(): Promise<number> {
    const visits = (await vellora.storage.getInt('visits')) + 1;
    await vellora.storage.putInt('visits', visits);
    const name: string | null = await vellora.storage.getItem('name');
    return name === null ? visits : visits + 0;
}

async function keepAFile(text: string): Promise<string> {
    const folder = vellora.file.url('persistent', 'notes/');
    await vellora.file.getDirectory(vellora.file.url('persistent', '/'), 'notes', { create: true });
    const entry: vellora.FileEntry = await vellora.file.getFile(folder, 'latest.txt', { create: true });
    const url = vellora.file.url('persistent', entry.fullPath);
    const written: number = await vellora.file.write(url, text);
    const bytes: ArrayBuffer = await vellora.file.readBytes(url, { start: 0, end: written });
    return `${entry.name}: ${bytes.byteLength} bytes, "${await vellora.file.readText(url)}"`;
}

async function batchOfStatements(db: vellora.sql.Database): Promise<string[]> {
    const outcomes = await db.batch([{ sql: 'SELECT 1 AS one' }, { sql: 'SELEC' }]);
    return outcomes.map((outcome) => (outcome.ok ? `${outcome.rows.length} rows` : JSON.stringify(outcome.error)));
}

document.addEventListener('deviceready', async () => {
    try {
        const db = await openNotes();
        await addNote(db, 'hello');
        console.log((await allNotes(db)).length, await countVisits(), await keepAFile('hi'));
        console.log(await batchOfStatements(db));
        await db.close();
    } catch (error) {
        if (error instanceof vellora.VelloraError) {
            console.error(error.service, error.action, error.code, error.detail);
        }
    }
});

// The device, the network and the keyboard.
async function describeDevice(): Promise<string> {
    const [device, app, network] = await Promise.all([vellora.device.info(), vellora.app.info(), vellora.network.type()]);
    return `${app.name ?? app.packageName} ${app.versionNumber} on ${device.platform} ${device.version} (${network})`;
}

const stopWatching = vellora.network.onChange((type) => {
    document.body.classList.toggle('offline', type === 'none');
});
vellora.statusBar.onTap(() => window.scrollTo({ top: 0, behavior: 'smooth' }));
vellora.statusBar.backgroundColor('#1d3557');
vellora.keyboard.on('show', (height) => {
    document.body.style.paddingBottom = `${height}px`;
});
vellora.keyboard.on('resize', (padding, windowHeight, element) => element?.scrollIntoView());
void vellora.keyboard.hideFormAccessoryBar(true).then((hidden: boolean) => hidden);
void describeDevice().then(() => stopWatching());
