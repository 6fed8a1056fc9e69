#!/usr/bin/env node
// The page's DOS translation (minihost/web/dos.js), without a browser: the
// line's bytes to the terminal's text, each case also split in two at every
// place (the board's messages end anywhere), and typed text to the line's
// bytes. Prints each failing case; exit code 1 when one failed.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const context = {};
vm.createContext(context);
vm.runInContext(fs.readFileSync(path.join(__dirname, "../../../minihost/web/dos.js"), "utf8") + "\nthis.Dos = Dos;", context);
const Dos = context.Dos;

const bytes = (s) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const show = (s) => JSON.stringify(s);
let failed = 0;
function expect(name, got, want) {
    if (got === want) return;
    console.log(`${name}: got ${show(got)}, want ${show(want)}`);
    ++failed;
}

const lineCases = [
    ["box drawing, shades, blocks", "\xc9\xcd\xbb\xba\xb0\xb1\xb2\xdb\xdc\xdf\xfe", "╔═╗║░▒▓█▄▀■"],
    ["control codes shown as glyphs", "\x01\x03\x10\x18\x1a\x7f", "☺♥►↑→⌂"],
    ["controls a DOS screen acts on", "a\x07\x08\x09\x0a\x0db", "a\x07\x08\x09\x0a\x0db"],
    ["NUL shows nothing", "a\x00b", "ab"],
    ["cursor sequence as it is", "\x1b[12;5H\x1b[2J\x1b[K", "\x1b[12;5H\x1b[2J\x1b[K"],
    ["reset names grey on black", "\x1b[0m\x1b[m", "\x1b[0;37;40m\x1b[0;37;40m"],
    ["bold on a reset", "\x1b[0;1;44m", "\x1b[0;37;40;1;44m"],
    ["default colours named", "\x1b[39;49m", "\x1b[37;40m"],
    ["blink also strikes through", "\x1b[5;31mX\x1b[25m", "\x1b[5;9;31mX\x1b[25;29m"],
    ["the line's own strike-through dropped", "\x1b[9mA\x1b[29;1m", "A\x1b[1m"],
    ["extended colours kept whole", "\x1b[38;5;5;48;2;1;2;5m", "\x1b[38;5;5;48;2;1;2;5m"],
    ["private sequence as it is", "\x1b[?25l", "\x1b[?25l"],
    ["lone escape shown as its glyph", "\x1bcX", "←cX"],
    ["broken sequence shown as glyphs", "\x1b[1;\x82", "←[1;é"],
    ["CP437 text after a sequence", "\x1b[1m\x82\x9a", "\x1b[1mé\u00dc"],
];

for (const [name, input, want] of lineCases) {
    expect(name, new Dos.LineDecoder().decode(bytes(input)), want);
    for (let at = 1; at < input.length; ++at) {
        const d = new Dos.LineDecoder();
        expect(`${name}, split at ${at}`, d.decode(bytes(input.slice(0, at))) + d.decode(bytes(input.slice(at))), want);
    }
}

const keyCases = [
    ["letters and digits", "aZ9", [0x61, 0x5a, 0x39]],
    ["CP437 letters", "éÜ½", [0x82, 0x9a, 0xab]],
    ["Enter, Tab, Escape, Ctrl-A", "\r\t\x1b\x01", [0x0d, 0x09, 0x1b, 0x01]],
    ["characters CP437 lacks dropped", "a€b", [0x61, 0x62]],
    ["a key's sequence of the terminal dropped", "\x1b[3~", []],
    ["Alt with a letter dropped", "\x1bx", []],
    ["a cursor position report kept", "\x1b[12;40R", [0x1b, 0x5b, 0x31, 0x32, 0x3b, 0x34, 0x30, 0x52]],
];
for (const [name, input, want] of keyCases) expect(name, show(Array.from(Dos.encodeInput(input))), show(want));

expect("glyph table", Dos.Glyphs.length, 256);
process.exit(failed ? 1 : 0);
