// A line diff of two byte strings: the whole change a rewrite makes, rows the
// tool normalises and lines it drops included, as the user will see it.

// Bytes to a string of one character per byte, to compare lines exactly
// (every byte maps to a code point of its own).
const kByteKeys = new TextDecoder("windows-1252");

// Lines of `bytes`, each without its newline; `eol` false only for a last
// line that has none.
export function splitLines(bytes) {
    const lines = [];
    let start = 0;
    for (let i = 0; i < bytes.length; i++) {
        if (bytes[i] === 0x0a) {
            lines.push(makeLine(bytes.subarray(start, i), true));
            start = i + 1;
        }
    }
    if (start < bytes.length) lines.push(makeLine(bytes.subarray(start), false));
    return lines;
}

function makeLine(bytes, eol) {
    return { bytes, eol, key: kByteKeys.decode(bytes) + (eol ? "\n" : "") };
}

// Beyond this many cells the middle of two files is shown as replaced whole:
// still the exact change, though not the shortest one.
const kMaxCells = 4_000_000;

// [{kind: "same" | "del" | "add", line}] turning the lines of `oldBytes` into
// those of `newBytes`, with as few deleted and added lines as can be (the
// longest common subsequence), deletions before additions in each change.
export function lineDiff(oldBytes, newBytes) {
    const a = splitLines(oldBytes);
    const b = splitLines(newBytes);
    let head = 0;
    while (head < a.length && head < b.length && a[head].key === b[head].key) head++;
    let tail = 0;
    while (tail < a.length - head && tail < b.length - head &&
           a[a.length - 1 - tail].key === b[b.length - 1 - tail].key) tail++;

    const rows = a.slice(0, head).map(line => ({ kind: "same", line }));
    const midA = a.slice(head, a.length - tail);
    const midB = b.slice(head, b.length - tail);
    rows.push(...middleDiff(midA, midB));
    rows.push(...a.slice(a.length - tail).map(line => ({ kind: "same", line })));
    return rows;
}

function middleDiff(a, b) {
    const n = a.length;
    const m = b.length;
    if ((n + 1) * (m + 1) > kMaxCells) {
        return [...a.map(line => ({ kind: "del", line })), ...b.map(line => ({ kind: "add", line }))];
    }
    // common[i * (m + 1) + j]: the longest common subsequence of a[i..] and b[j..].
    const common = new Uint32Array((n + 1) * (m + 1));
    for (let i = n - 1; i >= 0; i--) {
        for (let j = m - 1; j >= 0; j--) {
            common[i * (m + 1) + j] = a[i].key === b[j].key
                ? common[(i + 1) * (m + 1) + j + 1] + 1
                : Math.max(common[(i + 1) * (m + 1) + j], common[i * (m + 1) + j + 1]);
        }
    }
    const rows = [];
    let i = 0;
    let j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i].key === b[j].key) {
            rows.push({ kind: "same", line: a[i] });
            i++;
            j++;
        } else if (j === m || (i < n && common[(i + 1) * (m + 1) + j] >= common[i * (m + 1) + j + 1])) {
            rows.push({ kind: "del", line: a[i] });
            i++;
        } else {
            rows.push({ kind: "add", line: b[j] });
            j++;
        }
    }
    return rows;
}

// The key of an rc file line ("Media" of "Media = Plain"), or null for a line
// without "=".
function lineKey(line) {
    const equals = line.key.indexOf("=");
    return equals < 0 ? null : line.key.slice(0, equals).replace(/^[ \t]+|[ \t]+$/g, "");
}

// What a rewrite does, and how much of it is not the admin's own change:
// lines whose key is one of `ownKeys` (a Set) are the admin's; every other
// line removed or added is the tool's own doing, counted per block of the
// diff as changed (a removed line with one added in its place), dropped or
// added. An own row that is removed and not written again (a second Media
// line, say) is dropped by the tool, not changed by the admin.
export function rewriteChange(oldBytes, newBytes, ownKeys) {
    const rows = lineDiff(oldBytes, newBytes);
    const other = { changed: 0, dropped: 0, added: 0 };
    const ownRemoved = new Map();
    const ownAdded = new Map();
    let removed = 0;
    let added = 0;
    let blockRemoved = 0;
    let blockAdded = 0;
    const endBlock = () => {
        const changed = Math.min(blockRemoved, blockAdded);
        other.changed += changed;
        other.dropped += blockRemoved - changed;
        other.added += blockAdded - changed;
        blockRemoved = 0;
        blockAdded = 0;
    };
    for (const { kind, line } of rows) {
        if (kind === "same") {
            endBlock();
            continue;
        }
        if (kind === "del") removed++;
        else added++;
        const key = lineKey(line);
        if (key !== null && ownKeys.has(key)) {
            const counts = kind === "del" ? ownRemoved : ownAdded;
            counts.set(key, (counts.get(key) || 0) + 1);
        } else if (kind === "del") {
            blockRemoved++;
        } else {
            blockAdded++;
        }
    }
    endBlock();
    for (const [key, count] of ownRemoved) other.dropped += Math.max(0, count - (ownAdded.get(key) || 0));
    return { rows, removed, added, other, otherLines: other.changed + other.dropped + other.added };
}
