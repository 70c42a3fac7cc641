// Text from files and from the tool, made visible: a control character or a
// byte that is not UTF-8 must be seen, not acted on or hidden. The escapes
// are the tool's text form ("\x1b", "\u202e", "\\").

// Bidirectional controls, and the line and paragraph separators, which
// would break one line of text in two.
const kFormat = new Set([0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e,
                         0x2066, 0x2067, 0x2068, 0x2069, 0x2028, 0x2029]);

function hex(n, width) {
    return n.toString(16).padStart(width, "0");
}

// `text` with every control character, C1 control, bidirectional control and
// line separator written as an escape, and a backslash doubled.
export function shown(text) {
    return escaped(text, true);
}

// A message of the tool as it comes: the tool already escapes what it
// echoes, so its backslashes stay single; a control character (which only a
// message from elsewhere could hold) is still written as an escape.
export function shownMessage(text) {
    return escaped(text, false);
}

function escaped(text, doubleBackslash) {
    let out = "";
    for (const ch of String(text)) {
        const code = ch.codePointAt(0);
        if (ch === "\\" && doubleBackslash) out += "\\\\";
        else if (ch === "\t") out += "\\t";
        else if (ch === "\n") out += "\\n";
        else if (ch === "\r") out += "\\r";
        else if (code < 0x20 || code === 0x7f) out += "\\x" + hex(code, 2);
        else if ((code >= 0x80 && code <= 0x9f) || kFormat.has(code)) out += "\\u" + hex(code, 4);
        else out += ch;
    }
    return out;
}

// Length of the UTF-8 sequence that starts at bytes[i], or 0 when none does
// (overlong forms, surrogates and code points past U+10FFFF are none).
function sequenceLength(bytes, i) {
    const b = bytes[i];
    let length, min;
    if (b < 0x80) return 1;
    if (b >= 0xc2 && b <= 0xdf) { length = 2; min = 0x80 }
    else if (b >= 0xe0 && b <= 0xef) { length = 3; min = 0x800 }
    else if (b >= 0xf0 && b <= 0xf4) { length = 4; min = 0x10000 }
    else return 0;
    if (i + length > bytes.length) return 0;
    let code = b & (0xff >> (length + 1));
    for (let k = 1; k < length; k++) {
        if ((bytes[i + k] & 0xc0) !== 0x80) return 0;
        code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// The bytes of a file line as text to show: valid UTF-8 as its characters
// (escaped by shown()), every other byte as "\xNN".
export function shownBytes(bytes) {
    const decoder = new TextDecoder("utf-8");
    let out = "";
    let start = 0;
    let i = 0;
    while (i < bytes.length) {
        const length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        out += shown(decoder.decode(bytes.subarray(start, i))) + "\\x" + hex(bytes[i], 2);
        i += 1;
        start = i;
    }
    return out + shown(decoder.decode(bytes.subarray(start, i)));
}
