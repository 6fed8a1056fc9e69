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
// It takes from either side only what the other side can take: while a
// paced direction has bytes waiting, or the receiver's pipe is full, the
// relay reads no more, so what the receiver has not taken waits with the
// sender, as on a real link. --fd N uses a connected socket on descriptor
// N (the harness makes it with a small receive buffer: a slow serial
// link's far end holds next to nothing) instead of --connect, and
// --receiver-input R,W gives the receiver its standard input from a pipe
// the harness made small, read end R, which the relay writes at W.
// --count FILE keeps in FILE the number of bytes handed to the receiver.
// Usage: node relay.js (--connect HOST:PORT | --fd N | --sender "CMD") [options] -- RECEIVER ARGS...
// Exits with the receiver's exit code.
"use strict";
const net = require("net");
const { spawn } = require("child_process");

const args = process.argv.slice(2);
const dash = args.indexOf("--");
const opts = args.slice(0, dash);
const receiverArgv = args.slice(dash + 1);
let connectTo = null, connectedFd = -1, senderCmd = null, telnet = false, corruptEvery = 0, pace = 0;
let receiverInput = null, countFile = null, handed = 0;
for (let i = 0; i < opts.length; ++i) {
    if (opts[i] === "--connect") connectTo = opts[++i];
    else if (opts[i] === "--fd") connectedFd = Number(opts[++i]);
    else if (opts[i] === "--receiver-input") receiverInput = opts[++i].split(",").map(Number);
    else if (opts[i] === "--count") countFile = opts[++i];
    else if (opts[i] === "--sender") senderCmd = opts[++i];
    else if (opts[i] === "--telnet") telnet = true;
    else if (opts[i] === "--corrupt") corruptEvery = Number(opts[++i]);
    else if (opts[i] === "--pace") pace = Number(opts[++i]);
}

const IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

// One direction's pacing: bytes leave when their time has come. The source
// is paused while bytes wait here or the destination is full.
class Pacer {
    constructor(write) {
        this.write = write; this.queue = []; this.nextNs = 0n; this.timer = null; this.source = null; this.writing = 0;
    }
    hold(on) { if (this.source) { if (on) this.source.pause(); else this.source.resume(); } }
    // Writes one piece and reads no more until it has left for the kernel.
    send(buf) {
        ++this.writing;
        this.write(buf, () => { if (--this.writing === 0) this.hold(this.queue.length > 0); });
        this.hold(true);
    }
    push(buf) {
        if (!pace) return this.send(buf);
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
            this.send(head.subarray(0, take));
            this.nextNs += charNs * BigInt(take);
            if (take === head.length) this.queue.shift(); else this.queue[0] = head.subarray(take);
        }
        if (this.queue.length && !this.timer) {
            const waitMs = Math.max(0, Number(this.nextNs - now) / 1e6);
            this.timer = setTimeout(() => { this.timer = null; this.pump(); }, Math.min(waitMs, 1));
        }
        this.hold(this.queue.length > 0 || this.writing > 0);
    }
}

const receiver = spawn(receiverArgv[0], receiverArgv.slice(1),
                       { stdio: [receiverInput ? receiverInput[0] : "pipe", "pipe", "inherit"] });
receiver.on("exit", (code) => setTimeout(() => process.exit(code === null ? 1 : code), 50));
let receiverStdin = receiver.stdin;
if (receiverInput) {
    require("fs").closeSync(receiverInput[0]);
    receiverStdin = new net.Socket({ fd: receiverInput[1], readable: false, writable: true });
}
receiverStdin.on("error", () => {});

function attach(doorIn, doorOut, onDoorData) {
    const doorWrite = (b) => doorOut.write(b);
    let corruptCount = 0;
    let state = 0, verb = 0;  // telnet decoding
    const toReceiver = new Pacer((b, done) => {
        handed += b.length;
        if (countFile) require("fs").writeFileSync(countFile, String(handed));
        receiverStdin.write(b, done);
    });
    const toDoor = new Pacer((b, done) => doorOut.write(b, done));
    toReceiver.source = doorIn;
    toDoor.source = receiver.stdout;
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

if (connectTo || connectedFd >= 0) {
    let socket;
    if (connectedFd >= 0) {
        // A small high-water mark: a paused socket reads no further ahead.
        socket = new net.Socket({ fd: connectedFd, readable: true, writable: true, readableHighWaterMark: 1 });
    } else {
        const at = connectTo.lastIndexOf(":");
        socket = net.connect({ host: connectTo.slice(0, at), port: Number(connectTo.slice(at + 1)) });
    }
    socket.setNoDelay(true);
    socket.on("error", (e) => { console.error("relay.js: " + e.message); });
    socket.on("close", () => receiverStdin.end());
    const start = () => {
        if (telnet) socket.write(Buffer.from([IAC, WILL, 0, IAC, DO, 0]));
        attach(socket, socket, (f) => socket.on("data", f));
    };
    if (connectedFd >= 0) start(); else socket.on("connect", start);
} else {
    const sender = spawn("/bin/sh", ["-c", senderCmd], { stdio: ["pipe", "pipe", "inherit"] });
    sender.stdin.on("error", () => {});
    sender.stdout.on("end", () => setTimeout(() => receiverStdin.end(), 2000));
    receiver.stdout.on("end", () => sender.stdin.end());
    attach(sender.stdout, sender.stdin, (f) => sender.stdout.on("data", f));
}
