#!/usr/bin/env node
// A scripted caller over TCP, for the host and fault tests.
//
//   node caller.js [--host H] --port P [--out FILE] [--timeout S] STEP...
//
// Steps, run in order:
//   expect:TEXT   wait until TEXT shows in what arrived since the last match
//                 (telnet commands and ANSI sequences taken out)
//   settle        wait until nothing has arrived for a short while
//   send:TEXT     send TEXT; \r \n \e \xNN and \\ are escapes
//   wait:MS       pause
//   file:PATH     wait until the file exists (the test's cue)
//   eof           wait until the far side closes the connection
//   cut           drop the connection at once (a reset: the line is gone)
//   hangup        close our side in order
// The caller answers no telnet negotiation, as a plain socket would not.
// Everything received goes to --out (the plain text, with the telnet and
// ANSI codes taken out). Exit code 0 when every step passed, 1 with a
// message when one did not.
'use strict';
const net = require('net');
const fs = require('fs');

const args = process.argv.slice(2);
let host = '127.0.0.1', port = 0, out = null, timeoutMs = 30000;
const steps = [];
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  if (a === '--host') host = args[++i];
  else if (a === '--port') port = Number(args[++i]);
  else if (a === '--out') out = args[++i];
  else if (a === '--timeout') timeoutMs = Number(args[++i]) * 1000;
  else steps.push(a);
}

function unescape(s) {
  return s.replace(/\\(x[0-9a-fA-F]{2}|.)/g, (_, e) => {
    if (e[0] === 'x') return String.fromCharCode(parseInt(e.slice(1), 16));
    return { r: '\r', n: '\n', e: '\x1b', '\\': '\\' }[e] ?? '\\' + e;
  });
}

// Telnet commands and ANSI sequences out, so a prompt reads as the caller
// sees it. The filter keeps its state across chunks.
let tstate = 0, esc = 0;
function plain(buf) {
  let s = '';
  for (const b of buf) {
    if (tstate === 1) { tstate = b >= 251 && b <= 254 ? 2 : b === 250 ? 3 : b === 255 ? (s += '\xff', 0) : 0; continue; }
    if (tstate === 2) { tstate = 0; continue; }
    if (tstate === 3) { if (b === 255) tstate = 4; continue; }
    if (tstate === 4) { tstate = b === 240 ? 0 : 3; continue; }
    if (b === 255) { tstate = 1; continue; }
    if (esc === 1) { esc = b === 0x5b ? 2 : 0; continue; }
    if (esc === 2) { if (b >= 0x40 && b <= 0x7e) esc = 0; continue; }
    if (b === 0x1b) { esc = 1; continue; }
    s += String.fromCharCode(b);
  }
  return s;
}

let text = '', seen = 0, closed = false, lastData = Date.now();
let wake = null;
const sock = net.connect({ host, port });
sock.setNoDelay(true);
sock.on('data', (d) => {
  text += plain(d);
  lastData = Date.now();
  if (wake) wake();
});
sock.on('close', () => { closed = true; if (wake) wake(); });
sock.on('error', () => { closed = true; if (wake) wake(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function changed(ms) {
  return new Promise((r) => {
    const t = setTimeout(() => { wake = null; r(); }, ms);
    wake = () => { clearTimeout(t); wake = null; r(); };
  });
}

function finish(code, message) {
  if (out) fs.writeFileSync(out, text, 'latin1');
  if (message) process.stderr.write(`caller: ${message}\n--- last received ---\n${text.slice(-600)}\n`);
  process.exit(code);
}

async function run() {
  await new Promise((r, j) => { sock.once('connect', r); sock.once('error', j); });
  for (const step of steps) {
    const colon = step.indexOf(':');
    const verb = colon < 0 ? step : step.slice(0, colon);
    const arg = colon < 0 ? '' : step.slice(colon + 1);
    const deadline = Date.now() + timeoutMs;
    if (verb === 'expect') {
      const want = unescape(arg);
      for (;;) {
        const at = text.indexOf(want, seen);
        if (at >= 0) { seen = at + want.length; break; }
        if (closed) return finish(1, `closed while waiting for "${arg}"`);
        if (Date.now() > deadline) return finish(1, `timed out waiting for "${arg}"`);
        await changed(deadline - Date.now());
      }
    } else if (verb === 'settle') {
      while (Date.now() - lastData < 250 && !closed) {
        if (Date.now() > deadline) return finish(1, 'the line never went quiet');
        await sleep(50);
      }
    } else if (verb === 'send') {
      if (closed) return finish(1, `closed before sending "${arg}"`);
      sock.write(Buffer.from(unescape(arg), 'latin1'));
    } else if (verb === 'wait') {
      await sleep(Number(arg));
    } else if (verb === 'file') {
      while (!fs.existsSync(arg)) {
        if (Date.now() > deadline) return finish(1, `no file ${arg}`);
        await sleep(50);
      }
    } else if (verb === 'eof') {
      while (!closed) {
        if (Date.now() > deadline) return finish(1, 'the far side never closed');
        await changed(deadline - Date.now());
      }
    } else if (verb === 'cut') {
      sock.resetAndDestroy();
      closed = true;
    } else if (verb === 'hangup') {
      sock.end();
      sock.destroySoon();
    } else {
      return finish(1, `unknown step "${step}"`);
    }
  }
  finish(0);
}

run().catch((e) => finish(1, String(e)));
