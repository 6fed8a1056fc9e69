// The web caller's terminal: an 80x25 DOS screen on xterm.js, joined to the
// board by a WebSocket that carries the line's bytes as they are, in binary
// messages both ways. A ZMODEM download the sysop starts is received with
// zmodem.js and offered as a file of its name.
"use strict";

(() => {
    const Columns = 80, Rows = 25;
    // A VGA screen at 70 Hz blinks its cursor every 8 frames and blinking
    // text every 16. The page does both itself: the terminal's own cursor
    // blink is a CSS animation that keeps the browser drawing frames, which
    // holds up the line's messages by several ms.
    const CursorBlinkMs = 114;
    const MaxMessage = 4096;      // a paste goes out in pieces of this
    const ProgressMs = 200;
    // A ZMODEM header's first bytes: held back a moment at a message's end
    // so that a header split between messages reaches zmodem.js whole.
    const HeaderStart = [0x2a, 0x2a, 0x18, 0x42, 0x30];
    const HoldMs = 30;
    const MaxConsume = 65536;     // zmodem.js spreads its input as arguments
    const GatherMs = 5;

    const colours = Dos.Colours;
    const term = new Terminal({
        cols: Columns,
        rows: Rows,
        scrollback: 0,
        cursorBlink: false,
        cursorStyle: "underline",
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, "Courier New", monospace',
        fontSize: 16,
        lineHeight: 1,
        fontWeightBold: "normal",
        drawBoldTextInBrightColors: true,
        theme: {
            foreground: colours[7], background: colours[0], cursor: colours[7],
            black: colours[0], red: colours[1], green: colours[2], yellow: colours[3],
            blue: colours[4], magenta: colours[5], cyan: colours[6], white: colours[7],
            brightBlack: colours[8], brightRed: colours[9], brightGreen: colours[10], brightYellow: colours[11],
            brightBlue: colours[12], brightMagenta: colours[13], brightCyan: colours[14], brightWhite: colours[15],
        },
    });
    const screen = document.getElementById("terminal");
    const status = document.getElementById("status");
    const downloads = document.getElementById("downloads");
    term.open(screen);
    term.write(Dos.Start);
    term.focus();
    window.terminal = term;  // for whoever drives the page: its cells

    let blinkPhase = 0;
    const blinker = setInterval(() => {
        blinkPhase = (blinkPhase + 1) % 4;
        screen.classList.toggle("cursor-off", blinkPhase % 2 === 1);
        screen.classList.toggle("blink-off", blinkPhase >= 2);
    }, CursorBlinkMs);

    const decoder = new Dos.LineDecoder();
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const socket = new WebSocket(scheme + location.host + "/line");
    socket.binaryType = "arraybuffer";

    function send(bytes) {
        if (socket.readyState !== WebSocket.OPEN) return;
        for (let at = 0; at < bytes.length; at += MaxMessage) socket.send(bytes.subarray(at, at + MaxMessage));
    }

    // Keys while a file comes in would break the transfer; Ctrl-X ends it.
    function typed(bytes) {
        const transfer = sentry.get_confirmed_session();
        if (!transfer) return send(bytes);
        if (bytes.includes(0x18)) transfer.abort();
    }

    term.attachCustomKeyEventHandler((event) => {
        if (event.type !== "keydown" || event.altKey || event.metaKey) return true;
        const sequence = Dos.KeySequences[event.key];
        if (sequence === undefined) return true;
        event.preventDefault();
        typed(Uint8Array.from(sequence, (c) => c.charCodeAt(0)));
        return false;
    });
    term.onData((data) => typed(Dos.encodeInput(data)));

    // While a transfer runs, what zmodem.js passes on is the sender's
    // header that began it (shown only up to that header) or line noise.
    let justDetected = false;
    const sentry = new Zmodem.Sentry({
        to_terminal(octets) {
            if (sentry.get_confirmed_session()) {
                if (!justDetected) return;
                justDetected = false;
                octets = octets.slice(0, lastHeaderStart(octets));
            }
            term.write(decoder.decode(octets));
        },
        sender(octets) { send(Uint8Array.from(octets)); },
        on_retract() {},
        on_detect(detection) {
            // The board only ever sends; a request to upload is turned down.
            if (detection.get_session_role() !== "receive") return detection.deny();
            justDetected = true;
            receive(detection.confirm());
        },
    });

    function lastHeaderStart(octets) {
        for (let at = octets.length - HeaderStart.length; at >= 0; --at)
            if (HeaderStart.every((b, i) => octets[at + i] === b)) return at;
        return octets.length;
    }

    function receive(session) {
        session.on("offer", (offer) => {
            const details = offer.get_details();
            const name = String(details.name).replace(/^.*[\\/]/, "") || "download";
            const chunks = [];
            let received = 0, shown = 0;
            status.textContent = "Receiving " + name + "…";
            const onInput = (payload) => {
                chunks.push(Uint8Array.from(payload));
                received += payload.length;
                const now = performance.now();
                if (now - shown >= ProgressMs) {
                    shown = now;
                    status.textContent = "Receiving " + name + ": " + received + " of " + details.size + " bytes";
                }
            };
            offer.accept({ on_input: onInput }).then(() => offerDownload(name, chunks, received));
        });
        session.on("session_end", () => { if (status.textContent.startsWith("Receiving")) status.textContent = ""; });
        session.start();
    }

    // The file is saved at once and stays on the page as a link.
    function offerDownload(name, chunks, size) {
        const url = URL.createObjectURL(new Blob(chunks, { type: "application/octet-stream" }));
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        link.textContent = name;
        const item = document.createElement("li");
        item.append("Received ", link, " (" + size + " bytes)");
        downloads.append(item);
        link.click();
        status.textContent = "";
    }

    // The line's bytes to zmodem.js, which passes on what is not ZMODEM.
    // Outside a transfer each message goes on at once. During one they are
    // gathered for a few ms, or up to a size, and go on together: the cost
    // of zmodem.js is mostly per call, and the board's messages are small
    // (each what the door wrote at once).
    let held = [];
    let holdTimer = null;
    let gathered = [], gatheredBytes = 0, drainTimer = null;

    function fromLine(bytes) {
        if (sentry.get_confirmed_session() || gathered.length) {
            gathered.push(bytes);
            gatheredBytes += bytes.length;
            if (gatheredBytes >= MaxConsume) {
                clearTimeout(drainTimer);
                drain();
            } else if (drainTimer === null) {
                drainTimer = setTimeout(drain, GatherMs);
            }
            return;
        }
        guarded(() => toSentry(bytes, false));
    }

    function drain() {
        drainTimer = null;
        const all = new Uint8Array(gatheredBytes);
        let at = 0;
        for (const b of gathered) {
            all.set(b, at);
            at += b.length;
        }
        gathered = [];
        gatheredBytes = 0;
        guarded(() => {
            for (let i = 0; i < all.length; i += MaxConsume) sentry.consume(octets(all.subarray(i, i + MaxConsume)));
        });
    }

    function toSentry(bytes, flush) {
        clearTimeout(holdTimer);
        let input = held.length ? Uint8Array.from([...held, ...bytes]) : bytes;
        held = [];
        const keep = flush ? 0 : headerPrefixAtEnd(input);
        if (keep) {
            held = Array.from(input.subarray(input.length - keep));
            input = input.subarray(0, input.length - keep);
            holdTimer = setTimeout(() => guarded(() => toSentry(new Uint8Array(0), true)), HoldMs);
        }
        if (input.length) sentry.consume(octets(input));
    }

    // zmodem.js works on plain arrays of numbers; this copy is several
    // times faster than Array.from's.
    function octets(bytes) {
        const out = new Array(bytes.length);
        for (let i = 0; i < bytes.length; ++i) out[i] = bytes[i];
        return out;
    }

    // zmodem.js throws when a transfer breaks off (the sysop cancelled it,
    // or it hit what it cannot recover from); a session it left open is
    // ended, so that the line's text reaches the screen again.
    function guarded(work) {
        try {
            work();
        } catch (e) {
            status.textContent = e.type === "peer_aborted" ? "The transfer was cancelled."
                                                            : "The transfer failed: " + (e.message || e);
            const broken = sentry.get_confirmed_session();
            if (broken) {
                try { broken.abort(); } catch (_) { /* already over */ }
            }
        }
    }

    // How many bytes at the end could begin a ZMODEM header.
    function headerPrefixAtEnd(bytes) {
        for (let n = Math.min(HeaderStart.length - 1, bytes.length); n > 0; --n) {
            let match = true;
            for (let i = 0; i < n && match; ++i) match = bytes[bytes.length - n + i] === HeaderStart[i];
            if (match) return n;
        }
        return 0;
    }

    socket.onopen = () => { status.textContent = ""; };
    socket.onmessage = (event) => fromLine(new Uint8Array(event.data));
    socket.onclose = () => {
        status.textContent = "The call has ended. Reload the page to call again.";
        clearInterval(blinker);
        screen.classList.add("cursor-off");
        screen.classList.remove("blink-off");
    };
})();
