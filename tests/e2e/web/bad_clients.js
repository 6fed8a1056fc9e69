#!/usr/bin/env node
// WebSocket clients that break the rules, one after another, against the
// board's web address; each must be refused or closed.
//
//   node bad_clients.js HOST:PORT
//
// Prints one line per client with what became of it; exit code 1 when a
// client was let through.
"use strict";
const net = require("net");
const WebSocket = require("ws");

const target = process.argv[2];
const [host, port] = [target.slice(0, target.lastIndexOf(":")), Number(target.slice(target.lastIndexOf(":") + 1))];
const url = `ws://${target}/line`;
const ownOrigin = `http://${target}`;

// The first line of what the board answers to raw bytes, once it closes.
function raw(request) {
    return new Promise((resolve) => {
        const s = net.connect({ host, port }, () => s.write(request));
        let got = "";
        s.on("data", (d) => { got += d.toString("latin1"); });
        s.on("close", () => resolve(got.split("\r\n")[0]));
        s.on("error", () => {});
    });
}

// How a WebSocket from a page of `origin` ends after `act` ran on it once
// open: its close code, the HTTP status that refused it, or "reset".
function call(origin, act) {
    return new Promise((resolve) => {
        const ws = new WebSocket(url, { origin });
        ws.on("unexpected-response", (_, res) => { resolve(`refused ${res.statusCode}`); ws.terminate(); });
        ws.on("open", () => act(ws));
        ws.on("close", (code) => resolve(`closed ${code}`));
        ws.on("error", () => resolve("reset"));
    });
}

const cases = [
    ["wrong origin", () => call("http://evil.example", () => {}), ["refused 403"]],
    ["bad handshake", () => raw(`GET /line HTTP/1.1\r\nHost: ${target}\r\nOrigin: ${ownOrigin}\r\n` +
                                "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n"), ["HTTP/1.1 400 Bad Request"]],
    ["text message", () => call(ownOrigin, (ws) => ws.send("hello")), ["closed 1008"]],
    // An oversized message's rest is dropped unread, so its close may be lost.
    ["oversized message", () => call(ownOrigin, (ws) => ws.send(Buffer.alloc(65537))), ["closed 1009", "closed 1006", "reset"]],
];

(async () => {
    let code = 0;
    for (const [name, run, expected] of cases) {
        const got = await run();
        const ok = expected.includes(got);
        console.log(`${name}: ${got}${ok ? "" : " (expected " + expected.join(" or ") + ")"}`);
        if (!ok) code = 1;
    }
    process.exit(code);
})();
