// Type declarations for vellora.js and vellora-api.js: the page side of the Vellora
// bridge and the promise API over its plug-ins. Reference this file from a page's
// TypeScript (/// <reference path="vellora.d.ts" />) or list it in tsconfig.json.

declare namespace vellora {
    /** Any JSON value, or bytes, as the bridge carries them. */
    type Value = null | boolean | number | string | ArrayBuffer | Value[] | { [key: string]: Value };

    /** Calls `action` of the plug-in `service`; success runs for OK results, fail for failures. */
    function exec(success: ((...values: any[]) => void) | null, fail: ((message: any) => void) | null,
                  service: string, action: string, args?: any[] | null): void;
    function define(name: string, factory: (require: (name: string) => any, exports: any, module: { id: string; exports: any }) => any): void;
    function require(name: string): any;
    function fireDocumentEvent(type: string, data?: object | null, bNoDetach?: boolean): void;
    const pathPrefix: string;

    /** What every promise of the API rejects with when the plug-in answers a failure. */
    interface VelloraError extends Error {
        name: 'VelloraError';
        service: string;
        action: string;
        /** What the plug-in answered: a text, a number or an object. */
        detail: any;
        /** The numeric code of the failure, where it has one. */
        code?: number;
    }
    const VelloraError: {
        new (service: string, action: string, detail: any): VelloraError;
        (service: string, action: string, detail: any): VelloraError;
        prototype: VelloraError;
    };

    /** The first OK value of a call, or a VelloraError. */
    function call<T = any>(service: string, action: string, args?: any[]): Promise<T>;
    /** For actions that keep their callback: every event value, then the final value. */
    function stream<T = any, E = any>(service: string, action: string, args: any[],
                                      onEvent: ((event: E) => void) | undefined,
                                      isEvent: (value: any) => boolean): Promise<T>;

    /** An entry of a file system. */
    interface FileEntry {
        isFile: boolean;
        isDirectory: boolean;
        name: string;
        /** The path inside its file system; a directory's ends with "/". */
        fullPath: string;
        filesystemName: string;
        nativeURL: string;
    }

    namespace sql {
        interface Result {
            rows: Array<{ [column: string]: null | number | string }>;
            rowsAffected: number;
            insertId?: number;
        }
        interface Statement {
            sql: string;
            params?: Array<null | boolean | number | string>;
        }
        type Outcome = ({ ok: true } & Result) | { ok: false; error: string | { code: number; message: string } };
        interface OpenOptions {
            /** 'docs' (default), 'libs' or 'nosync'. */
            location?: 'docs' | 'libs' | 'nosync';
        }
        interface Database {
            readonly name: string;
            execute(sql: string, params?: Statement['params']): Promise<Result>;
            batch(statements: Statement[]): Promise<Outcome[]>;
            close(): Promise<void>;
        }
        function open(name: string, options?: OpenOptions): Promise<Database>;
        function deleteDatabase(name: string, options?: OpenOptions): Promise<void>;
    }

    namespace storage {
        function setItem<T extends Value>(key: string, value: T): Promise<T>;
        /** null when nothing is stored under the key. */
        function getItem(key: string): Promise<string | null>;
        function remove(key: string): Promise<void>;
        function clear(): Promise<void>;
        function keys(): Promise<string[]>;
        function useSuite(name: string): Promise<void>;
        function putBoolean(key: string, value: boolean): Promise<boolean>;
        function getBoolean(key: string): Promise<boolean>;
        function putInt(key: string, value: number): Promise<number>;
        function getInt(key: string): Promise<number>;
        function putDouble(key: string, value: number): Promise<number>;
        function getDouble(key: string): Promise<number>;
        function putString(key: string, value: string): Promise<string>;
        function getString(key: string): Promise<string | null>;
    }

