// Stands between the door's line and a receiver program, for the tests and
// the benchmark: connects to the door (or runs a sender program), runs the
// receiver with its standard input and output on the relay, and passes
// bytes both ways, optionally
//   --telnet        speaking telnet to the door (binary both ways, FFh
//                   doubled, negotiation answered),
//   --corrupt N     flipping a bit of every Nth byte on the way to the
//                   receiver (a noisy line),
//   --pace BPS      no faster than BPS bit/s of 8N1 each way; a direction
//                   that ran dry keeps no more than a ms of credit, as the
//                   door's paced line (so a paced sender feeding it just in
//                   time loses nothing at each refill).
// Usage: node relay.js (--connect HOST:PORT | --sender "CMD") [options] -- RECEIVER ARGS...
// Exits with the receiver's exit code.
"use strict";
const net = require("net");
const { spawn } = require("child_process");

const args = process.argv.slice(2);
const dash = args.indexOf("--");
const opts = args.slice(0, dash);
const receiverArgv = args.slice(dash + 1);
let connectTo = null, senderCmd = null, telnet = false, corruptEvery = 0, pace = 0;
for (let i = 0; i < opts.length; ++i) {
    if (opts[i] === "--connect") connectTo = opts[++i];
    else if (opts[i] === "--sender") senderCmd = opts[++i];
    else if (opts[i] === "--telnet") telnet = true;
    else if (opts[i] === "--corrupt") corruptEvery = Number(opts[++i]);
    else if (opts[i] === "--pace") pace = Number(opts[++i]);
}

const IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

// One direction's pacing: bytes leave when their time has come.
class Pacer {
    constructor(write) { this.write = write; this.queue = []; this.nextNs = 0n; this.timer = null; }
    push(buf) {
        if (!pace) return this.write(buf);
        // A direction left idle keeps no credit beyond the last ms.
        if (!this.queue.length) {
            const since = process.hrtime.bigint() - 1000000n;
            if (this.nextNs < since) this.nextNs = since;
        }
        this.queue.push(buf);
        this.pump();
    }
    pump() {
        const charNs = BigInt(Math.round(10e9 / pace));
        const now = process.hrtime.bigint();
        while (this.queue.length) {
            const due = this.nextNs;
            if (due > now) break;
            const head = this.queue[0];
            const n = Math.max(1, Number((now - due) / charNs) + 1);
            const take = Math.min(n, head.length);
            this.write(head.subarray(0, take));
            this.nextNs += charNs * BigInt(take);
            if (take === head.length) this.queue.shift(); else this.queue[0] = head.subarray(take);
        }
        if (this.queue.length && !this.timer) {
            const waitMs = Math.max(0, Number(this.nextNs - now) / 1e6);
            this.timer = setTimeout(() => { this.timer = null; this.pump(); }, Math.min(waitMs, 1));
        }
    }
}

const receiver = spawn(receiverArgv[0], receiverArgv.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
receiver.on("exit", (code) => setTimeout(() => process.exit(code === null ? 1 : code), 50));
receiver.stdin.on("error", () => {});

function attach(doorWrite, onDoorData) {
    let corruptCount = 0;
    let state = 0, verb = 0;  // telnet decoding
    const toReceiver = new Pacer((b) => receiver.stdin.write(b));
    const toDoor = new Pacer(doorWrite);
    onDoorData((data) => {
        let out = data;
        if (telnet) {
            const bytes = [];
            for (const c of data) {
                if (state === 0) { if (c === IAC) state = 1; else bytes.push(c); }
                else if (state === 1) {
                    if (c === IAC) { bytes.push(IAC); state = 0; }
                    else if (c >= WILL && c <= DONT) { verb = c; state = 2; }
                    else if (c === SB) state = 3;
                    else state = 0;
                } else if (state === 2) {
                    // Agree to binary both ways, refuse anything else asked of us.
                    if (verb === WILL) doorWrite(Buffer.from([IAC, c === 0 || c === 3 || c === 1 ? DO : DONT, c]));
                    else if (verb === DO) doorWrite(Buffer.from([IAC, c === 0 || c === 3 ? WILL : WONT, c]));
                    state = 0;
                } else if (state === 3) { if (c === IAC) state = 4; }
                else if (state === 4) state = c === SE ? 0 : 3;
            }
            out = Buffer.from(bytes);
        }
        if (corruptEvery > 0) {
            out = Buffer.from(out);
            for (let i = 0; i < out.length; ++i) if (++corruptCount % corruptEvery === 0) out[i] ^= 0x01;
        }
        if (out.length) toReceiver.push(out);
    });
    receiver.stdout.on("data", (data) => {
        if (!telnet) return toDoor.push(data);
        const bytes = [];
        for (const c of data) { bytes.push(c); if (c === IAC) bytes.push(IAC); }
        toDoor.push(Buffer.from(bytes));
    });
}

if (connectTo) {
    const at = connectTo.lastIndexOf(":");
    const socket = net.connect({ host: connectTo.slice(0, at), port: Number(connectTo.slice(at + 1)) });
    socket.setNoDelay(true);
    socket.on("error", (e) => { console.error("relay.js: " + e.message); });
    socket.on("close", () => receiver.stdin.end());
    socket.on("connect", () => {
        if (telnet) socket.write(Buffer.from([IAC, WILL, 0, IAC, DO, 0]));
        attach((b) => socket.write(b), (f) => socket.on("data", f));
    });
} else {
    const sender = spawn("/bin/sh", ["-c", senderCmd], { stdio: ["pipe", "pipe", "inherit"] });
    sender.stdin.on("error", () => {});
    sender.stdout.on("end", () => setTimeout(() => receiver.stdin.end(), 2000));
    receiver.stdout.on("end", () => sender.stdin.end());
    attach((b) => sender.stdin.write(b), (f) => sender.stdout.on("data", f));
}
