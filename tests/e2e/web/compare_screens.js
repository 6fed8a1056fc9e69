#!/usr/bin/env node
// Compares the web caller's screen (the cells browser_caller.js wrote) with
// the sysop's console (tmux capture-pane -e -p -N of the node's session):
// glyph by glyph, with each cell's colours (a blank's foreground aside)
// and blink.
//
//   node compare_screens.js CELLS.json CAPTURE.txt [ROWS]
//
// Compares the first ROWS rows (default all 25). Prints each difference,
// at most 20, and exits 1 when there is one.
"use strict";
const fs = require("fs");

const [cellsFile, captureFile, rowsArg] = process.argv.slice(2);
const page = JSON.parse(fs.readFileSync(cellsFile, "utf8"));
const rows = Number(rowsArg || page.length);

// tmux's capture: text with SGR sequences, a line per row.
function parseCapture(text) {
    const screen = [];
    let fg = 7, bg = 0, bold = false, blink = false;
    for (const line of text.split("\n").slice(0, 25)) {
        const row = [];
        for (let i = 0; i < line.length;) {
            if (line[i] === "\x1b" && line[i + 1] === "[") {
                const end = line.slice(i + 2).search(/[@-~]/) + i + 2;
                if (line[end] === "m") {
                    const ps = line.slice(i + 2, end).split(";").map((p) => (p === "" ? 0 : Number(p)));
                    for (let k = 0; k < ps.length; ++k) {
                        const p = ps[k];
                        if (p === 0) [fg, bg, bold, blink] = [7, 0, false, false];
                        else if (p === 1) bold = true;
                        else if (p === 22) bold = false;
                        else if (p === 5) blink = true;
                        else if (p === 25) blink = false;
                        else if (p >= 30 && p <= 37) fg = p - 30;
                        else if (p === 39) fg = 7;
                        else if (p >= 40 && p <= 47) bg = p - 40;
                        else if (p === 49) bg = 0;
                        else if (p >= 90 && p <= 97) fg = p - 90 + 8;
                        else if (p >= 100 && p <= 107) bg = p - 100 + 8;
                        else if ((p === 38 || p === 48) && ps[k + 1] === 5) {
                            if (p === 38) fg = ps[k + 2]; else bg = ps[k + 2];
                            k += 2;
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            const ch = String.fromCodePoint(line.codePointAt(i));
            i += ch.length;
            row.push({ ch, fg: bold && fg < 8 ? fg + 8 : fg, bg, blink });
        }
        while (row.length < 80) row.push({ ch: " ", fg: 7, bg: 0, blink: false });
        screen.push(row);
    }
    return screen;
}

const console_ = parseCapture(fs.readFileSync(captureFile, "utf8"));
const differences = [];
for (let y = 0; y < rows; ++y) {
    for (let x = 0; x < 80; ++x) {
        const a = page[y][x], b = (console_[y] || [])[x] || { ch: " ", fg: 7, bg: 0, blink: false };
        const what = [];
        if (a.ch !== b.ch) what.push(`glyph ${JSON.stringify(a.ch)} on the page, ${JSON.stringify(b.ch)} on the console`);
        if (a.ch.trim() && a.fg !== b.fg) what.push(`colour ${a.fg} on the page, ${b.fg} on the console`);
        if (a.bg !== b.bg) what.push(`background ${a.bg} on the page, ${b.bg} on the console`);
        if (a.ch.trim() && a.blink !== b.blink) what.push(`blink ${a.blink} on the page, ${b.blink} on the console`);
        if (what.length) differences.push(`row ${y + 1}, column ${x + 1}: ${what.join("; ")}`);
    }
}
for (const d of differences.slice(0, 20)) console.log(d);
if (differences.length) {
    console.log(`${differences.length} cells differ`);
    process.exit(1);
}
