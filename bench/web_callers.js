#!/usr/bin/env node
// Web callers against telnet callers on one running board, measured as a
// caller sees them: the key-to-echo latency in the door's line editor, a
// ZMODEM download the sysop starts with Alt-Z (zmodem.js receives it in
// both cases: in Debian's chromium through the page, in Node.js through
// telnet), and what an idle web caller costs the board and its gateway.
// bench/web_callers.sh starts the board and runs this.
//
//   node web_callers.js --telnet-port P --web-port Q --tmux SOCKET --board-pid PID
//                       --log BOARD_LOG --file 'F:\NAME' --size BYTES [--rounds N] [--idle S]
"use strict";
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { createRequire } = require("module");

const src = path.resolve(__dirname, "..");
const { launch, screenText } = require(path.join(src, "tests/e2e/web/chromium.js"));
const Zmodem = createRequire(path.join(src, "minihost/web/package.json"))("zmodem.js");

const opt = { rounds: 3, idle: 35 };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) opt[argv[i].replace(/^--/, "").replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
const rounds = Number(opt.rounds), size = Number(opt.size);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);

// The node the board gave a caller, from its log.
async function nodeOf(name) {
    for (let i = 0; i < 400; ++i) {
        const m = fs.readFileSync(opt.log, "utf8").match(new RegExp(`node (\\d+): ${name} is in the door`));
        if (m) return Number(m[1]);
        await sleep(25);
    }
    throw new Error("the board's log never had " + name + " in the door");
}

// Rejects when a promise takes longer than `ms`.
function within(ms, what, promise) {
    let timer;
    const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what + " took over " + ms / 1000 + " s")), ms); });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The sysop at node N's console: Alt-Z, the file's name, Enter.
function tmux(...args) { return execFileSync("tmux", ["-L", opt.tmux, ...args], { encoding: "utf8" }); }
async function sysopSends(node) {
    const console_ = `${opt.tmux}-node${node}`;
    tmux("send-keys", "-t", console_, "M-z");
    for (let i = 0; i < 200 && !tmux("capture-pane", "-p", "-t", console_).includes("Enter path & filename"); ++i)
        await sleep(25);
    tmux("send-keys", "-t", console_, opt.file, "Enter");
}

// A telnet caller: the door's options agreed to (binary both ways), FFh
// undoubled; the rest is the line's bytes, in order.
class TelnetCaller {
    constructor(port) {
        this.socket = net.connect({ host: "127.0.0.1", port });
        this.socket.setNoDelay(true);
        this.text = "";
        this.onBytes = null;
        this.state = 0;
        this.answered = new Set();
        this.socket.on("data", (d) => this.receive(d));
    }
    receive(data) {
        const out = [];
        for (const b of data) {
            if (this.state === 1) {
                if (b === 255) { out.push(255); this.state = 0; }
                else if (b >= 251 && b <= 254) { this.verb = b; this.state = 2; }
                else this.state = b === 250 ? 3 : 0;
            } else if (this.state === 2) {
                this.answer(this.verb, b);
                this.state = 0;
            } else if (this.state === 3) {
                if (b === 255) this.state = 4;
            } else if (this.state === 4) {
                this.state = b === 240 ? 0 : 3;
            } else if (b === 255) {
                this.state = 1;
            } else {
                out.push(b);
            }
        }
        if (this.onBytes) this.onBytes(out);
        this.text = (this.text + Buffer.from(out).toString("latin1")).slice(-4096);
    }
    answer(verb, option) {
        const key = verb * 256 + option;
        if (this.answered.has(key)) return;
        this.answered.add(key);
        const ok = [0, 1, 3].includes(option);  // binary, echo, go-ahead suppressed
        const reply = verb === 253 ? (ok && option !== 1 ? 251 : 252) : verb === 251 ? (ok ? 253 : 254) : null;
        if (reply) this.socket.write(Buffer.from([255, reply, option]));
    }
    send(bytes) {
        const out = [];
        for (const b of bytes) { out.push(b); if (b === 255) out.push(255); }
        this.socket.write(Buffer.from(out));
    }
    async expect(text, ms = 10000) {
        const end = Date.now() + ms;
        while (!this.text.includes(text)) {
            if (Date.now() > end) throw new Error("telnet caller: never saw " + JSON.stringify(text));
            await sleep(5);
        }
        this.text = "";
    }
}

