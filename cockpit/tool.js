// The installed programs, as the page runs them: argument lists only, never
// a shell; reads as whoever the session is ("try"), a change only with
// administrative access ("require": "try" would quietly run it
// unprivileged).
/* global cockpit */

const kChecker = "kvinkjetopt-check";

// A run that failed: the tool's one message, and its exit status (null when
// the program did not run or ended by a signal).
export class ToolError extends Error {
    constructor(message, status) {
        super(message);
        this.status = status;
    }
}

function failure(ex, program) {
    if (ex && ex.problem === "not-found") return new ToolError(`${program} was not found`, null);
    if (ex && ex.problem) return new ToolError(cockpit.message(ex), null);
    const status = ex && typeof ex.exit_status === "number" ? ex.exit_status : null;
    return new ToolError(ex && ex.message ? String(ex.message) : String(ex), status);
}

// Each run is measured in the browser's performance timeline ("kv run
// show", ...), where the page's own test reads where the time goes.
async function run(what, argv, superuser, binary = false) {
    const start = performance.now();
    try {
        return await cockpit.spawn(argv, { superuser, err: "message", binary });
    } catch (ex) {
        throw failure(ex, argv[0]);
    } finally {
        performance.measure(`kv run ${what}`, { start });
    }
}

// The option a refusal names ("Error: -md Inkjet :prohibited item is
// selected !!" names -md), or null.
export function refusedOption(message) {
    const match = /^Error: (-\S+) .* :(?:invalid option|prohibited item is selected|out of setting range) !!$/
        .exec(message);
    return match ? match[1] : null;
}

// Every model that has a command: [{model, command, function_list, ...}].
export async function listModels() {
    return JSON.parse(await run("models", [kChecker, "--models", "--json"], "try"));
}

function rcArgs(rcPath) {
    return rcPath ? ["-rcfile", rcPath] : [];
}

function pairArgs(pairs) {
    return pairs.flatMap(({ option, value }) => [option, value]);
}

// The --show --json document of `command`'s model and the rc file.
export async function showSettings(command, rcPath) {
    return JSON.parse(await run("show", [command, "--show", "--json", ...rcArgs(rcPath)], "try"));
}

// The bytes the rewrite with `pairs` would write; changes nothing.
export async function dryRun(command, rcPath, pairs) {
    return run("dry-run", [command, "--dry-run", ...rcArgs(rcPath), ...pairArgs(pairs)], "try", true);
}

// The rewrite itself.
export async function applyPairs(command, rcPath, pairs) {
    await run("rewrite", [command, ...rcArgs(rcPath), ...pairArgs(pairs)], "require");
}

// The rc file's bytes as the tool reads them, through its own safe open: a
// FIFO, device or kernel file swapped in under the name is refused by the
// tool, never opened by the session's (possibly privileged) bridge, which a
// blocked open would hold for every other call of the session. Returns the
// --print-rc document and the bytes.
export async function readRc(command, rcPath) {
    const doc = JSON.parse(await run("print-rc", [command, "--print-rc", ...rcArgs(rcPath)], "try"));
    return { doc, bytes: base64Bytes(doc.content_base64) };
}

function base64Bytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// Calls `onChange(state)` now and whenever the session's administrative
// access changes: "limited", "admin", or "unknown" while the shell starts it
// or where it cannot be asked.
export function watchAccess(onChange) {
    const proxy = cockpit.dbus(null, { bus: "internal" }).proxy("cockpit.Superuser", "/superuser");
    const report = () => {
        const current = proxy.valid ? proxy.Current : undefined;
        if (current === "none") onChange("limited");
        else if (current === undefined || current === "init") onChange("unknown");
        else onChange("admin");
    };
    proxy.addEventListener("changed", report);
    proxy.wait().then(report, () => onChange("unknown"));
}
