// What a DOS screen and keyboard make of the caller's line: the door sends
// CP437 bytes and ANSI sequences and expects the keys a DOS-era BBS
// terminal sends. The terminal library speaks Unicode, so the bytes are
// translated here, at the page's edge, and nowhere else.
"use strict";

const Dos = (() => {
    // The 16 colours of a VGA text screen, in ANSI order (black, red,
    // green, brown, blue, magenta, cyan, grey), dim then bright.
    const Colours = [
        "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
        "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
    ];

    // One glyph for each byte, as the PC's character generator draws it.
    const Glyphs = Array.from(
        " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" +
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂" +
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
        "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
        "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0");
    if (Glyphs.length !== 256) throw new Error("the CP437 table has " + Glyphs.length + " glyphs");

    const ByteOfGlyph = new Map(Glyphs.map((g, b) => [g, b]));
    for (let b = 0x20; b < 0x7f; ++b) ByteOfGlyph.set(String.fromCharCode(b), b);

    // The control codes a DOS screen acts on: bell, backspace, tab, line
    // feed, carriage return, and the escape that starts an ANSI sequence.
    // Every other byte is a glyph, NUL aside, which shows nothing.
    const Controls = new Set([0x07, 0x08, 0x09, 0x0a, 0x0d]);
    const Esc = 0x1b;
    const MaxSequence = 64;

    // An SGR sequence as a DOS screen means it. Its normal colours are
    // grey on black, so a reset (0) or default colour (39, 49) names them:
    // bold then brightens grey as it does any of the eight. Blink (5, 6)
    // also sets strike-through (9), which the page draws as blinking; a
    // strike-through of the line's own has no DOS meaning and is dropped.
    function DosRendition(params) {
        const out = [];
        const list = params.split(";");
        for (let i = 0; i < list.length; ++i) {
            const p = list[i];
            const n = p === "" ? 0 : Number(p);
            if (n === 38 || n === 48) {
                // An extended colour: its own numbers follow.
                const take = list[i + 1] === "5" ? 2 : list[i + 1] === "2" ? 4 : 0;
                out.push(...list.slice(i, i + 1 + take));
                i += take;
            } else if (n === 0) {
                out.push("0", "37", "40");
            } else if (n === 39 || n === 49) {
                out.push(n === 39 ? "37" : "40");
            } else if (n === 5 || n === 6) {
                out.push(p, "9");
            } else if (n === 25) {
                out.push(p, "29");
            } else if (n !== 9 && n !== 29) {
                out.push(p);
            }
        }
        return out.length ? "\x1b[" + out.join(";") + "m" : "";
    }

    // What the screen starts with: grey on black, as after a reset.
    const Start = "\x1b[0;37;40m";

    // Bytes off the line to text for the terminal, in chunks of any size:
    // a sequence split between two chunks is still one sequence.
    class LineDecoder {
        constructor() {
            this.sequence = null;  // an ANSI sequence under way, from its ESC
            this.out = "";
        }

        decode(bytes) {
            this.out = "";
            for (const b of bytes) {
                if (this.sequence !== null && this.takeIntoSequence(b)) continue;
                if (b === Esc) this.sequence = "\x1b";
                else if (Controls.has(b)) this.out += String.fromCharCode(b);
                else if (b !== 0) this.out += Glyphs[b];
            }
            return this.out;
        }

        // Whether the byte belongs to the sequence under way; an ended
        // sequence goes out. One that cannot go on is shown as its glyphs,
        // as ANSI.SYS leaves what it does not know.
        takeIntoSequence(b) {
            const s = this.sequence;
            if (s.length === 1 && b === 0x5b) {
                this.sequence = "\x1b[";
                return true;
            }
            if (s.length > 1 && b >= 0x20 && b <= 0x3f && s.length < MaxSequence) {
                this.sequence += String.fromCharCode(b);
                return true;
            }
            this.sequence = null;
            if (s.length > 1 && b >= 0x40 && b <= 0x7e) {
                const body = s.slice(2);
                this.out += b === 0x6d && /^[0-9;]*$/.test(body) ? DosRendition(body) : s + String.fromCharCode(b);
                return true;
            }
            this.out += Glyphs[Esc] + s.slice(1);
            return false;
        }
    }

    // Keys the terminal library would send otherwise: a DOS-era BBS
    // terminal sends these.
    const KeySequences = {
        Backspace: "\x08",
        ArrowUp: "\x1b[A",
        ArrowDown: "\x1b[B",
        ArrowRight: "\x1b[C",
        ArrowLeft: "\x1b[D",
        Home: "\x1b[H",
        End: "\x1b[K",
    };

    // A cursor position report is the one sequence the terminal answers
    // with that a BBS may ask for (ESC[6n).
    const PositionReport = /^\x1b\[\d+;\d+R$/;

    // What the terminal library wants to send (typed text, a paste, a
    // report) as the line's bytes: text in CP437, control codes as they
    // are. Its own sequences for keys a DOS keyboard sends nothing for
    // (function keys, Delete, Alt with a letter) are dropped, as are
    // characters CP437 lacks.
    function encodeInput(data) {
        if (data.length > 1 && data.charCodeAt(0) === Esc && !PositionReport.test(data)) return new Uint8Array(0);
        const bytes = [];
        for (const ch of data) {
            const c = ch.codePointAt(0);
            if (c < 0x20) bytes.push(c);
            else if (ByteOfGlyph.has(ch)) bytes.push(ByteOfGlyph.get(ch));
        }
        return Uint8Array.from(bytes);
    }

    return { Colours, Glyphs, Start, LineDecoder, KeySequences, encodeInput };
})();