// The door's line editor: its prompts, then each key timed to its echo.
async function telnetEcho(caller, keys) {
    const times = [];
    for (const k of keys) {
        const echoed = new Promise((resolve) => { caller.onBytes = () => resolve(); });
        const t0 = process.hrtime.bigint();
        caller.send(Buffer.from(k));
        await echoed;
        times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        caller.onBytes = null;
        await sleep(20);
    }
    return times;
}

function telnetDownload(caller, node) {
    return new Promise((resolve, reject) => {
        let offeredAt = 0, session = null;
        const sentry = new Zmodem.Sentry({
            to_terminal() {},
            sender(octets) { caller.send(octets); },
            on_retract() {},
            on_detect(d) {
                session = d.confirm();
                let took = 0, got = 0;
                session.on("offer", (xfer) => {
                    offeredAt = performance.now();
                    xfer.accept({ on_input: (p) => { got += p.length; } }).then(() => { took = performance.now() - offeredAt; });
                });
                // Done once the session is over: the sender waits for our
                // answer to its ZFIN.
                session.on("session_end", () => {
                    if (got !== size) reject(new Error(`telnet download: ${got} of ${size} bytes`));
                    else resolve(took);
                });
                session.start();
            },
        });
        caller.onBytes = (bytes) => sentry.consume(bytes);
        sysopSends(node).catch(reject);
    });
}

async function pageExpect(page, text) {
    for (let i = 0; i < 400; ++i) {
        if ((await screenText(page)).includes(text)) return;
        await sleep(25);
    }
    throw new Error("web caller: never saw " + JSON.stringify(text));
}

// In the page: from the key's keydown to its echo in the terminal's
// buffer, and to the frame that shows it.
async function webEcho(page, keys) {
    await page.evaluate(() => {
        window.bench = { down: 0, parsed: [], shown: [] };
        window.addEventListener("keydown", () => { window.bench.down = performance.now(); window.bench.waiting = 2; }, true);
        window.terminal.onWriteParsed(() => {
            if (window.bench.waiting === 2) { window.bench.parsed.push(performance.now() - window.bench.down); window.bench.waiting = 1; }
        });
        window.terminal.onRender(() => {
            if (window.bench.waiting === 1) { window.bench.shown.push(performance.now() - window.bench.down); window.bench.waiting = 0; }
        });
    });
    for (const k of keys) {
        await page.keyboard.type(k);
        for (let i = 0; i < 200 && (await page.evaluate(() => window.bench.waiting)) !== 0; ++i) await sleep(5);
        await sleep(20);
    }
    return page.evaluate(() => window.bench);
}

async function webDownload(page, node, downloads) {
    const name = path.basename(opt.file.replace(/\\/g, "/")).toLowerCase();
    await page.evaluate(() => {
        window.transfer = { offered: 0, done: 0 };
        const status = document.getElementById("status"), list = document.getElementById("downloads");
        new MutationObserver(() => {
            if (!window.transfer.offered && status.textContent.startsWith("Receiving")) window.transfer.offered = performance.now();
        }).observe(status, { childList: true, characterData: true, subtree: true });
        new MutationObserver(() => { if (!window.transfer.done) window.transfer.done = performance.now(); })
            .observe(list, { childList: true });
    });
    await sysopSends(node);
    for (let i = 0; i < 6000 && !(await page.evaluate(() => window.transfer.done)); ++i) await sleep(10);
    const t = await page.evaluate(() => window.transfer);
    if (!t.done) throw new Error("web download: never finished");
    // Saved under its own name; taken away for the next round's.
    const file = path.join(downloads, name);
    for (let i = 0; i < 500 && !(fs.existsSync(file) && fs.statSync(file).size === size); ++i) await sleep(10);
    if (!fs.existsSync(file) || fs.statSync(file).size !== size) throw new Error("web download: " + file + " incomplete");
    fs.rmSync(file);
    return t.done - t.offered;
}

// CPU time so far of the board and of each of its children (the
// gateways), in ns by process id.
function boardCpu() {
    const pids = [String(opt.boardPid)];
    try {
        pids.push(...fs.readFileSync(`/proc/${opt.boardPid}/task/${opt.boardPid}/children`, "utf8").trim().split(/\s+/).filter(Boolean));
    } catch (_) { /* no children */ }
    const ns = new Map();
    for (const p of pids) {
        try { ns.set(p, Number(fs.readFileSync(`/proc/${p}/schedstat`, "utf8").split(" ")[0])); } catch (_) { /* ended */ }
    }
    return ns;
}

