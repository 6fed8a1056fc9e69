// Debian's chromium for the web caller's tests and benchmark: found on PATH
// (or $CHROMIUM), started headless by puppeteer-core with flags that keep
// it off the network, and the page's terminal read back.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

function executable() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(":")) {
        const p = path.join(dir, "chromium");
        if (fs.existsSync(p)) return p;
    }
    throw new Error("no chromium on PATH (set CHROMIUM)");
}

// The browser, with a profile of its own (removed by close()), saving
// downloads into `downloads` when given.
async function launch(downloads) {
    const flags = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync"];
    // Chromium will not start as root with its sandbox; users are not root.
    if (process.getuid?.() === 0) flags.push("--no-sandbox");
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "krv-chromium-"));
    const browser = await puppeteer.launch({
        executablePath: executable(), headless: true, args: flags, userDataDir: profile,
        downloadBehavior: downloads ? { policy: "allow", downloadPath: path.resolve(downloads) } : undefined,
    });
    return {
        browser,
        async close() {
            await browser.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

// The terminal's screen as text, a line a row.
const screenText = (page) => page.evaluate(() => {
    const b = window.terminal.buffer.active, rows = [];
    for (let y = 0; y < window.terminal.rows; ++y) rows.push(b.getLine(y).translateToString(true));
    return rows.join("\n");
});

module.exports = { launch, screenText };