    namespace file {
        interface Metadata {
            size: number;
            name: string;
            fullPath: string;
            type?: string;
            /** Milliseconds since 1970. */
            lastModifiedDate?: number;
        }
        interface GetOptions {
            create?: boolean;
            exclusive?: boolean;
        }
        interface Range {
            start?: number;
            /** -1 (default): the end of the file. */
            end?: number;
        }
        function url(fileSystem: string, path: string): string;
        function fileSystem(type: number, size?: number): Promise<{ name: string; root: FileEntry }>;
        function fileSystems(): Promise<FileEntry[]>;
        function paths(): Promise<{ [name: string]: string }>;
        function resolve(url: string): Promise<FileEntry>;
        function getFile(directoryUrl: string, path: string, options?: GetOptions): Promise<FileEntry>;
        function getDirectory(directoryUrl: string, path: string, options?: GetOptions): Promise<FileEntry>;
        function parent(url: string): Promise<FileEntry>;
        function list(directoryUrl: string): Promise<FileEntry[]>;
        function metadata(url: string): Promise<Metadata>;
        function setMetadata(url: string, metadata: object): Promise<void>;
        function remove(url: string): Promise<void>;
        function removeRecursively(directoryUrl: string): Promise<void>;
        function copyTo(url: string, directoryUrl: string, newName?: string): Promise<FileEntry>;
        function moveTo(url: string, directoryUrl: string, newName?: string): Promise<FileEntry>;
        function readText(url: string, options?: Range & { encoding?: string }): Promise<string>;
        function readDataURL(url: string, options?: Range): Promise<string>;
        function readBytes(url: string, options?: Range): Promise<ArrayBuffer>;
        function readBinaryString(url: string, options?: Range): Promise<string>;
        /** Resolves with the number of bytes written. */
        function write(url: string, data: string | ArrayBuffer | ArrayBufferView, options?: { position?: number }): Promise<number>;
        function truncate(url: string, length: number): Promise<number>;
        function freeDiskSpace(): Promise<number>;
    }

    namespace http {
        interface Response<Data = string> {
            /** The HTTP status, or negative when the response did not arrive whole. */
            status: number;
            url?: string;
            /** Names in lower case; several Set-Cookie fields are one value, a line each. */
            headers?: { [name: string]: string };
            /** Text for 'text' and 'json', an ArrayBuffer for 'arraybuffer', a Blob for
             * 'blob', Base64 of the bytes for any other type. */
            data?: Data;
            error?: string;
            file?: FileEntry;
        }
        interface Options {
            headers?: { [name: string]: string | string[] };
            /** Seconds; 60 by default. */
            timeout?: number;
            followRedirect?: boolean;
            /** 'text' (default) or 'json' give text; any other value gives Base64 of the bytes. */
            responseType?: string;
            /** The request's id, for abort(); one is made when absent. */
            id?: string;
        }
        interface BodyOptions extends Options {
            serializer?: 'json' | 'utf8' | 'urlencoded' | 'multipart' | 'raw';
        }
        type ArrayBufferOptions = Options & { responseType: 'arraybuffer' };
        type BlobOptions = Options & { responseType: 'blob' };
        function get(url: string, options: ArrayBufferOptions): Promise<Response<ArrayBuffer>>;
        function get(url: string, options: BlobOptions): Promise<Response<Blob>>;
        function get(url: string, options?: Options): Promise<Response>;
        function head(url: string, options?: Options): Promise<Response>;
        function options(url: string, options?: Options): Promise<Response>;
        function del(url: string, options: ArrayBufferOptions): Promise<Response<ArrayBuffer>>;
        function del(url: string, options: BlobOptions): Promise<Response<Blob>>;
        function del(url: string, options?: Options): Promise<Response>;
        function post(url: string, data: any, options: BodyOptions & { responseType: 'arraybuffer' }): Promise<Response<ArrayBuffer>>;
        function post(url: string, data: any, options: BodyOptions & { responseType: 'blob' }): Promise<Response<Blob>>;
        function post(url: string, data?: any, options?: BodyOptions): Promise<Response>;
        function put(url: string, data: any, options: BodyOptions & { responseType: 'arraybuffer' }): Promise<Response<ArrayBuffer>>;
        function put(url: string, data: any, options: BodyOptions & { responseType: 'blob' }): Promise<Response<Blob>>;
        function put(url: string, data?: any, options?: BodyOptions): Promise<Response>;
        function patch(url: string, data: any, options: BodyOptions & { responseType: 'arraybuffer' }): Promise<Response<ArrayBuffer>>;
        function patch(url: string, data: any, options: BodyOptions & { responseType: 'blob' }): Promise<Response<Blob>>;
        function patch(url: string, data?: any, options?: BodyOptions): Promise<Response>;
        function uploadFiles(url: string, files: Array<{ path: string; name: string }>, options?: Options): Promise<Response>;
        function downloadFile(url: string, filePath: string, options?: Options): Promise<Response>;
        function abort(id: string): Promise<boolean>;
        function setServerTrustMode(mode: 'default' | 'legacy' | 'nocheck' | 'pinned'): Promise<void>;
        function setClientAuthMode(mode: 'none' | 'buffer', pkcs12?: ArrayBuffer, passphrase?: string): Promise<void>;
    }