const fmt = (xs) => `median ${median(xs).toFixed(2)} ms, worst ${worst(xs).toFixed(2)} ms`;

(async () => {
    const keys = Array.from({ length: 20 }, (_, i) => String.fromCharCode(97 + i));
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "krv-downloads-"));
    // Node 0: the telnet caller, in the line editor.
    const tel = new TelnetCaller(Number(opt.telnetPort));
    await tel.expect("What is your name?");
    tel.send(Buffer.from("Bench Telnet\r"));
    await tel.expect("Your choice");
    const telNode = await nodeOf("Bench Telnet");
    tel.send(Buffer.from("1"));
    await tel.expect("max. 5)? ");
    tel.send(Buffer.from("1\r"));
    await tel.expect("Enter your string: ");
    await sleep(300);
    const telnetTimes = await telnetEcho(tel, keys);
    tel.send(Buffer.from("\r"));
    await tel.expect("NOT ENOUGH SPACE");
    tel.send(Buffer.from("x"));
    await tel.expect("Your choice");

    // Node 1: the web caller, likewise.
    const chromium = await launch(downloads);
    const page = await chromium.browser.newPage();
    await page.goto(`http://127.0.0.1:${opt.webPort}/`, { waitUntil: "load" });
    await pageExpect(page, "What is your name?");
    await page.keyboard.type("Bench Web\r");
    await pageExpect(page, "Your choice");
    const webNode = await nodeOf("Bench Web");
    await page.keyboard.type("1");
    await pageExpect(page, "max. 5)?");
    await page.keyboard.type("1\r");
    await pageExpect(page, "Enter your string:");
    await sleep(300);
    const web = await webEcho(page, keys);
    await page.keyboard.type("\r");
    await pageExpect(page, "NOT ENOUGH SPACE");
    await page.keyboard.type("x");
    await pageExpect(page, "Your choice");

    console.log(`key echo, telnet: ${fmt(telnetTimes)} (key sent to its echo received)`);
    console.log(`key echo, web:    ${fmt(web.parsed)} (keydown to the echo in the terminal), ` +
                `${fmt(web.shown)} to the frame that shows it`);

    // The idle web caller at the door's menu.
    await sleep(1000);
    const before = boardCpu(), t0 = process.hrtime.bigint();
    await sleep(Number(opt.idle) * 1000);
    const after = boardCpu();
    let used = 0;
    for (const [pid, ns] of after) used += ns - (before.get(pid) ?? ns);
    const share = used / Number(process.hrtime.bigint() - t0);
    console.log(`idle web caller: the board and its gateway use ${(share * 100).toFixed(3)}% of a core ` +
                `(target: under 0.2%)`);

    // Downloads, the two callers taking turns.
    const viaTelnet = [], viaWeb = [];
    for (let r = 0; r < rounds; ++r) {
        viaTelnet.push(await within(120000, "the telnet download", telnetDownload(tel, telNode)));
        tel.onBytes = null;
        await sleep(500);
        viaWeb.push(await within(120000, "the web download", webDownload(page, webNode, downloads)));
        await sleep(500);
    }
    const rate = (ms) => (size / 1e6 / (ms / 1000)).toFixed(2) + " MB/s";
    const t = median(viaTelnet), w = median(viaWeb);
    console.log(`ZMODEM download of ${size} bytes, zmodem.js receiving (median of ${rounds}): telnet ${rate(t)}, ` +
                `web ${rate(w)}: the web at ${((t / w) * 100).toFixed(1)}% of telnet's speed (target: at least 90%)`);

    await chromium.close();
    tel.socket.destroy();
    fs.rmSync(downloads, { recursive: true, force: true });
    process.exit(0);
})().catch((e) => {
    console.error("web_callers: " + e.message);
    for (const node of [0, 1]) {
        try { console.error(`--- node ${node}'s console ---\n` + tmux("capture-pane", "-p", "-t", `${opt.tmux}-node${node}`)); } catch (_) { /* none */ }
    }
    process.exit(1);
});
