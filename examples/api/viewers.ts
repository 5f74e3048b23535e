// Documents, web pages, media and files handed to native screens. Checked with
// `tsc --noEmit`.

async function showGuide(): Promise<void> {
    if (!(await vellora.pdf.canView('guide.pdf'))) {
        return;
    }
    await vellora.pdf.view('guide.pdf', {
        title: 'Guide',
        page: 2,
        bookmarks: { enabled: true },
        autoClose: { onPause: true },
        linkHandlers: [{ pattern: '^https?:', close: false }],
        onLink: ({ link }) => void openPage(link),
    });
    console.log('the guide was closed');
}

async function openPage(url: string): Promise<string | undefined> {
    const page = vellora.browser.open(url, '_blank', { location: false, toolbarposition: 'top', closebuttoncaption: 'Close' });
    let title: string | undefined;
    const onStop = async (): Promise<void> => {
        const [value] = await page.executeScript({ code: 'document.title' });
        title = String(value);
        await page.insertCSS({ code: 'body { font-size: 120% }' });
    };
    page.addEventListener('loadstop', onStop);
    page.addEventListener('loaderror', (event) => console.error(event.url, event.code, event.message));
    page.addEventListener('message', (event) => console.log('the page says', event.data));
    await page.closed;
    page.removeEventListener('loadstop', onStop);
    return title;
}

async function playClip(): Promise<string> {
    try {
        await vellora.media.playVideo('media/clip.webm', { orientation: 'landscape', controls: true });
        return 'played to the end';
    } catch (error) {
        return error instanceof vellora.VelloraError ? `failed: ${String(error.detail)}` : 'failed';
    }
}

async function browseAndOpen(): Promise<void> {
    if (await vellora.browserSheet.isAvailable()) {
        const stop = vellora.browserSheet.on('closed', () => console.log('sheet closed'));
        await vellora.browserSheet.show('https://example.org/', { animated: true, barColor: '#1d3557' });
        stop();
    }
    const url = vellora.file.url('persistent', 'report.pdf');
    const entry = await vellora.file.resolve(url);
    await vellora.opener.open(entry.nativeURL, { mimeType: 'application/pdf', preview: false });
    console.log(await vellora.opener.isInstalled('org.gnome.Evince'));
}

void showGuide();
void playClip().then((text) => console.log(text));
void browseAndOpen();