    namespace transfer {
        interface Progress {
            lengthComputable: boolean;
            loaded: number;
            total: number;
        }
        interface UploadResult {
            responseCode: number;
            bytesSent: number;
            response?: string;
            headers?: { [name: string]: string };
        }
        interface Error {
            /** 1 file not found, 2 invalid URL, 3 connection, 4 aborted, 5 not modified. */
            code: 1 | 2 | 3 | 4 | 5;
            source?: string;
            target?: string;
            http_status?: number;
            /** The server's text, or why the transfer failed when there is none. */
            body?: string;
            /** Why the transfer failed (time-out, connection lost, TLS, redirects, size). */
            exception?: string;
        }
        interface Options {
            headers?: { [name: string]: string | string[] };
            trustAllHosts?: boolean;
            /** The transfer's id, for abort(); one is made when absent. */
            id?: string;
            onProgress?: (progress: Progress) => void;
        }
        interface UploadOptions extends Options {
            fileKey?: string;
            fileName?: string;
            mimeType?: string;
            params?: { [name: string]: string };
            method?: string;
            chunkedMode?: boolean;
        }
        function upload(source: string, serverUrl: string, options?: UploadOptions): Promise<UploadResult>;
        function download(sourceUrl: string, target: string, options?: Options): Promise<FileEntry | undefined>;
        function abort(id: string): void;
    }

    namespace device {
        interface Info {
            /** "Linux". */
            platform: string;
            manufacturer: string;
            model: string;
            /** The operating system's version (os-release). */
            version: string;
            /** Kept for the installation, in the sandbox. */
            uuid: string;
            vellora: string;
            /** True while a phone or tablet is simulated. */
            isVirtual: boolean;
            isiOSAppOnMac: boolean;
        }
        function info(): Promise<Info>;
    }

    namespace app {
        interface Info {
            name: string | null;
            packageName: string | null;
            versionNumber: string | null;
            versionCode: string | null;
        }
        function info(): Promise<Info>;
    }

    namespace network {
        type Type = 'none' | 'wifi' | 'cellular' | '2g' | '3g' | '4g' | 'unknown';
        function type(): Promise<Type>;
        /** Every change, starting with the current type; returns a function that stops it. */
        function onChange(listener: (type: Type) => void): () => void;
    }

    namespace statusBar {
        /** As last heard; null before the first event. */
        let isVisible: boolean | null;
        function show(): Promise<void>;
        function hide(): Promise<void>;
        function overlaysWebView(overlays: boolean): Promise<void>;
        function style(style: 'default' | 'lightContent'): Promise<void>;
        /** "#rrggbb" (or "#aarrggbb"), or a name such as "black", "orange". */
        function backgroundColor(colour: string): Promise<void>;
        function onTap(listener: (event: { type: 'tap' }) => void): () => void;
        function onVisibility(listener: (visible: boolean) => void): () => void;
        function ready(): void;
    }

    namespace keyboard {
        let isVisible: boolean;
        let height: number;
        function on(name: 'showing' | 'show', listener: (height: number) => void): () => void;
        function on(name: 'hiding' | 'hide', listener: () => void): () => void;
        function on(name: 'resize', listener: (padding: number, windowHeight: number, element: HTMLElement | null) => void): () => void;
        function hide(): Promise<void>;
        function setResizeMode(mode: 'native' | 'body' | 'kestu' | 'none'): Promise<void>;
        function setStyle(style: 'light' | 'dark'): Promise<void>;
        function disableScroll(disable: boolean): Promise<void>;
        /** Resolves with whether the bar is hidden now. */
        function hideFormAccessoryBar(hide?: boolean): Promise<boolean>;
    }

    namespace pdf {
        interface Flag {
            enabled?: boolean;
        }
        interface LinkHandler {
            /** A regular expression searched for in the link's text (a URL, or a page number). */
            pattern: string;
            /** Close the viewer after handing the link over. */
            close?: boolean;
        }
        interface ViewOptions {
            /** Opens at this page when greater than 0. */
            page?: number;
            /** The file's name without its extension by default. */
            title?: string;
            /** Close the viewer when the application is paused. */
            autoClose?: { onPause?: boolean };
            /** Unlocks a PDF encrypted with a user password; without it such a file rejects with code 3. */
            password?: string;
            documentView?: { closeLabel?: string };
            navigationView?: { closeLabel?: string };
            bookmarks?: Flag;
            email?: Flag;
            print?: Flag;
            openWith?: Flag;
            outline?: Flag;
            /** Links whose text matches are handed to onLink instead of being followed. */
            linkHandlers?: LinkHandler[];
            onOpen?: () => void;
            onLink?: (event: { link: string; linkPattern: string }) => void;
        }
        function supportedTypes(): Promise<string[]>;
        function canView(url: string, contentType?: string): Promise<boolean>;
        /** Resolves when the viewer is closed; rejects with code 1 (no url) or 2 (no such file). */
        function view(url: string, options?: ViewOptions): Promise<void>;
        function close(): Promise<void>;
        function appPaused(): Promise<void>;
        function appResumed(): Promise<void>;
    }

