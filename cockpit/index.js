// The printer settings page: a model's settings as the tool shows them, a
// preview of the rewrite, and the rewrite itself. Every text from a file or
// the tool goes in as text (textContent, value), never as markup; every value
// sent comes from the form's own controls.
/* global cockpit */

import { lineDiff } from "./diff.js";
import { shown, shownBytes, shownMessage } from "./text.js";
import {
    ToolError, applyPairs, dryRun, listModels, readRc, refusedOption, showSettings, watchAccess,
} from "./tool.js";

const $ = id => document.getElementById(id);

let access = "unknown";
let models = [];
let loaded = null; // {command, rcPath, doc}: what the form shows
let running = false;
// Where messages go: beside the buttons for what they started, at the top
// for the rest.
let messageBox = "kv-alert";

function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
}

// --- Messages -------------------------------------------------------------

// One message of the action under way: "error", "info" or "success".
function say(kind, text) {
    const box = $(messageBox);
    box.hidden = false;
    box.dataset.kind = kind;
    box.textContent = text;
    box.scrollIntoView({ block: "nearest" });
}

function unsay() {
    for (const box of document.querySelectorAll(".kv-alert")) {
        box.hidden = true;
        box.textContent = "";
    }
}

// A failed run: the tool's message and status, also beside the option it
// names.
function sayFailure(what, ex) {
    const status = ex instanceof ToolError && ex.status !== null ? ` (status ${ex.status})` : "";
    const message = shownMessage(ex instanceof Error ? ex.message : String(ex));
    say("error", `${what}${status}: ${message}`);
    const option = ex instanceof Error ? refusedOption(ex.message) : null;
    const row = option && rowOf(option);
    if (row) {
        const refusal = row.querySelector(".kv-refusal");
        refusal.hidden = false;
        refusal.textContent = `Refused${status}: ${message}`;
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

async function loadModels() {
    const select = $("kv-model");
    const before = select.value;
    models = await listModels();
    select.replaceChildren();
    for (const model of models) {
        const option = element("option", shown(model.model));
        option.value = model.command;
        select.append(option);
    }
    if (models.some(m => m.command === before)) select.value = before;
    select.disabled = models.length === 0;
    renderModelFiles();
    if (models.length === 0) {
        throw new Error("No printer model has a command: install a model's package " +
                        "(kvinkjetopt_<model>) beside kvinkjetopt-check.");
    }
}

// --- Settings -------------------------------------------------------------

function rowOf(option) {
    return [...document.querySelectorAll(".kv-row")].find(row => row.dataset.option === option) || null;
}

function listControl(entry, id) {
    const select = element("select");
    select.id = id;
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

function numberControl(entry, id) {
    const input = element("input");
    input.id = id;
    input.type = "number";
    input.step = "1";
    input.min = String(entry.min);
    input.max = String(entry.max);
    input.value = String(entry.current);
    return input;
}

function renderSettings(doc) {
    const rows = $("kv-rows");
    rows.replaceChildren();
    $("kv-printer").textContent = shown(doc.printer);
    $("kv-rc-shown").textContent = shown(doc.rc_file);
    doc.options.forEach((entry, index) => {
        const row = element("div", undefined, "kv-row");
        row.dataset.option = entry.option;
        const id = `kv-opt-${index}`;
        const label = element("label");
        label.htmlFor = id;
        label.append(element("span", shown(entry.key), "kv-key"), " ",
                     element("code", shown(entry.option), "kv-flag"));
        const control = entry.type === "list" ? listControl(entry, id) : numberControl(entry, id);
        control.dataset.current = String(entry.current);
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
        row.append(label, cell, notes);
        rows.append(row);
    });
    $("kv-settings").hidden = false;
}

async function loadSettings() {
    const model = currentModel();
    const rcPath = $("kv-rc-path").value.trim();
    clearPreview();
    if (rcPath !== "" && !rcPath.startsWith("/")) {
        throw new Error("Give the rc file as an absolute path, or leave the field empty for the model's own.");
    }
    $("kv-settings").hidden = true;
    loaded = null;
    if (!model) return;
    const doc = await showSettings(model.command, rcPath);
    loaded = { command: model.command, rcPath, doc };
    renderSettings(doc);
}

// The option/value pairs the form changes, from its own controls; throws
// for a number field that holds no whole number.
function changedPairs() {
    const pairs = [];
    for (const row of document.querySelectorAll(".kv-row")) {
        const control = row.querySelector("select, input");
        const value = control.tagName === "INPUT" ? control.value.trim() : control.value;
        if (value === control.dataset.current) continue;
        if (control.tagName === "INPUT" && !/^[+-]?[0-9]+$/.test(value)) {
            control.focus();
            throw new Error(`${row.dataset.option}: enter a whole number`);
        }
        pairs.push({ option: row.dataset.option, value });
    }
    return pairs;
}

function formChanged(event) {
    const control = event.target;
    const row = control.closest(".kv-row");
    const value = control.tagName === "INPUT" ? control.value.trim() : control.value;
    row.classList.toggle("kv-changed", value !== control.dataset.current);
    clearPreview();
}

// --- Preview --------------------------------------------------------------

function clearPreview() {
    $("kv-preview").hidden = true;
    $("kv-diff").replaceChildren();
}

function renderDiff(oldBytes, newBytes) {
    const rows = lineDiff(oldBytes, newBytes);
    const diff = $("kv-diff");
    diff.replaceChildren();
    let removed = 0;
    let added = 0;
    for (const { kind, line } of rows) {
        const tag = kind === "del" ? "del" : kind === "add" ? "ins" : "span";
        const node = element(tag, shownBytes(line.bytes), `kv-line kv-${kind}`);
        if (!line.eol) node.dataset.eol = "none";
        diff.append(node);
        if (kind === "del") removed++;
        if (kind === "add") added++;
    }
    $("kv-diff-summary").textContent = removed + added === 0
        ? "No change: the file would stay as it is."
        : `${removed} line${removed === 1 ? "" : "s"} removed, ${added} added.`;
    $("kv-preview").hidden = false;
    $("kv-preview").scrollIntoView({ block: "nearest" });
}

async function preview() {
    const pairs = changedPairs();
    const [before, after] = await Promise.all([
        readRc(loaded.command, loaded.rcPath),
        dryRun(loaded.command, loaded.rcPath, pairs),
    ]);
    renderDiff(before.bytes, after);
}

// --- Apply ----------------------------------------------------------------

async function apply() {
    if (access === "limited") {
        say("error", "Administrative access is needed to change settings: turn it on with " +
                     "\u201cLimited access\u201d in the top bar, then apply again.");
        return;
    }
    const pairs = changedPairs();
    if (pairs.length === 0) {
        say("info", "Nothing to apply: no setting was changed.");
        return;
    }
    // The tool writes the marker before it checks the pairs: a refused value
    // must be refused by the dry run, never reach the real run.
    try {
        await dryRun(loaded.command, loaded.rcPath, pairs);
    } catch (ex) {
        sayFailure("Not applied: the tool refuses the change", ex);
        return;
    }
    try {
        await applyPairs(loaded.command, loaded.rcPath, pairs);
    } catch (ex) {
        sayFailure("Not applied", ex);
        return;
    }
    const written = `Applied ${shown(pairs.map(p => `${p.option} ${p.value}`).join(", "))} ` +
                    `to ${shown(loaded.doc.rc_file)}.`;
    try {
        // The marker now names this rc file.
        await loadModels();
        await loadSettings();
    } catch (ex) {
        sayFailure(`${written} Cannot read the settings again`, ex);
        return;
    }
    say("success", written);
}

// --- Wiring ---------------------------------------------------------------

// Runs one action at a time, with the buttons off and the page marked busy;
// a failure becomes the page's message.
async function act(what, action, box = "kv-alert") {
    if (running) return;
    running = true;
    messageBox = box;
    $("kv-main").setAttribute("aria-busy", "true");
    for (const button of document.querySelectorAll("button")) button.disabled = true;
    unsay();
    clearRefusals();
    try {
        await action();
    } catch (ex) {
        sayFailure(what, ex);
    } finally {
        for (const button of document.querySelectorAll("button")) button.disabled = false;
        $("kv-main").setAttribute("aria-busy", "false");
        running = false;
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
        renderModelFiles();
        act("Cannot read the settings", loadSettings);
    });
    $("kv-rc-form").addEventListener("submit", event => {
        event.preventDefault();
        act("Cannot read the settings", loadSettings);
    });
    $("kv-preview-button").addEventListener("click", () => act("No preview", preview, "kv-action-alert"));
    $("kv-apply").addEventListener("click", () => act("Not applied", apply, "kv-action-alert"));
    $("kv-revert").addEventListener("click", () => {
        unsay();
        clearPreview();
        if (loaded) renderSettings(loaded.doc);
    });

    let started = false;
    watchAccess(state => {
        access = state;
        renderAccess();
        // What may be read changes with the access: the files' state, and the
        // settings when they could not be read before.
        if (started) act("Cannot list the models", async () => {
            await loadModels();
            if (!loaded) await loadSettings();
        });
    });
    act("Cannot list the models", async () => {
        try {
            await loadModels();
            await loadSettings();
        } finally {
            started = true;
        }
    });
}

cockpit.transport.wait(start);
