// xterm.js as keyhex's terminal: keyhex on a pty (node-pty), the pty's
// bytes written into an xterm.js Terminal in headless Chromium, and what the
// Terminal sends (its keys and its answers) written back to the pty. Keys
// are typed as the browser's own key events (CDP Input.dispatchKeyEvent),
// each followed by an a, and the next is typed once keyhex has shown that a.
//
//   node drive.js CONFIG < keys.json > result.json
//
// CONFIG: defaults, kitty (vtExtensions.kittyKeyboard) or win32
// (vtExtensions.win32InputMode). keys.json: [{"name": ..., "events": [CDP
// key event params...], "quiet": bool}], quiet for a key whose line must
// show before the a is typed (a lone Esc). The result: the pty's whole
// output, base64, and for each key the output offsets it spans.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const pty = require('node-pty');
const puppeteer = require('puppeteer-core');

const OPTIONS = {
    defaults: {},
    kitty: {vtExtensions: {kittyKeyboard: true}},
    win32: {vtExtensions: {win32InputMode: true}},
};
// What keyhex writes once it has the mode it asks each configuration for.
const MODE_TAKEN = {defaults: '', kitty: '\x1b[>29u', win32: '\x1b[?9001h'};

const A_LINE = '\r\nKey: 0x0061 (a)';
const KEY_TIMEOUT_MS = 10000;

function fail(message) {
    process.stderr.write(`drive.js: ${message}\n`);
    process.exit(1);
}

async function main() {
    const config = process.argv[2];
    if (!(config in OPTIONS))
        fail(`no configuration ${config}`);
    const keys = JSON.parse(fs.readFileSync(0, 'utf8'));
    const xterm = path.dirname(require.resolve('@xterm/xterm/package.json'));
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'keyhex-chromium-'));
    // No network here: Chromium's background fetches are turned off. As
    // root it starts only without its sandbox.
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0)
        args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: process.env.CHROMIUM || 'chromium', headless: true, args, userDataDir: profile,
    });
    let out = '';
    let keyhex = null; // keyhex on its pty
    try {
        const page = await browser.newPage();
        await page.setContent('<!doctype html><html><body><div id="t"></div></body></html>');
        await page.addStyleTag({path: path.join(xterm, 'css', 'xterm.css')});
        await page.addScriptTag({path: path.join(xterm, 'lib', 'xterm.js')});
        await page.exposeFunction('toPty', (data) => keyhex.write(data));
        await page.evaluate((options) => {
            window.term = new Terminal({cols: 160, rows: 50, ...options});
            window.term.open(document.getElementById('t'));
            window.term.onData((data) => window.toPty(data));
            window.term.focus();
        }, OPTIONS[config]);
        // Each chunk keyhex writes goes into the Terminal in order; written
        // resolves once the Terminal has parsed all of them.
        let written = Promise.resolve();
        keyhex = pty.spawn(process.env.KEYHEX, [], {
            name: 'xterm-256color', cols: 160, rows: 50,
            env: {...process.env, TERM: 'xterm-256color', LC_ALL: 'C.UTF-8'},
        });
        let ended = null;
        keyhex.onExit(({exitCode, signal}) => { ended = {exitCode, signal}; });
        keyhex.onData((data) => {
            out += data;
            written = written.then(() => page.evaluate((d) => new Promise((r) => window.term.write(d, r)), data));
        });
        const cdp = await page.createCDPSession();

        const until = async (test, what) => {
            const deadline = Date.now() + KEY_TIMEOUT_MS;
            while (!test()) {
                if (ended !== null || Date.now() > deadline)
                    fail(`${what}: not shown; the output ends ${JSON.stringify(out.slice(-300))}`);
                await new Promise((r) => setTimeout(r, 5));
            }
            await written;
        };
        const type = async (events) => {
            for (const e of events)
                await cdp.send('Input.dispatchKeyEvent', e);
        };
        const typeA = () => type([
            {type: 'keyDown', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, text: 'a', unmodifiedText: 'a'},
            {type: 'keyUp', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65},
        ]);
        const shownAfter = (from, text) => out.indexOf(text, from) >= 0;

        await until(() => out.includes("'q' to exit."), 'the banner');
        // The first a, as a terminal user's first key: after it the
        // negotiation is over and the mode is in force in the Terminal.
        let mark = out.length;
        await typeA();
        await until(() => shownAfter(mark, A_LINE), 'the first a');
        if (!out.includes(MODE_TAKEN[config]))
            fail(`keyhex did not take the ${config} mode; it wrote ${JSON.stringify(out)}`);
        const spans = [];
        for (const key of keys) {
            mark = out.length;
            await type(key.events);
            if (key.quiet)
                await until(() => out.indexOf('\r\nKey: ', mark) >= 0, `${key.name} on its own`);
            await typeA();
            await until(() => shownAfter(mark, A_LINE), `the a after ${key.name}`);
            spans.push([Buffer.byteLength(out.slice(0, mark)), Buffer.byteLength(out.slice(0, out.indexOf(A_LINE, mark)))]);
        }
        await type([
            {type: 'keyDown', key: 'q', code: 'KeyQ', windowsVirtualKeyCode: 81, text: 'q', unmodifiedText: 'q'},
            {type: 'keyUp', key: 'q', code: 'KeyQ', windowsVirtualKeyCode: 81},
        ]);
        const deadline = Date.now() + KEY_TIMEOUT_MS;
        while (ended === null && Date.now() < deadline)
            await new Promise((r) => setTimeout(r, 5));
        await written;
        const modes = await page.evaluate(() => ({...window.term.modes}));
        process.stdout.write(JSON.stringify({
            output: Buffer.from(out, 'utf8').toString('base64'), spans, ended, modes,
        }));
    } finally {
        await browser.close();
        fs.rmSync(profile, {recursive: true, force: true});
    }
}

main().catch((e) => fail(e.stack || String(e)));