    namespace browser {
        type Target = '_blank' | '_self' | '_system';
        interface Options {
            location?: boolean;
            toolbar?: boolean;
            toolbarposition?: 'top' | 'bottom';
            closebuttoncaption?: string;
            /** "#rrggbb". */
            closebuttoncolor?: string;
            lefttoright?: boolean;
            hidenavigationbuttons?: boolean;
            navigationbuttoncolor?: string;
            toolbarcolor?: string;
            toolbartranslucent?: boolean;
            cleardata?: boolean;
            clearcache?: boolean;
            clearsessioncache?: boolean;
            hidespinner?: boolean;
            presentationstyle?: 'pagesheet' | 'formsheet' | 'fullscreen';
            transitionstyle?: 'fliphorizontal' | 'crossdissolve' | 'coververtical';
            enableviewportscale?: boolean;
            mediaplaybackrequiresuseraction?: boolean;
            allowinlinemediaplayback?: boolean;
            /** Load without showing; show() shows it. */
            hidden?: boolean;
            disallowoverscroll?: boolean;
            /** Hold top-level navigations for a 'beforeload' event: true (all) or 'get'. */
            beforeload?: boolean | 'get' | 'yes';
        }
        interface Events {
            loadstart: { type: 'loadstart'; url: string };
            loadstop: { type: 'loadstop'; url: string };
            loaderror: { type: 'loaderror'; url: string; code?: number | string; message: string };
            beforeload: { type: 'beforeload'; url: string };
            message: { type: 'message'; data: any };
            exit: { type: 'exit' };
        }
        interface Browser {
            /** Resolves after the 'exit' event. */
            readonly closed: Promise<void>;
            addEventListener<K extends keyof Events>(type: K, listener: (event: Events[K]) => void): void;
            removeEventListener<K extends keyof Events>(type: K, listener: (event: Events[K]) => void): void;
            show(): Promise<void>;
            hide(): Promise<void>;
            close(): Promise<void>;
            /** Lets a navigation held by 'beforeload' go on. */
            loadAfterBeforeload(url: string): Promise<void>;
            /** { code } resolves with [its value]; { file } with [] once the script has loaded. */
            executeScript(script: { code: string } | { file: string }): Promise<any[]>;
            insertCSS(style: { code: string } | { file: string }): Promise<void>;
        }
        /** The options as an object or as the text "location=no,hidden=yes". */
        function open(url: string, target?: Target | null, options?: Options | string): Browser;
    }

    namespace media {
        interface Options {
            orientation?: 'landscape' | 'portrait' | 'default';
            /** Close the player and resolve when playback ends; true by default. */
            shouldAutoClose?: boolean;
            controls?: boolean;
        }
        interface AudioOptions extends Options {
            /** "#rrggbb" or a name such as "black", "orange". */
            bgColor?: string;
            /** A URL, "www/…" (the bundle), a file path or a data: URL. */
            bgImage?: string;
            bgImageScale?: 'center' | 'stretch' | 'fit' | 'aspectStretch';
        }
        /** Resolves with true when playback ends or the player is closed. */
        function playVideo(url: string, options?: Options): Promise<true>;
        function playAudio(url: string, options?: AudioOptions): Promise<true>;
        /** Pauses; resolves when the player goes away. */
        function stopAudio(): Promise<true>;
    }

    namespace browserSheet {
        type Event = 'opened' | 'loaded' | 'closed';
        interface Options {
            hidden?: boolean;
            animated?: boolean;
            transition?: 'fade' | 'curl' | 'flip' | 'slide';
            enterReaderModeIfAvailable?: boolean;
            /** "#rrggbb". */
            tintColor?: string;
            controlTintColor?: string;
            barColor?: string;
        }
        function isAvailable(): Promise<boolean>;
        /** Resolves once the sheet is open. */
        function show(url: string, options?: Options): Promise<void>;
        function hide(): Promise<void>;
        /** Returns a function that stops the listener. */
        function on(name: Event, listener: (name: Event) => void): () => void;
    }

    namespace opener {
        interface Options {
            /** Else the file name's extension decides. */
            mimeType?: string;
            /** true (default): the desktop's preview; false: choose an application. */
            preview?: boolean;
            /** [width, height] of the place the chooser pops up from. */
            anchor?: [number, number];
        }
        /** Resolves when the preview or the chooser goes away. */
        function open(file: string, options?: Options): Promise<void>;
        function openWith(file: string, options?: { mimeType?: string }): Promise<void>;
        function isInstalled(appId: string): Promise<boolean>;
    }
}
