// Receives every file a ZMODEM sender offers over a TCP connection, with
// zmodem.js, into a directory, keeping the sent modification time.
//   node receive.js HOST:PORT DIR [--skip NAME] [--abort-after BYTES]
// Prints one line per file ("got NAME SIZE MTIME" or "skipped NAME") and
// exits 0 when the session ends, 1 on an error, 2 when it aborted.
"use strict";
const fs = require("fs");
const net = require("net");
const path = require("path");
const Zmodem = require("zmodem.js");

const [target, dir, ...rest] = process.argv.slice(2);
const skip = new Set();
let abortAfter = -1;
for (let i = 0; i < rest.length; i += 2) {
    if (rest[i] === "--skip") skip.add(rest[i + 1]);
    else if (rest[i] === "--abort-after") abortAfter = Number(rest[i + 1]);
}
const [host, port] = [target.slice(0, target.lastIndexOf(":")), Number(target.slice(target.lastIndexOf(":") + 1))];

function connect(triesLeft) {
    const socket = net.connect({ host, port });
    socket.setNoDelay(true);
    socket.on("error", (e) => {
        if (triesLeft > 0 && e.code === "ECONNREFUSED") setTimeout(() => connect(triesLeft - 1), 100);
        else { console.error("receive.js: " + e.message); process.exit(1); }
    });
    socket.on("connect", () => run(socket));
}

function run(socket) {
    let session = null;
    let ended = false;
    let aborted = false;
    const sentry = new Zmodem.Sentry({
        to_terminal() {},
        sender(octets) { socket.write(Buffer.from(octets)); },
        on_retract() {},
        on_detect(detection) {
            session = detection.confirm();
            session.on("offer", (xfer) => {
                const d = xfer.get_details();
                if (skip.has(d.name)) {
                    console.log("skipped " + d.name);
                    xfer.skip();
                    return;
                }
                let received = 0;
                const chunks = [];
                const onInput = (payload) => {
                    chunks.push(Buffer.from(payload));
                    received += payload.length;
                    if (abortAfter >= 0 && received >= abortAfter && !ended) {
                        ended = true;
                        aborted = true;
                        session.abort();
                        console.log("aborted " + d.name);
                        setTimeout(() => process.exit(2), 200);
                    }
                };
                xfer.accept({ on_input: onInput }).then(() => {
                    const file = path.join(dir, d.name);
                    fs.writeFileSync(file, Buffer.concat(chunks));
                    const mtime = d.mtime instanceof Date ? d.mtime.getTime() / 1000 : Number(d.mtime || 0);
                    if (mtime) fs.utimesSync(file, mtime, mtime);
                    console.log("got " + d.name + " " + d.size + " " + Math.round(mtime));
                });
            });
            session.on("session_end", () => {
                ended = true;
                setTimeout(() => { socket.end(); process.exit(aborted ? 2 : 0); }, 100);
            });
            session.start();
        },
    });
    socket.on("data", (data) => {
        try {
            sentry.consume(Array.from(data));
        } catch (e) {
            console.error("receive.js: " + e.message);
            process.exit(1);
        }
    });
    socket.on("close", () => { if (!ended) { console.error("receive.js: connection closed"); process.exit(1); } });
}

connect(50);
