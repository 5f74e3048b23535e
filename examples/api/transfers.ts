// HTTP requests and file transfers with progress, aborted by id. Checked with
// `tsc --noEmit`.

async function fetchJson<T>(url: string): Promise<T> {
    const response = await vellora.http.get(url, { headers: { Accept: 'application/json' }, timeout: 10 });
    return JSON.parse(response.data ?? 'null') as T;
}

async function send(url: string, body: object): Promise<number> {
    try {
        return (await vellora.http.post(url, body, { serializer: 'json' })).status;
    } catch (error) {
        if (error instanceof vellora.VelloraError) {
            const response = error.detail as vellora.http.Response;
            return response.status;
        }
        throw error;
    }
}

async function downloadWithProgress(url: string, bar: HTMLProgressElement): Promise<string> {
    const target = vellora.file.url('persistent', 'downloads/file.bin');
    const entry = await vellora.transfer.download(url, target, {
        id: 'big-download',
        onProgress: (progress: vellora.transfer.Progress) => {
            if (progress.lengthComputable) {
                bar.value = progress.loaded / progress.total;
            }
        },
    });
    return entry ? entry.nativeURL : '(outside the file systems)';
}

async function uploadDocument(serverUrl: string): Promise<vellora.transfer.UploadResult> {
    return vellora.transfer.upload(vellora.file.url('persistent', 'report.pdf'), serverUrl, {
        fileKey: 'document',
        fileName: 'report.pdf',
        mimeType: 'application/pdf',
        params: { owner: 'me' },
    });
}

function cancelDownload(): void {
    vellora.transfer.abort('big-download');
}

// Bytes come as an ArrayBuffer or a Blob when asked for.
async function sizes(url: string): Promise<number> {
    const buffer: ArrayBuffer | undefined = (await vellora.http.get(url, { responseType: 'arraybuffer' })).data;
    const blob: Blob | undefined = (await vellora.http.get(url, { responseType: 'blob' })).data;
    const text: string | undefined = (await vellora.http.get(url, { headers: { Accept: ['a/b', 'c/d'] } })).data;
    return (buffer?.byteLength ?? 0) + (blob?.size ?? 0) + (text?.length ?? 0);
}

void fetchJson<{ items: string[] }>('https://example.org/items');
void sizes('https://example.org/bytes');
void send('https://example.org/items', { name: 'x' });
void downloadWithProgress('https://example.org/big.bin', document.createElement('progress'));
void uploadDocument('https://example.org/upload');
cancelDownload();
void vellora.http.abort('search').then((aborted: boolean) => aborted);
