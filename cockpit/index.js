// The printer settings page: a model's settings as the tool shows them, a
// preview of the rewrite, and the rewrite itself. Every text from a file or
// the tool goes in as text (textContent, value), never as markup; every value
// sent comes from the form's own controls.
/* global cockpit */

import { rewriteChange } from "./diff.js";
import { shown, shownBytes, shownMessage } from "./text.js";
import {
    ToolError, applyPairs, dryRun, listModels, readRc, refusedOption, showSettings, watchAccess,
} from "./tool.js";

// Where the page's own start begins, apart from the shell's: the test reads
// it beside "kv-settings-shown".
performance.mark("kv-module-start");

const $ = id => document.getElementById(id);

// The model this browser used last, opened first next time.
const kLastModel = "kvinkjetopt:model";

let access = "unknown";
let models = [];
// What the settings card shows, and so what Preview and Apply act on:
// {model, command, rcPath, doc}; null while no settings are shown.
let loaded = null;
// The command the model select shows: a change while an action runs is
// put back to it.
let selected = "";
let running = false;

function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
}

function plural(count, noun) {
    return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// --- Messages -------------------------------------------------------------

// Each place has two live regions: failures and warnings as an alert, the
// rest (results, summaries) as a status. They stay in the page, empty, so
// that what is put in them is announced.
const kRegions = {
    top: { alert: "kv-alert", status: "kv-status" },
    action: { alert: "kv-action-alert", status: "kv-action-status" },
};

// kind: "error", "warning", "info" or "success".
function say(where, kind, text) {
    const box = $(kRegions[where][kind === "error" || kind === "warning" ? "alert" : "status"]);
    box.dataset.kind = kind;
    box.textContent = text;
    box.scrollIntoView({ block: "nearest" });
}

function unsay() {
    for (const box of document.querySelectorAll(".kv-message")) {
        box.textContent = "";
        delete box.dataset.kind;
    }
}

function statusOf(ex) {
    return ex instanceof ToolError && ex.status !== null ? ` (status ${ex.status})` : "";
}

// A failed run: the tool's message as it comes and its status, also beside
// the option it names.
function sayFailure(where, what, ex) {
    const message = shownMessage(ex instanceof Error ? ex.message : String(ex));
    say(where, "error", `${what}${statusOf(ex)}: ${message}`);
    const option = ex instanceof Error ? refusedOption(ex.message) : null;
    const row = option && rowOf(option);
    if (row) {
        const refusal = row.querySelector(".kv-refusal");
        refusal.hidden = false;
        refusal.textContent = `Refused${statusOf(ex)}: ${message}`;
    }
}

function clearRefusals() {
    for (const refusal of document.querySelectorAll(".kv-refusal")) {
        refusal.hidden = true;
        refusal.textContent = "";
    }
}

function renderAccess() {
    const note = $("kv-access");
    note.hidden = access !== "limited";
    note.textContent = access === "limited"
        ? "Limited access: the settings are shown as your user may read them. Changing them " +
          "needs administrative access (\u201cLimited access\u201d in the top bar)."
        : "";
}

// --- Models ---------------------------------------------------------------

function currentModel() {
    return models.find(m => m.command === $("kv-model").value) || null;
}

function selectModel(command) {
    $("kv-model").value = command;
    selected = $("kv-model").value;
    renderModelFiles();
}

function fileText(path, readable) {
    return shown(path) + (readable ? "" : " (cannot be read)");
}

function renderModelFiles() {
    const model = currentModel();
    const list = $("kv-model-files");
    list.replaceChildren();
    if (!model) return;
    const rows = [
        ["Command", shown(model.command)],
        ["Function list", fileText(model.function_list, model.function_list_readable)],
        ["Default rc file", fileText(model.rc_file, model.rc_file_readable)],
        ["Marker names", model.marker_rc_file === null ? "no readable marker" : shown(model.marker_rc_file)],
    ];
    for (const [term, value] of rows) {
        list.append(element("dt", term), element("dd", value));
    }
}

function renderModels(listing) {
    const select = $("kv-model");
    const before = selected;
    models = listing;
    select.replaceChildren();
    for (const model of models) {
        const option = element("option", shown(model.model));
        option.value = model.command;
        select.append(option);
    }
    select.disabled = running || models.length === 0;
    selectModel(models.some(m => m.command === before) ? before : select.value);
}

async function loadModels() {
    renderModels(await listModels());
    if (models.length === 0) {
        throw new Error("No printer model has a command: install a model's package " +
                        "(kvinkjetopt_<model>) beside kvinkjetopt-check.");
    }
}

function recall() {
    try {
        return localStorage.getItem(kLastModel);
    } catch (ex) {
        return null; // No storage: the first readable model.
    }
}

function remember(model) {
    try {
        localStorage.setItem(kLastModel, model);
    } catch (ex) {
        // No storage: nothing to remember.
    }
}

function cannotRead(model) {
    return `Cannot read ${model ? shown(model.model) : "the model"}'s settings`;
}

// --- Settings -------------------------------------------------------------

function rowOf(option) {
    return [...document.querySelectorAll(".kv-row")].find(row => row.dataset.option === option) || null;
}

function listControl(entry) {
    const select = element("select");
    for (const choice of entry.choices) {
        const option = element("option", shown(choice));
        option.value = choice;
        select.append(option);
    }
    if (!entry.choices.includes(entry.current)) {
        const option = element("option", `${shown(entry.current)} (not offered by this model)`);
        option.value = entry.current;
        select.append(option);
    }
    select.value = entry.current;
    return select;
}

// A text field rather than type=number, which turns "+5" into no value at
// all: the field must hold what the admin typed, to compare it as the tool
// reads it.
function numberControl(entry) {
    const input = element("input");
    input.type = "text";
    input.autocomplete = "off";
    input.spellcheck = false;
    input.value = String(entry.current);
    return input;
}

// The decimal text of the whole number `text` holds (sign and leading
// zeros as the tool reads them: "-0", "+5" and "007" are 0, 5 and 7), or
// null when it holds none.
function wholeNumber(text) {
    const trimmed = text.trim();
    return /^[+-]?[0-9]+$/.test(trimmed) ? BigInt(trimmed).toString() : null;
}

// What a row's control asks for: {value, changed}; value null for a number
// field that holds no whole number.
function asked(control) {
    if (control.dataset.type === "number") {
        const value = wholeNumber(control.value);
        return { value, changed: value === null || value !== wholeNumber(control.dataset.current) };
    }
    return { value: control.value, changed: control.value !== control.dataset.current };
}

function renderSettings(doc) {
    const rows = $("kv-rows");
    rows.replaceChildren();
    $("kv-printer").textContent = shown(doc.printer);
    $("kv-rc-shown").textContent = shown(doc.rc_file);
    doc.options.forEach((entry, index) => {
        const row = element("div", undefined, "kv-row");
        row.dataset.option = entry.option;
        row.dataset.key = entry.key;
        const id = `kv-opt-${index}`;
        const name = element("div", undefined, "kv-name");
        const label = element("label");
        label.htmlFor = id;
        label.append(element("span", shown(entry.key), "kv-key"), " ",
                     element("code", shown(entry.option), "kv-flag"));
        const badge = element("span", undefined, "kv-badge");
        badge.id = `kv-changed-${index}`;
        name.append(label, badge);

        const control = entry.type === "list" ? listControl(entry) : numberControl(entry);
        control.id = id;
        control.dataset.type = entry.type;
        control.dataset.current = String(entry.current);
        control.disabled = running;
        control.addEventListener("input", formChanged);
        control.addEventListener("change", formChanged);

        const notes = element("div", undefined, "kv-notes");
        notes.id = `kv-notes-${index}`;
        if (entry.type === "number") notes.append(element("p", `${entry.min} to ${entry.max}`, "kv-range"));
        for (const note of entry.notes) notes.append(element("p", shown(note), "kv-note"));
        const refusal = element("p", undefined, "kv-refusal");
        refusal.hidden = true;
        notes.append(refusal);
        control.setAttribute("aria-describedby", notes.id);

        const cell = element("div", undefined, "kv-control");
        cell.append(control);
        row.append(name, cell, notes);
        rows.append(row);
    });
    $("kv-settings").hidden = false;
    performance.mark("kv-settings-shown");
}

// Reads and shows `model`'s settings from `rcPath` ("" for its own file).
async function showModel(model, rcPath) {
    const doc = await showSettings(model.command, rcPath);
    loaded = { model: model.model, command: model.command, rcPath, doc };
    renderSettings(doc);
    remember(model.model);
}

// The model and path the form names, read again.
async function readSelected() {
    const model = currentModel();
    const rcPath = $("kv-rc-path").value.trim();
    clearPreview();
    $("kv-settings").hidden = true;
    loaded = null;
    if (rcPath !== "" && !rcPath.startsWith("/")) {
        throw new Error("Give the rc file as an absolute path, or leave the field empty for the model's own.");
    }
    if (!model) return;
    await showModel(model, rcPath);
    say("top", "info", `Showing ${shown(loaded.doc.printer)}'s settings from ${shown(loaded.doc.rc_file)}.`);
}

// The first view: the model this browser used last, else the first whose
// settings can be read; each model that cannot be read says so.
async function firstView() {
    await loadModels();
    const last = recall();
    const order = [...models.filter(m => m.model === last), ...models.filter(m => m.model !== last)];
    const failures = [];
    for (const model of order) {
        selectModel(model.command);
        try {
            await showModel(model, "");
            break;
        } catch (ex) {
            failures.push(`${cannotRead(model)}${statusOf(ex)}: ${shownMessage(ex.message)}`);
        }
    }
    if (failures.length > 0) say("top", "error", failures.join("\n"));
    if (!loaded) {
        selectModel(order[0].command);
    } else if (failures.length > 0) {
        say("top", "info", `Showing ${shown(loaded.model)}, the first model whose settings can be read.`);
    }
}

// The option/value pairs the form changes, from its own controls, numbers
// as the tool would write them; throws for a number field that holds no
// whole number.
function changedPairs() {
    const pairs = [];
    for (const row of document.querySelectorAll(".kv-row")) {
        const control = row.querySelector("select, input");
        const { value, changed } = asked(control);
        if (!changed) continue;
        if (value === null) {
            control.focus();
            throw new Error(`${row.dataset.option}: enter a whole number`);
        }
        pairs.push({ option: row.dataset.option, key: row.dataset.key, value });
    }
    return pairs;
}

// A changed row says so in text beside its name, and to assistive
// technology through the control's description.
function markRow(control) {
    const row = control.closest(".kv-row");
    const badge = row.querySelector(".kv-badge");
    const notes = row.querySelector(".kv-notes");
    const { changed } = asked(control);
    row.classList.toggle("kv-changed", changed);
    badge.textContent = changed ? `changed from ${shown(control.dataset.current)}` : "";
    control.setAttribute("aria-describedby", changed ? `${badge.id} ${notes.id}` : notes.id);
}

function formChanged(event) {
    markRow(event.target);
    clearPreview();
}

// The settings the next action acts on; throws when the path field names
// another file than the one shown.
function target() {
    if (!loaded) throw new Error("No settings are shown.");
    if ($("kv-rc-path").value.trim() !== loaded.rcPath) {
        throw new Error("The path field names another file than the settings shown: " +
                        "Read shows that file's settings, Revert puts the field back.");
    }
    return loaded;
}

// The keys of the rows `pairs` change: a resolution change also rewrites
// the KVResolution line that goes with it.
function ownKeys(pairs) {
    const keys = new Set(pairs.map(p => p.key));
    if (keys.has("BResolution")) keys.add("KVResolution");
    return keys;
}

function describePairs(pairs) {
    return shown(pairs.map(p => `${p.key}=${p.value}`).join(", "));
}

// "3 other lines (1 changed, 2 dropped)".
function describeOther(change) {
    const parts = [];
    if (change.other.changed) parts.push(`${change.other.changed} changed`);
    if (change.other.dropped) parts.push(`${change.other.dropped} dropped`);
    if (change.other.added) parts.push(`${change.other.added} added`);
    return `${plural(change.otherLines, "other line")} (${parts.join(", ")})`;
}

// Runs `first` and `second` at once; throws the failure of the first that
// failed, in that order, so a refusal of the dry run is the one reported.
async function both(first, second) {
    const [a, b] = await Promise.allSettled([first, second]);
    if (a.status === "rejected") throw a.reason;
    if (b.status === "rejected") throw b.reason;
    return [a.value, b.value];
}

// --- Preview --------------------------------------------------------------

function clearPreview() {
    $("kv-preview").hidden = true;
    $("kv-diff").replaceChildren();
}

function renderDiff(box, rows) {
    box.replaceChildren();
    for (const { kind, line } of rows) {
        const tag = kind === "del" ? "del" : kind === "add" ? "ins" : "span";
        const node = element(tag, shownBytes(line.bytes), `kv-line kv-${kind}`);
        if (!line.eol) node.dataset.eol = "none";
        box.append(node);
    }
}

function diffSummary(change) {
    if (change.removed + change.added === 0) return "No change: the file would stay as it is.";
    const counts = `${plural(change.removed, "line")} removed, ${change.added} added.`;
    return change.otherLines === 0 ? counts
        : `${counts} Beyond your change the tool also rewrites ${describeOther(change)}.`;
}

async function preview() {
    const shownNow = target();
    const pairs = changedPairs();
    const keys = ownKeys(pairs);
    const [after, before] = await both(dryRun(shownNow.command, shownNow.rcPath, pairs),
                                       readRc(shownNow.command, shownNow.rcPath));
    const change = rewriteChange(before.bytes, after, keys);
    renderDiff($("kv-diff"), change.rows);
    const summary = diffSummary(change);
    $("kv-diff-summary").textContent = summary;
    $("kv-preview").hidden = false;
    say("action", "info", `Preview: ${summary}`);
    $("kv-preview").scrollIntoView({ block: "nearest" });
}

// --- Apply ----------------------------------------------------------------

// Why a rewrite needs the admin's yes: what it does beyond the change, and
// a file that does not name this model.
function rewriteReasons(change, doc) {
    const reasons = [];
    if (change.otherLines > 0) {
        reasons.push(`The tool would also rewrite ${describeOther(change)}: lines it drops or ` +
                     "writes in its own form.");
    }
    if (doc.printer !== doc.model) {
        reasons.push(`The file's header names the printer ${shown(doc.printer)}, not the model ` +
                     `${shown(doc.model)}: it may not be an rc file of this model.`);
    }
    return reasons;
}

// The dialog that shows the whole rewrite; resolves true on "Apply
// anyway", false on Cancel or Escape. Focus stays in it while it is open.
function confirmRewrite(shownNow, pairs, change, reasons) {
    const dialog = $("kv-confirm");
    $("kv-confirm-summary").textContent =
        `Applying ${describePairs(pairs)} rewrites ${shown(shownNow.doc.rc_file)}: ` +
        `${plural(change.removed, "line")} removed and ${change.added} added, ` +
        (change.otherLines > 0 ? `${plural(change.otherLines, "line")} of them beyond your change.`
                               : "all of them your change.");
    $("kv-confirm-reasons").replaceChildren(...reasons.map(reason => element("li", reason)));
    renderDiff($("kv-confirm-diff"), change.rows);
    const cancel = $("kv-confirm-cancel");
    return new Promise(resolve => {
        const listening = new AbortController();
        const finish = answer => {
            listening.abort();
            dialog.close();
            resolve(answer);
        };
        const trap = event => {
            const stops = [...dialog.querySelectorAll("button, [tabindex='0']")];
            const first = stops[0];
            const last = stops[stops.length - 1];
            if (!dialog.contains(document.activeElement)) {
                event.preventDefault();
                first.focus();
            } else if (event.shiftKey && document.activeElement === first) {
                event.preventDefault();
                last.focus();
            } else if (!event.shiftKey && document.activeElement === last) {
                event.preventDefault();
                first.focus();
            }
        };
        const { signal } = listening;
        dialog.addEventListener("keydown", event => {
            if (event.key === "Escape") {
                event.preventDefault();
                finish(false);
            } else if (event.key === "Tab") {
                trap(event);
            }
        }, { signal });
        dialog.addEventListener("cancel", event => {
            event.preventDefault();
            finish(false);
        }, { signal });
        $("kv-confirm-apply").addEventListener("click", () => finish(true), { signal });
        cancel.addEventListener("click", () => finish(false), { signal });
        dialog.showModal();
        $("kv-confirm-diff").scrollTop = 0;
        cancel.focus();
    });
}

function sameBytes(a, b) {
    return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

async function apply() {
    if (access === "limited") {
        say("action", "error", "Administrative access is needed to change settings: turn it on with " +
                               "\u201cLimited access\u201d in the top bar, then apply again.");
        return;
    }
    const shownNow = target();
    const model = models.find(m => m.command === shownNow.command) || null;
    const pairs = changedPairs();
    if (pairs.length === 0) {
        say("action", "info", "Nothing to apply: no setting was changed.");
        return;
    }
    // The tool writes the marker before it checks the pairs: a refused value
    // must be refused by the dry run, never reach the real run. The dry run
    // also tells what the rewrite does to the whole file.
    let after, before;
    try {
        [after, before] = await both(dryRun(shownNow.command, shownNow.rcPath, pairs),
                                     readRc(shownNow.command, shownNow.rcPath));
    } catch (ex) {
        sayFailure("action", "Not applied: the tool refuses the change", ex);
        return;
    }
    const change = rewriteChange(before.bytes, after, ownKeys(pairs));
    const reasons = rewriteReasons(change, shownNow.doc);
    if (reasons.length > 0 && !await confirmRewrite(shownNow, pairs, change, reasons)) {
        say("action", "info", "Not applied: the rc file is unchanged.");
        return;
    }
    try {
        await applyPairs(shownNow.command, shownNow.rcPath, pairs);
    } catch (ex) {
        sayFailure("action", "Not applied", ex);
        return;
    }
    const also = change.otherLines > 0 ? `; the tool also rewrote ${describeOther(change)}` : "";
    const written = `Applied ${describePairs(pairs)} to ${shown(shownNow.doc.rc_file)}${also}.`;
    say("action", "success", written);

    // Read again, all at once: the marker now names this rc file, and the
    // file itself should hold what the dry run said.
    const [listing, settings, now] = await Promise.allSettled([
        listModels(),
        showSettings(shownNow.command, shownNow.rcPath),
        readRc(shownNow.command, shownNow.rcPath),
    ]);
    if (listing.status === "fulfilled") renderModels(listing.value);
    if (settings.status === "fulfilled") {
        loaded = { ...shownNow, doc: settings.value };
        renderSettings(settings.value);
    }
    const failed = [listing, settings, now].find(result => result.status === "rejected");
    if (failed) {
        sayFailure("action", `${cannotRead(model)} again`, failed.reason);
    } else if (!sameBytes(now.value.bytes, after)) {
        say("action", "warning", "The rc file differs from what the dry run wrote: another program " +
                                 "changed it in between. The settings shown are the file's as it is now.");
    }
}

// --- Wiring ---------------------------------------------------------------

function controls() {
    return [...$("kv-main").querySelectorAll("button, select, input")];
}

// While an action runs every control is off, so nothing it acts on changes
// under it; the one that has focus is only marked so (aria-disabled,
// read-only), so focus stays where the admin left it.
function setBusy() {
    const focused = document.activeElement;
    $("kv-main").setAttribute("aria-busy", "true");
    for (const control of controls()) {
        if (control === focused) {
            control.setAttribute("aria-disabled", "true");
            if (control.tagName === "INPUT") control.readOnly = true;
        } else {
            control.disabled = true;
        }
    }
}

function setIdle() {
    for (const control of controls()) {
        control.disabled = false;
        control.removeAttribute("aria-disabled");
        if (control.tagName === "INPUT") control.readOnly = false;
    }
    $("kv-model").disabled = models.length === 0;
    $("kv-main").setAttribute("aria-busy", "false");
}

// Runs one action at a time; a failure becomes the message of `where`.
// Focus returns to the control that started it. Each run is measured in
// the performance timeline as "kv <name>".
async function act(name, what, action, where = "top") {
    if (running) return;
    running = true;
    const starter = document.activeElement;
    performance.mark(`kv-${name}-start`);
    setBusy();
    unsay();
    clearRefusals();
    try {
        await action();
    } catch (ex) {
        sayFailure(where, what, ex);
    } finally {
        running = false;
        setIdle();
        if (starter && starter !== document.body && starter.isConnected &&
            !$("kv-main").contains(document.activeElement)) {
            starter.focus();
        }
        performance.measure(`kv ${name}`, `kv-${name}-start`);
    }
}

function applyTheme() {
    let style = "auto";
    try {
        style = localStorage.getItem("shell:style") || "auto";
    } catch (ex) {
        // No storage: follow the system.
    }
    const systemDark = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
    document.documentElement.classList.toggle("kv-dark", style === "dark" || (style === "auto" && systemDark));
}

function start() {
    applyTheme();
    window.addEventListener("storage", event => { if (event.key === "shell:style") applyTheme() });
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", applyTheme);

    $("kv-model").addEventListener("change", () => {
        if (running) {
            // Not while an action runs on what the page shows.
            $("kv-model").value = selected;
            return;
        }
        selected = $("kv-model").value;
        renderModelFiles();
        act("read", cannotRead(currentModel()), readSelected);
    });
    $("kv-rc-form").addEventListener("submit", event => {
        event.preventDefault();
        act("read", cannotRead(currentModel()), readSelected);
    });
    $("kv-preview-button").addEventListener("click", () => act("preview", "No preview", preview, "action"));
    $("kv-apply").addEventListener("click", () => act("apply", "Not applied", apply, "action"));
    $("kv-revert").addEventListener("click", () => {
        if (running || !loaded) return;
        unsay();
        clearPreview();
        $("kv-rc-path").value = loaded.rcPath;
        renderSettings(loaded.doc);
        say("action", "info", "Reverted: the settings as the file holds them.");
    });

    let started = false;
    watchAccess(state => {
        access = state;
        renderAccess();
        // What may be read changes with the access: the files' state, and the
        // settings when they could not be read before.
        if (started) {
            act("access", "Cannot list the models", async () => {
                if (loaded) await loadModels();
                else await firstView();
            });
        }
    });
    act("start", "Cannot list the models", async () => {
        try {
            await firstView();
        } finally {
            started = true;
        }
    });
}

cockpit.transport.wait(start);
