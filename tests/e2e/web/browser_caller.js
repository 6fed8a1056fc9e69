#!/usr/bin/env node
// A web caller: headless Chromium (Debian's, driven by puppeteer-core) opens
// the board's page and works its terminal as a person would, for the
// end-to-end tests and the benchmark.
//
//   node browser_caller.js --url URL [--downloads DIR] [--timeout S] STEP...
//
// Steps, run in order:
//   expect:TEXT    wait until the terminal's screen shows TEXT
//   gone:TEXT      wait until it no longer does
//   settle         wait until the screen has not changed for a short while
//   type:TEXT      type TEXT on the keyboard; \r is Enter, \b Backspace
//   key:NAME       press one key by its DOM name (ArrowUp, Home, F1 ...)
//   cells:FILE     write the screen's cells to FILE as JSON: 25 rows of 80
//                  {ch, fg, bg, blink}, colours as 0-15
//   blinks:TEXT    wait until the text TEXT is seen blinking: drawn, then
//                  only its background, then drawn again
//   file:PATH      wait until the file exists (the test's cue)
//   mark:PATH      make the file (a cue for the test)
//   shot:PNG       save a screenshot of the page
//   download:NAME  wait until the browser has saved NAME in the downloads
//   status:TEXT    wait until the page's status line shows TEXT
//   ended          wait until the page says the call has ended
// Exit code 0 when every step passed, 1 with a message when one did not;
// the screen is printed then.
"use strict";
const fs = require("fs");
const path = require("path");
const { launch, screenText } = require("./chromium");

const args = process.argv.slice(2);
let url = null, downloads = null, timeoutMs = 30000;
const steps = [];
for (let i = 0; i < args.length; i++) {
    if (args[i] === "--url") url = args[++i];
    else if (args[i] === "--downloads") downloads = args[++i];
    else if (args[i] === "--timeout") timeoutMs = Number(args[++i]) * 1000;
    else steps.push(args[i]);
}

// The screen as cells.
const screenCells = (page) => page.evaluate(() => {
    const t = window.terminal, b = t.buffer.active, rows = [];
    const colour = (cell, fg) => {
        const palette = fg ? cell.isFgPalette() : cell.isBgPalette();
        const n = fg ? cell.getFgColor() : cell.getBgColor();
        // Bold turns the eight dim colours bright, as the page draws them.
        if (!palette) return fg ? 7 : 0;
        return fg && cell.isBold() && n < 8 ? n + 8 : n;
    };
    for (let y = 0; y < t.rows; ++y) {
        const line = b.getLine(y), row = [];
        for (let x = 0; x < t.cols; ++x) {
            const c = line.getCell(x);
            const inverse = !!c.isInverse();
            let fg = colour(c, true), bg = colour(c, false);
            if (inverse) [fg, bg] = [bg, fg];
            row.push({ ch: c.getChars() || " ", fg, bg, blink: !!c.isBlink() });
        }
        rows.push(row);
    }
    return rows;
});

const statusText = (page) => page.evaluate(() => document.getElementById("status").textContent);

function unescape(s) {
    return s.replace(/\\(.)/g, (_, e) => ({ r: "\r", b: "\b", e: "\x1b", "\\": "\\" }[e] ?? "\\" + e));
}

async function until(what, check) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        if (await check()) return;
        if (Date.now() > deadline) throw new Error("timed out: " + what);
        await new Promise((r) => setTimeout(r, 50));
    }
}

async function run(page, step) {
    const colon = step.indexOf(":");
    const verb = colon < 0 ? step : step.slice(0, colon);
    const arg = colon < 0 ? "" : step.slice(colon + 1);
    switch (verb) {
        case "expect": return until(step, async () => (await screenText(page)).includes(arg));
        case "gone": return until(step, async () => !(await screenText(page)).includes(arg));
        case "settle": {
            let last = null, since = Date.now();
            return until(step, async () => {
                const now = await screenText(page);
                if (now !== last) [last, since] = [now, Date.now()];
                return Date.now() - since >= 300;
            });
        }
        case "type":
            for (const ch of unescape(arg)) {
                if (ch === "\r") await page.keyboard.press("Enter");
                else if (ch === "\b") await page.keyboard.press("Backspace");
                else await page.keyboard.type(ch);
            }
            return;
        case "key": return page.keyboard.press(arg);
        case "cells": return fs.writeFileSync(arg, JSON.stringify(await screenCells(page)));
        case "blinks": {
            const phases = [];
            return until(step, async () => {
                const shown = await page.evaluate((text) => {
                    const span = [...document.querySelectorAll("#terminal .xterm-rows span")]
                        .find((s) => s.textContent.includes(text));
                    return span ? getComputedStyle(span).color !== "rgba(0, 0, 0, 0)" : null;
                }, arg);
                if (shown !== null && shown !== phases[phases.length - 1]) phases.push(shown);
                return phases.length >= 3;
            });
        }
        case "file": return until(step, async () => fs.existsSync(arg));
        case "mark": return fs.writeFileSync(arg, "");
        case "shot": return page.screenshot({ path: arg });
        case "download": return until(step, async () => fs.existsSync(path.join(downloads, arg)));
        case "status": return until(step, async () => (await statusText(page)).includes(arg));
        case "ended": return until(step, async () => (await statusText(page)).includes("The call has ended"));
        default: throw new Error("unknown step " + step);
    }
}

(async () => {
    const chromium = await launch(downloads);
    let page = null, code = 0;
    try {
        page = await chromium.browser.newPage();
        page.on("pageerror", (e) => console.error("page error: " + e.message));
        page.on("console", (m) => { if (m.type() === "error") console.error("page console: " + m.text()); });
        await page.goto(url, { waitUntil: "load", timeout: timeoutMs });
        await until("the terminal", () => page.evaluate(() => !!window.terminal));
        for (const step of steps) await run(page, step);
    } catch (e) {
        console.error("browser_caller: " + e.message);
        if (page) console.error("--- screen ---\n" + (await screenText(page).catch(() => "?")));
        code = 1;
    }
    await chromium.close();
    process.exit(code);
})();
