#!/usr/bin/python3
"""The printer settings page, driven in headless Chromium through Cockpit.

Started by run_browser_test.sh, which serves Cockpit on KV_URL in namespaces
where two models' files lie in KV_SCRATCH: the sample kx100 and ka200, a
second command of the same program whose rc file is missing at first. Logs
in as KV_USER through the real login page, with limited access first, then
through the shell's privilege dialog. With KV_AXE (axe-core's axe.min.js,
from the npm registry), runs axe-core inside the page's frame. Prints one
line per check, the timings, and "N passed, M failed".
"""

import fcntl
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

URL = os.environ["KV_URL"]
USER = os.environ["KV_USER"]
PASSWORD = os.environ["KV_PASSWORD"]
NS_PID = os.environ["KV_NS_PID"]
SCRATCH = Path(os.environ["KV_SCRATCH"])
OUT = Path(os.environ["KV_OUT"])
AXE = os.environ.get("KV_AXE", "")

# The files as they lie inside the namespaces, and where this test sees them:
# the sample's state folder, which the link in /opt leads to there.
INF = "/opt/kestova/Printers/kx100/inf"
INF_DIR = SCRATCH / "state"
RC = INF_DIR / "kvkx100rc"
FUNC = INF_DIR / "kvkx100func"
MARKER = SCRATCH / "var-tmp/lprng_kx100_rcname"
RC2 = SCRATCH / "opt/kestova/Printers/ka200/inf/kvka200rc"
MARKER2 = SCRATCH / "var-tmp/lprng_ka200_rcname"
KX100 = "/usr/bin/kvinkjetopt_kx100"
KA200 = "/usr/bin/kvinkjetopt_ka200"
QUEUES = SCRATCH / "queues"
FRAME = "cockpit1:localhost/kvinkjetopt"
SAMPLE_RC = RC.read_bytes()

results = {"passed": 0, "failed": 0}
timings = {}
console = []
axe_runs = []
# Seconds the login took: a slow machine waits longer for every step.
machine = {"login": 0.0}


def wait_seconds():
    """How long a step may take: 30 s on a quiet machine, more as the
    machine is loaded (its load per core now) or slow (its login took more
    than 3 s)."""
    load = os.getloadavg()[0] / (os.cpu_count() or 1)
    return 30 * max(1.0, load, machine["login"] / 3)


def check(name, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok or not detail else f"\n    {detail}"),
          flush=True)
    return ok


def tool(*args, command=KX100):
    """A model's command, run in the namespaces as root (the process
    namespace too: the tool reopens files through its /proc)."""
    run = subprocess.run(["nsenter", f"--target={NS_PID}", "--mount", "--pid", "--", command, *args],
                         capture_output=True, check=False)
    return run.returncode, run.stdout, run.stderr.decode(errors="replace").strip()


def lines(data):
    """`data` split after each newline; a last line may have none."""
    parts = data.split(b"\n")
    return [part + b"\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def common_length(a, b):
    """The length of the longest common subsequence of two lists."""
    row = [0] * (len(b) + 1)
    for x in a:
        previous = 0
        for j, y in enumerate(b):
            current = row[j + 1]
            row[j + 1] = previous + 1 if x == y else max(row[j + 1], row[j])
            previous = current
    return row[-1]


def read(path):
    return Path(path).read_bytes() if Path(path).exists() else None


def state(path):
    """Bytes, inode and modification time: a file rewritten with the same
    bytes (as a refused run rewrites the marker) is still seen."""
    if not Path(path).exists():
        return None
    info = os.stat(path)
    return Path(path).read_bytes(), info.st_ino, info.st_mtime_ns


def put(path, data):
    path.write_bytes(data)
    path.chmod(0o644)


class FileWatch:
    """The wall-clock time at which a file's inode or modification time
    first changes (a rewrite renames a new file in), seen by polling; `then`
    runs at once when it does."""

    def __init__(self, path, then=None):
        self.path, self.then, self.at = path, then, None
        self.before = os.stat(path)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._poll, daemon=True)
        self.thread.start()

    def _poll(self):
        while not self.stop.is_set():
            try:
                info = os.stat(self.path)
            except FileNotFoundError:
                continue
            if (info.st_ino, info.st_mtime_ns) != (self.before.st_ino, self.before.st_mtime_ns):
                self.at = time.time()
                if self.then:
                    self.then()
                return
            time.sleep(0.0005)

    def done(self):
        self.stop.set()
        self.thread.join()
        return self.at


class StepTimeout(Exception):
    pass


class Browser:
    def __init__(self):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--no-first-run", "--disable-quic",
                         "--window-size=1280,900",
                         "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium.", dir=SCRATCH)):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        except WebDriverException as ex:
            print(f"SKIP: the browser cannot start: {ex.msg}")
            sys.exit(77)

    def quit(self):
        self.collect_console()
        self.driver.quit()

    def collect_console(self):
        console.extend(self.driver.get_log("browser"))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, step, condition, seconds=None):
        """Waits for `condition`; a step that takes too long fails naming
        itself and the time it had."""
        seconds = seconds or wait_seconds()
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.02).until(condition)
        except TimeoutException:
            raise StepTimeout(f"{step}: no answer within {seconds:.0f} s") from None

    def login(self):
        start = time.monotonic()
        self.driver.get(URL + "/")
        self.until("the login page", EC.visibility_of_element_located((By.ID, "login-user-input")),
                   seconds=180).send_keys(USER)
        self.driver.find_element(By.ID, "login-password-input").send_keys(PASSWORD)
        self.driver.find_element(By.ID, "login-button").click()
        self.until("the shell after the login",
                   EC.presence_of_element_located((By.XPATH, "//button[normalize-space()='Session']")),
                   seconds=180)
        machine["login"] = time.monotonic() - start

    def enter_frame(self):
        self.driver.switch_to.default_content()
        self.until("the page's frame", EC.frame_to_be_available_and_switch_to_it((By.NAME, FRAME)))

    def shown(self, step):
        """Waits until the page is idle with settings shown."""
        self.until(step, lambda d: self.js(
            "const m = document.getElementById('kv-main');"
            "return m && m.getAttribute('aria-busy') === 'false' &&"
            " !document.getElementById('kv-settings').hidden"))

    def open_page(self):
        """Opens the page in the shell anew; returns the seconds until the
        settings showed."""
        self.driver.switch_to.default_content()
        start = time.monotonic()
        self.driver.get(URL + "/kvinkjetopt")
        self.enter_frame()
        self.shown("the page's first view")
        return time.monotonic() - start

    def idle(self, step="the page's action"):
        self.until(step, lambda d: self.js(
            "return document.getElementById('kv-main').getAttribute('aria-busy') === 'false'"))

    def click(self, element_id, step=None):
        self.driver.find_element(By.ID, element_id).click()
        self.idle(step or f"the action of {element_id}")

    def focused(self):
        return self.js("return document.activeElement ? document.activeElement.id : null")

    def row(self, option):
        return self.driver.find_element(By.CSS_SELECTOR, f".kv-row[data-option='{option}']")

    def value(self, option):
        return self.row(option).find_element(By.CSS_SELECTOR, "select, input").get_attribute("value")

    def choose(self, option, token):
        Select(self.row(option).find_element(By.TAG_NAME, "select")).select_by_value(token)

    def type_number(self, option, text):
        field = self.row(option).find_element(By.TAG_NAME, "input")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)

    def read_path(self, path):
        """Names `path` in the path field and reads it with Enter."""
        field = self.driver.find_element(By.ID, "kv-rc-path")
        field.send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
        if path:
            field.send_keys(str(path))
        field.send_keys(Keys.ENTER)
        self.idle(f"reading {path or 'the default rc file'}")

    def pick_model(self, command):
        Select(self.driver.find_element(By.ID, "kv-model")).select_by_value(command)
        self.idle(f"reading the settings of {command}")

    def message(self, region):
        """[kind, text] of a live region, or None while it is empty."""
        return self.js("const a = document.getElementById(arguments[0]);"
                       "return a.textContent ? [a.dataset.kind, a.textContent] : null", region)

    def alert(self):
        return self.message("kv-action-alert") or self.message("kv-alert")

    def status(self):
        return self.message("kv-action-status") or self.message("kv-status")

    def refusal(self, option):
        return self.js("const r = arguments[0].querySelector('.kv-refusal');"
                       "return r.hidden ? null : r.textContent", self.row(option))

    def diff(self, box="kv-diff"):
        return self.js("return [...document.getElementById(arguments[0]).children]"
                       ".map(e => [e.tagName, e.textContent, e.dataset.eol || ''])", box)

    def dialog_open(self):
        return self.js("return document.getElementById('kv-confirm').open")

    def escalate(self):
        """Administrative access through the shell's own dialog."""
        self.driver.switch_to.default_content()
        self.driver.find_element(By.XPATH, "//button[normalize-space()='Limited access']").click()
        self.until("the shell's privilege dialog", EC.visibility_of_element_located(
            (By.CSS_SELECTOR, "input[type='password']"))).send_keys(PASSWORD)
        self.driver.find_element(By.XPATH, "//button[normalize-space()='Authenticate']").click()
        self.until("administrative access", EC.presence_of_element_located(
            (By.XPATH, "//button[normalize-space()='Administrative access']")))
        self.enter_frame()
        self.until("the page after administrative access",
                   lambda d: self.js("return document.getElementById('kv-access').hidden"))
        self.idle("the page's read after administrative access")

    def set_style(self, style):
        """The shell's light or dark style, as its menu sets it."""
        self.driver.switch_to.default_content()
        self.js("localStorage.setItem('shell:style', arguments[0]);"
                "window.dispatchEvent(new CustomEvent('cockpit-style', {detail: {style: arguments[0]}}))",
                style)
        self.driver.switch_to.frame(self.driver.find_element(By.NAME, FRAME))
        self.until(f"the page in the {style} style", lambda d: self.js(
            "return document.documentElement.classList.contains('kv-dark') === arguments[0]",
            style == "dark"))

    def axe(self, name):
        """axe-core inside the page's frame with the WCAG 2.0 A and AA and
        2.1 AA rules, none disabled; records and checks the violations."""
        if not self.js("return typeof axe === 'object'"):
            self.js(Path(AXE).read_text(encoding="utf-8"))
        got = self.driver.execute_async_script("""
            const done = arguments[0];
            axe.run(document, {runOnly: {type: "tag", values: ["wcag2a", "wcag2aa", "wcag21aa"]}})
                .then(r => done({violations: r.violations.map(v => ({id: v.id, impact: v.impact,
                                  nodes: v.nodes.map(n => n.target.join(" ") + ": " + n.failureSummary)})),
                                 passes: r.passes.length}),
                      ex => done({error: String(ex)}));
            """)
        violations = got.get("violations", [])
        axe_runs.append((name, got.get("passes", 0), violations, got.get("error")))
        check(f"axe: {name}: no violation", "error" not in got and not violations,
              got.get("error") or "; ".join(f"{v['id']} ({v['impact']}): {v['nodes']}" for v in violations))


def diff_matches(rows, old, new):
    """Whether the rows turn `old` into `new` with the fewest changed lines."""
    def joined(kinds):
        return [text.encode() + (b"" if eol == "none" else b"\n")
                for tag, text, eol in rows if tag in kinds]
    kept = sum(1 for tag, _, _ in rows if tag == "SPAN")
    return (joined(("SPAN", "DEL")) == lines(old) and joined(("SPAN", "INS")) == lines(new)
            and kept == common_length(lines(old), lines(new)))


# (old, new) file bytes whose line diff the page's own module makes.
DIFF_CASES = [
    (b"", b""),
    (b"", b"a\nb\n"),
    (b"a\nb\n", b""),
    (b"a\nb\nc\n", b"a\nb\nc\n"),
    (b"a\nb", b"a\nb\n"),
    (b"a\nb\nc\nd\n", b"d\nc\nb\na\n"),
    (b"x\na\nb\nx\na\nb\n", b"a\nb\nx\nx\na\n"),
    (b"# comment\n[p]\nMedia = Plain\r\nBrightness=5\n", b"[p]\nMedia=Glossy\nBrightness=5\n"),
    (b"k=\xff\n", b"k=\xfe\n"),
    # Rows the rewrite adds around a line it keeps.
    (b"Media=Plain\n", b"[p]\nKVResolution=600\nMedia=Plain\nBrightness=0\n"),
    (b"\n\n\n", b"\n"),
]

# (old, new, the admin's keys, what the rewrite does beyond them: changed,
# dropped, added lines).
REWRITE_CASES = [
    (SAMPLE_RC, SAMPLE_RC.replace(b"Media=Plain", b"Media=Glossy"), ["Media"], [0, 0, 0]),
    (SAMPLE_RC, SAMPLE_RC.replace(b"KVResolution=600\nBResolution=Fast",
                                  b"KVResolution=150\nBResolution=PlainFast"),
     ["BResolution", "KVResolution"], [0, 0, 0]),
    # A comment and an unknown row dropped, a row normalised.
    (b"[p]\n# mine\nMedia=Plain\nPaperType = A4\nUnknown=1\n", b"[p]\nMedia=Glossy\nPaperType=A4\n",
     ["Media"], [1, 2, 0]),
    # A second line of the admin's own row dropped.
    (b"Media=Plain\nMedia=Inkjet\n", b"Media=Glossy\n", ["Media"], [0, 1, 0]),
    # The admin's row written where the file had none: only the change.
    (b"[p]\n", b"[p]\nMedia=Glossy\n", ["Media"], [0, 0, 0]),
    # Rows the rewrite adds, and a header it rewrites.
    (b"[a]\nMedia=Plain\n", b"[b]\nMedia=Glossy\nBrightness=0\n", ["Media"], [1, 0, 1]),
    # Another file altogether.
    (b"# sudo.conf\nPath askpass /usr/bin/x\nSet disable_coredump false\n\n",
     b"[kx100]\nMedia=Glossy\n", ["Media"], [1, 3, 0]),
]

# What the page shows of file bytes: the tool's escapes for controls, bidi
# controls and bytes that are not UTF-8.
SHOWN_CASES = [
    (b"Media=Plain", "Media=Plain"),
    (b"a\\b", "a\\\\b"),
    (b"\x1b[31mA4\x1b]0;x\x07", "\\x1b[31mA4\\x1b]0;x\\x07"),
    (b"tab\there\r", "tab\\there\\r"),
    (b"\xc3\xa9t\xc3\xa9", "\u00e9t\u00e9"),
    (b"\xe2\x80\xaeevil", "\\u202eevil"),
    (b"\xc2\x9b", "\\u009b"),
    (b"\xff\xc3", "\\xff\\xc3"),
    (b"\xc0\xaf", "\\xc0\\xaf"),
    (b"\xed\xa0\x80", "\\xed\\xa0\\x80"),
    (b"\xf0\x9f\x96\xa8", "\U0001f5a8"),
    (b"\x7f", "\\x7f"),
    (b"one\xe2\x80\xa8two", "one\\u2028two"),
]

# The tool's messages as the page shows them: as they come, the tool's own
# escapes kept, only a control character from elsewhere made visible.
MESSAGE_CASES = [
    ("Error: /srv/a\\\\b :cannot open file !!", "Error: /srv/a\\\\b :cannot open file !!"),
    ("Error: -md \\x1b[2J :invalid option !!", "Error: -md \\x1b[2J :invalid option !!"),
    ("raw\x1b[2J\nline", "raw\\x1b[2J\\nline"),
]

# The tool's messages, and the option each names.
REFUSAL_CASES = [
    ("Error: -md Inkjet :prohibited item is selected !!", "-md"),
    ("Error: -brit 99 :out of setting range !!", "-brit"),
    ("Error: -md plain :invalid option !!", "-md"),
    ("Error: invalid option !!", None),
    ("Error: /srv/lp0.rc :cannot open file !!", None),
    ("Error: invalid printer name at rc-file !!", None),
]


def modules(b):
    """The page's own modules, as the browser loads them, on tables of cases."""
    got = b.driver.execute_async_script("""
        const [diffCases, rewriteCases, shownCases, messageCases, refusalCases, done] = arguments;
        Promise.all([import("./diff.js"), import("./text.js"), import("./tool.js")])
            .then(([diff, text, tool]) => done({
                diffs: diffCases.map(([a, b]) => diff.lineDiff(new Uint8Array(a), new Uint8Array(b))
                    .map(r => [r.kind, [...r.line.bytes], r.line.eol])),
                rewrites: rewriteCases.map(([a, b, keys]) => {
                    const c = diff.rewriteChange(new Uint8Array(a), new Uint8Array(b), new Set(keys));
                    return [c.other.changed, c.other.dropped, c.other.added, c.otherLines];
                }),
                shown: shownCases.map(bytes => text.shownBytes(new Uint8Array(bytes))),
                messages: messageCases.map(message => text.shownMessage(message)),
                refused: refusalCases.map(message => tool.refusedOption(message)),
            })).catch(ex => done({error: String(ex)}));
        """, [[list(a), list(b)] for a, b in DIFF_CASES],
        [[list(a), list(b), keys] for a, b, keys, _ in REWRITE_CASES],
        [list(a) for a, _ in SHOWN_CASES], [m for m, _ in MESSAGE_CASES], [m for m, _ in REFUSAL_CASES])
    if not check("the page's modules load", "error" not in got, got.get("error", "")):
        return
    for (old, new), rows in zip(DIFF_CASES, got["diffs"]):
        def joined(kinds):
            return [bytes(line) + (b"\n" if eol else b"") for kind, line, eol in rows if kind in kinds]
        kept = sum(1 for kind, _, _ in rows if kind == "same")
        ok = (joined(("same", "del")) == lines(old) and joined(("same", "add")) == lines(new)
              and kept == common_length(lines(old), lines(new)))
        check(f"the line diff of {old!r} and {new!r} is exact and shortest", ok, repr(rows))
    for (old, new, keys, want), counts in zip(REWRITE_CASES, got["rewrites"]):
        check(f"the rewrite of {old[:40]!r} to {new[:40]!r} beyond {keys}: changed, dropped, added {want}",
              counts == want + [sum(want)], repr(counts))
    for (data, want), shown in zip(SHOWN_CASES, got["shown"]):
        check(f"{data!r} shows as {want!r}", shown == want, repr(shown))
    for (message, want), shown in zip(MESSAGE_CASES, got["messages"]):
        check(f"the message {message!r} shows as {want!r}", shown == want, repr(shown))
    for (message, option), refused in zip(REFUSAL_CASES, got["refused"]):
        check(f"{message!r} names {option}", refused == option, repr(refused))


def limited(b):
    """Limited access; the first view when the first model cannot be read."""
    timings["open to settings shown (limited access)"] = b.open_page()
    modules(b)
    rc_before = state(RC)
    check("the page lists both models",
          b.js("return [...document.querySelectorAll('#kv-model option')].map(o => o.textContent)")
          == ["ka200", "kx100"])
    status, _, err = tool("--show", "--json", command=KA200)
    alert = b.message("kv-alert") or ("", "")
    check("the first view: ka200's failure in its own words",
          status == 1 and alert[0] == "error"
          and alert[1] == f"Cannot read ka200's settings (status 1): {err}", f"{alert!r}, the tool: {err!r}")
    check("the first view opens kx100, the first model whose settings can be read",
          b.js("return document.getElementById('kv-model').value") == KX100
          and b.js("return document.getElementById('kv-printer').textContent") == "kx100"
          and "kx100" in (b.message("kv-status") or ["", ""])[1])
    check("the page says access is limited",
          "Limited access" in b.js("return document.getElementById('kv-access').textContent"))
    check("Media shows Plain, as the file says", b.value("-md") == "Plain", b.value("-md"))
    b.choose("-md", "Glossy")
    b.click("kv-apply")
    alert = b.alert()
    check("Apply with limited access says administrative access is needed",
          alert is not None and alert[0] == "error" and "Administrative access is needed" in alert[1],
          repr(alert))
    check("focus stays on Apply", b.focused() == "kv-apply", b.focused())
    check("the rc file and the marker are untouched", state(RC) == rc_before and read(MARKER) is None)
    b.driver.save_screenshot(str(OUT / "limited.png"))
    b.click("kv-revert")


def preview_and_apply(b):
    """Escalate; a changed row says so; Preview announces its diff; a plain
    Apply writes at once and says what it wrote."""
    b.escalate()
    rc_before = state(RC)
    b.choose("-md", "Glossy")
    b.choose("-reso", "PlainFast")
    b.type_number("-brit", "10")
    badge = b.js("const r = arguments[0]; const c = r.querySelector('select');"
                 "const b = r.querySelector('.kv-badge');"
                 "return [r.classList.contains('kv-changed'), b.textContent,"
                 " (c.getAttribute('aria-describedby') || '').split(' ').includes(b.id)]", b.row("-md"))
    check("a changed row says so in text and in its control's description",
          badge == [True, "changed from Plain", True], repr(badge))
    check("an unchanged row says nothing",
          b.js("return arguments[0].querySelector('.kv-badge').textContent", b.row("-pt")) == "")
    b.click("kv-preview-button")
    check("focus stays on Preview", b.focused() == "kv-preview-button", b.focused())
    status, dry, err = tool("--dry-run", "-md", "Glossy", "-reso", "PlainFast", "-brit", "10")
    check("the tool's own dry run succeeds", status == 0, err)
    rows = b.diff()
    check("Preview shows exactly the dry run's diff", diff_matches(rows, rc_before[0], dry), repr(rows))
    check("Preview's summary is announced in a status region",
          b.js("const s = document.getElementById('kv-action-status');"
               "return [s.getAttribute('role'), s.textContent]")
          == ["status", "Preview: 4 lines removed, 4 added."],
          repr(b.message("kv-action-status")))
    check("Preview leaves the rc file and the marker alone",
          state(RC) == rc_before and read(MARKER) is None)
    b.driver.save_screenshot(str(OUT / "preview.png"))
    b.click("kv-apply")
    check("a change of only the admin's rows (KVResolution with BResolution) is written at once",
          not b.dialog_open() and read(RC) == dry)
    status_text = b.message("kv-action-status") or ("", "")
    check("Apply says what it wrote",
          status_text == ["success", "Applied Media=Glossy, BResolution=PlainFast, Brightness=10 "
                                     f"to {INF}/kvkx100rc."], repr(status_text))
    check("focus stays on Apply", b.focused() == "kv-apply", b.focused())
    check("the page re-reads Glossy and 10",
          b.value("-md") == "Glossy" and b.value("-brit") == "10", (b.value("-md"), b.value("-brit")))
    check("the marker names the rc file", read(MARKER) == f"{INF}/kvkx100rc".encode(), repr(read(MARKER)))
    shown = b.js("return document.getElementById('kv-model-files').textContent")
    check("the page shows the marker's new rc path", f"{INF}/kvkx100rc" in shown.split("Marker names")[-1],
          shown)
    b.js("window.scrollTo(0, 0)")
    b.driver.save_screenshot(str(OUT / "cockpit.png"))


def numbers(b):
    """Numbers compared as the tool reads them: -0, +7 and 007 are no change
    where the file holds 0 and 7."""
    b.type_number("-brit", "7")
    b.click("kv-apply")
    check("Brightness 7 is written", b"Brightness=7\n" in read(RC))
    for option, text in (("-brit", "007"), ("-brit", "+7"), ("-cont", "-0"), ("-cont", " 0 ")):
        before = state(RC)
        b.type_number(option, text)
        marked = b.js("return arguments[0].classList.contains('kv-changed')", b.row(option))
        b.click("kv-preview-button")
        summary = b.message("kv-action-status")
        b.click("kv-apply")
        applied = b.message("kv-action-status")
        check(f"{option} {text!r} is no change: not marked, Preview and Apply say so, nothing written",
              not marked and summary == ["info", "Preview: No change: the file would stay as it is."]
              and applied == ["info", "Nothing to apply: no setting was changed."] and state(RC) == before,
              repr((marked, summary, applied)))
        b.click("kv-revert")
    check("focus stays on Revert", b.focused() == "kv-revert", b.focused())
    b.type_number("-brit", "+8")
    b.click("kv-apply")
    check("+8 is applied as 8", b"Brightness=8\n" in read(RC)
          and (b.message("kv-action-status") or ["", ""])[1].startswith("Applied Brightness=8 "),
          repr(b.message("kv-action-status")))


def install_click_log(b):
    """Every click in the current document, with its wall-clock and
    performance-timeline time."""
    b.js("if (!window.kvTestClicks) { window.kvTestClicks = [];"
         " document.addEventListener('click', e => window.kvTestClicks.push("
         "  {id: e.target.id, wall: Date.now(), perf: e.timeStamp}), true); }")


def apply_timings(b):
    """Ten plain Applies: from the click to the rc file written, and to the
    page read again; and the runs of the tool they made."""
    install_click_log(b)
    written, reread, runs = [], [], {}
    for value in range(1, 11):
        b.type_number("-brit", str(value))
        watch = FileWatch(RC)
        b.click("kv-apply", f"Apply number {value}")
        at = watch.done()
        got = b.js("""
            const click = window.kvTestClicks[window.kvTestClicks.length - 1];
            const apply = performance.getEntriesByName("kv apply").pop();
            const runs = performance.getEntriesByType("measure")
                .filter(m => m.name.startsWith("kv run ") && m.startTime >= click.perf)
                .map(m => [m.name.slice(7), m.duration]);
            return {click, end: apply.startTime + apply.duration, runs};""")
        if at is not None:
            written.append(at - got["click"]["wall"] / 1000)
        reread.append((got["end"] - got["click"]["perf"]) / 1000)
        for name, duration in got["runs"]:
            runs.setdefault(name, []).append(duration / 1000)
    check("ten Applies each wrote the rc file", len(written) == 10, repr(written))
    if written:
        timings["Apply to the rc file written (median of 10)"] = statistics.median(written)
    timings["Apply to the page read again (median of 10)"] = statistics.median(reread)
    for name, durations in sorted(runs.items()):
        timings[f"  of which one run of {name} (median of {len(durations)})"] = statistics.median(durations)


def reread_differs(b):
    """Another writer between the rewrite and the page's read again: the
    page says the file differs from the dry run."""
    def meddle():
        data = read(RC) + b"# another writer\n"
        temporary = RC.with_name("meddle.tmp")
        put(temporary, data)
        os.replace(temporary, RC)
    b.type_number("-cont", "3")
    watch = FileWatch(RC, then=meddle)
    b.click("kv-apply", "Apply with another writer after it")
    watch.done()
    alert = b.message("kv-action-alert") or ("", "")
    check("another writer after the rewrite: the page says the file differs from the dry run",
          alert[0] == "warning" and "differs from what the dry run wrote" in alert[1]
          and (b.message("kv-action-status") or ["", ""])[1].startswith("Applied Contrast=3 "),
          repr((alert, b.message("kv-action-status"))))
    put(RC, read(RC).replace(b"# another writer\n", b""))
    b.click("kv-load")
    check("focus stays on Read", b.focused() == "kv-load", b.focused())


def swapped_for_fifo(b):
    """The rc name swapped for a FIFO after the settings were read: Preview
    gives the tool's message at once, and administrative access still
    answers afterwards (the page reads rc bytes only through the tool)."""
    path = QUEUES / "swapped.rc"
    put(path, SAMPLE_RC)
    b.read_path(path)
    b.choose("-md", "Inkjet")
    path.unlink()
    os.mkfifo(path, 0o644)
    start = time.monotonic()
    b.driver.find_element(By.ID, "kv-preview-button").click()
    b.idle("Preview of an rc name swapped for a FIFO")
    elapsed = time.monotonic() - start
    timings["Preview of an rc name swapped for a FIFO to the tool's message"] = elapsed
    status, _, err = tool("--print-rc", "-rcfile", str(path))
    alert = b.alert() or ("", "")
    check("a FIFO under Preview: the tool's own message within a few seconds",
          status == 1 and elapsed < 5 * max(1.0, wait_seconds() / 30) and alert[0] == "error"
          and alert[1] == f"No preview (status 1): {err}", f"{elapsed:.1f} s, {alert!r}, the tool says {err!r}")
    path.unlink()
    put(path, SAMPLE_RC)
    b.click("kv-apply", "Apply after the FIFO (administrative access still answers)")
    check("administrative access still answers: Apply writes the file afterwards",
          b"Media=Inkjet\n" in read(path), repr(read(path)))
    b.read_path("")


def refusals(b):
    """Values refused by the tool show its status and message; nothing changes."""
    func = read(FUNC)
    FUNC.write_bytes(func.replace(b"Media={Plain,Inkjet,", b"Media={Plain,"))
    cases = [
        ("-md", lambda: b.choose("-md", "Inkjet"), 11, "Error: -md Inkjet :prohibited item is selected !!"),
        ("-brit", lambda: b.type_number("-brit", "99"), 12, "Error: -brit 99 :out of setting range !!"),
    ]
    for option, change, status, message in cases:
        rc_before, marker_before = state(RC), state(MARKER)
        b.click("kv-revert")
        change()
        b.click("kv-apply")
        alert = b.alert() or ("", "")
        check(f"{option}: the page shows status {status} and the tool's message",
              alert == ["error", f"Not applied: the tool refuses the change (status {status}): {message}"],
              repr(alert))
        refusal = b.refusal(option) or ""
        check(f"{option}: the refusal stands beside the option", message in refusal, repr(refusal))
        check(f"{option}: the rc file and the marker are unchanged",
              state(RC) == rc_before and state(MARKER) == marker_before)
    FUNC.write_bytes(func)
    b.click("kv-revert")


def hostile(b):
    """Markup and terminal controls from an rc file show as text."""
    path = QUEUES / "hostile.rc"
    put(path, b"[<img/src/onerror=kvOwned=1>]\n"
              b"Media=<img/src/onerror=kvOwned=2>\n"
              b"PaperType=\x1b[31mA4\x1b]0;x\x07\n"
              b"SlowDrying=ON\n"
              b"Brightness=5\n")
    b.read_path(path)
    b.click("kv-preview-button")
    shown = b.js("return document.getElementById('kv-main').textContent")
    check("the header's markup shows as text", "<img/src/onerror=kvOwned=1>" in shown)
    check("a value's markup shows as text in the notes", "<img/src/onerror=kvOwned=2>" in shown)
    check("terminal controls show as escapes", "\\x1b[31mA4\\x1b]0;x\\x07" in shown)
    slow = b.js("const s = arguments[0].querySelector('select');"
                "return [s.value, s.selectedOptions[0].textContent]", b.row("-sd"))
    check("a token the model does not offer is selected and shown as such",
          slow == ["ON", "ON (not offered by this model)"], repr(slow))
    check("no element and no handler came from the file",
          b.js("return document.querySelectorAll('img').length === 0 && window.kvOwned === undefined"))
    # A path with a backslash, a line separator and a control: the tool
    # escapes what it echoes, and the page shows its message as it comes.
    odd = f"{QUEUES}/no\\such\u2028\x1b.rc"
    b.js("const f = document.getElementById('kv-rc-path'); f.value = arguments[0];"
         "document.getElementById('kv-load').focus()", odd)
    b.click("kv-load", "reading a path with a backslash and controls")
    status, _, err = tool("--show", "--json", "-rcfile", odd)
    alert = b.message("kv-alert") or ("", "")
    check("the tool's message shows as it comes, its escapes not doubled",
          status == 1 and alert == ["error", f"Cannot read kx100's settings (status 1): {err}"]
          and "\x1b" not in alert[1], f"{alert!r}, the tool: {err!r}")
    b.collect_console()
    noise = [e for e in console if "/kvinkjetopt/" in e["message"]
             and (e["level"] in ("SEVERE", "WARNING") or "Content Security Policy" in e["message"])]
    check("the browser's console has nothing from the page", not noise, repr(noise))


def confirmations(b):
    """A rewrite that does more than the admin changed asks first, in a
    dialog that keeps focus and cancels on Escape; by keyboard."""
    path = QUEUES / "lp1.rc"
    put(path, SAMPLE_RC.replace(b"[kx100]", b"[lp1]"))
    default_before, marker_before = read(RC), read(MARKER)
    field = b.driver.find_element(By.ID, "kv-rc-path")
    b.js("document.getElementById('kv-model').focus()")
    b.driver.switch_to.active_element.send_keys(Keys.TAB)
    check("Tab moves from the model to the path field", b.focused() == "kv-rc-path")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(str(path), Keys.ENTER)
    b.idle("reading lp1.rc")
    check("the path field reads the other queue, and keeps focus",
          b.js("return document.getElementById('kv-printer').textContent") == "lp1"
          and b.focused() == "kv-rc-path", b.focused())
    b.row("-md").find_element(By.TAG_NAME, "select").send_keys("K")
    apply = b.driver.find_element(By.ID, "kv-apply")
    b.js("arguments[0].focus()", apply)
    check("the focused button shows its focus",
          b.js("return getComputedStyle(arguments[0]).outlineStyle", apply) != "none")
    before = state(path)
    apply.send_keys(Keys.ENTER)
    b.until("the dialog for a file whose header is not the model", lambda d: b.dialog_open())
    reasons = b.js("return document.getElementById('kv-confirm-reasons').textContent")
    check("a file whose header names another printer asks first, saying why",
          "header names the printer lp1, not the model kx100" in reasons, reasons)
    check("the dialog opens with focus on Cancel", b.focused() == "kv-confirm-cancel", b.focused())
    inside = []
    for _ in range(4):
        b.driver.switch_to.active_element.send_keys(Keys.TAB)
        inside.append(b.js("return document.getElementById('kv-confirm').contains(document.activeElement)"))
    b.driver.switch_to.active_element.send_keys(Keys.SHIFT, Keys.TAB)
    inside.append(b.js("return document.getElementById('kv-confirm').contains(document.activeElement)"))
    check("Tab and Shift+Tab stay in the dialog", all(inside), repr(inside))
    b.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    b.idle("the page after Escape in the dialog")
    check("Escape closes the dialog and writes nothing",
          not b.dialog_open() and state(path) == before and read(MARKER) == marker_before
          and b.message("kv-action-status") == ["info", "Not applied: the rc file is unchanged."],
          repr(b.message("kv-action-status")))
    check("focus returns to Apply after the dialog", b.focused() == "kv-apply", b.focused())

    status, dry, err = tool("--dry-run", "-rcfile", str(path), "-md", "KestovaGlossyR")
    b.driver.switch_to.active_element.send_keys(Keys.ENTER)
    b.until("the dialog again", lambda d: b.dialog_open())
    b.driver.switch_to.active_element.send_keys(Keys.TAB)
    check("Tab reaches Apply anyway", b.focused() == "kv-confirm-apply", b.focused())
    b.driver.switch_to.active_element.send_keys(Keys.ENTER)
    b.idle("the rewrite after the dialog")
    check("confirmed: the other queue's file holds the dry run's bytes", status == 0 and read(path) == dry, err)
    check("the model's own rc file stays as it was", read(RC) == default_before)
    check("the marker now names the other queue", read(MARKER) == str(path).encode()
          and marker_before != read(MARKER))

    # A file the rewrite changes beyond the admin's row: the dialog, then the
    # whole count in the message.
    path = QUEUES / "lp2.rc"
    put(path, SAMPLE_RC.replace(b"[kx100]\n", b"[kx100]\n# my note\n")
        .replace(b"PaperType=A4", b"PaperType = A4") + b"Unknown=1\n")
    b.read_path(path)
    b.choose("-md", "Glossy")
    status, dry, err = tool("--dry-run", "-rcfile", str(path), "-md", "Glossy")
    gone = set(lines(read(path))) - set(lines(dry))
    new = set(lines(dry)) - set(lines(read(path)))
    check("the tool's dry run drops the note and the unknown row and normalises PaperType",
          status == 0 and gone == {b"# my note\n", b"PaperType = A4\n", b"Unknown=1\n", b"Media=Plain\n"}
          and new == {b"PaperType=A4\n", b"Media=Glossy\n"}, repr((gone, new, err)))
    before = state(path)
    b.driver.find_element(By.ID, "kv-apply").click()
    b.until("the dialog for a rewrite beyond the change", lambda d: b.dialog_open())
    summary = b.js("return document.getElementById('kv-confirm-summary').textContent")
    check("the dialog says the count in words, and nothing is written before the answer",
          "4 lines removed and 2 added, 3 lines of them beyond your change" in summary
          and state(path) == before, summary)
    rows = b.diff("kv-confirm-diff")
    check("the dialog shows the whole rewrite", diff_matches(rows, before[0], dry), repr(rows))
    b.driver.find_element(By.ID, "kv-confirm-apply").click()
    b.idle("the rewrite after the dialog")
    message = b.message("kv-action-status") or ("", "")
    check("the message says what the rewrite did in full",
          message == ["success", f"Applied Media=Glossy to {path}; the tool also rewrote "
                                 "3 other lines (1 changed, 2 dropped)."] and read(path) == dry,
          repr(message))
    b.read_path("")


def remembered(b):
    """The first view opens the model last used in this browser."""
    put(RC2, SAMPLE_RC.replace(b"[kx100]", b"[ka200]"))
    b.open_page()
    check("with ka200 readable, the page opens kx100, the model used last",
          b.js("return document.getElementById('kv-printer').textContent") == "kx100"
          and b.message("kv-alert") is None, repr(b.message("kv-alert")))
    b.js("document.getElementById('kv-model').focus()")
    b.pick_model(KA200)
    check("picking ka200 shows its settings, focus on the model",
          b.js("return document.getElementById('kv-printer').textContent") == "ka200"
          and b.focused() == "kv-model", b.focused())
    b.open_page()
    check("opened again, the page shows ka200",
          b.js("return [document.getElementById('kv-model').value,"
               " document.getElementById('kv-printer').textContent]") == [KA200, "ka200"])


def tool_processes(command):
    """Ids of the processes running `command` to rewrite (not a dry run)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
        except (OSError, ValueError):
            continue
        if argv[0] == command.encode() and b"--dry-run" not in argv and b"--print-rc" not in argv \
                and b"--show" not in argv:
            found.append(entry.name)
    return found


def drift(b):
    """With the folder lock held, the rewrite waits: every control is off,
    the model cannot be changed meanwhile, and the write reaches only the
    model on screen."""
    b.pick_model(KX100)
    other_rc, other_marker = state(RC2), state(MARKER2)
    b.choose("-md", "KestovaQG30Matte")
    folder = os.open(INF_DIR, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        b.driver.find_element(By.ID, "kv-apply").click()
        b.until("the rewrite waiting for the folder lock", lambda d: tool_processes(KX100))
        live = b.js("return [...document.getElementById('kv-main').querySelectorAll('button, select, input')]"
                    ".filter(c => !c.disabled && c.getAttribute('aria-disabled') !== 'true')"
                    ".map(c => c.id)")
        check("while the rewrite waits, every control is off", live == [], repr(live))
        check("the button that started it keeps focus", b.focused() == "kv-apply", b.focused())
        try:
            Select(b.driver.find_element(By.ID, "kv-model")).select_by_value(KA200)
        except (WebDriverException, NotImplementedError):
            pass
        b.js("const s = document.getElementById('kv-model'); s.value = arguments[0];"
             "s.dispatchEvent(new Event('change'))", KA200)
        check("a change of the model meanwhile is put back",
              b.js("return document.getElementById('kv-model').value") == KX100)
    finally:
        fcntl.flock(folder, fcntl.LOCK_UN)
        os.close(folder)
    b.idle("the rewrite after the folder lock was freed")
    check("the write reached kx100, the model on screen", b"Media=KestovaQG30Matte\n" in read(RC))
    check("nothing reached ka200", state(RC2) == other_rc and state(MARKER2) == other_marker)
    shown = b.js("return [document.getElementById('kv-model').value,"
                 " document.getElementById('kv-printer').textContent,"
                 " document.getElementById('kv-model-files').textContent.includes('kvkx100func')]")
    check("the page still shows kx100: model, settings and files", shown == [KX100, "kx100", True],
          repr(shown))


def views(b, width, style, shots):
    """The four views at one width and style, each checked by axe-core."""
    name = f"{style}, {width} px"
    path = QUEUES / "views.rc"
    put(path, SAMPLE_RC.replace(b"[kx100]", b"[lp9]"))
    b.read_path(path)
    b.axe(f"settings, {name}")
    if width == 400:
        check(f"nothing overflows sideways ({name})",
              b.js("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
              b.js("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]"))
    func = read(FUNC)
    FUNC.write_bytes(func.replace(b"Media={Plain,Inkjet,", b"Media={Plain,"))
    try:
        b.choose("-md", "Inkjet")
        b.click("kv-apply", f"a refused Apply ({name})")
        b.axe(f"a refusal, {name}")
    finally:
        FUNC.write_bytes(func)
    b.click("kv-revert")
    b.choose("-md", "Glossy")
    b.click("kv-preview-button", f"Preview ({name})")
    b.axe(f"a preview, {name}")
    if shots:
        b.js("arguments[0].scrollIntoView({block: 'center'})", b.row("-md"))
        b.driver.save_screenshot(str(OUT / f"changed-row-{style}.png"))
    b.driver.find_element(By.ID, "kv-apply").click()
    b.until(f"the dialog ({name})", lambda d: b.dialog_open())
    b.axe(f"the dialog, {name}")
    if shots:
        b.driver.save_screenshot(str(OUT / f"dialog-{style}.png"))
    b.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    b.idle(f"the page after the dialog ({name})")
    b.click("kv-revert")


def looks(b):
    """Light and dark, 1280 and 400 pixels: the four views with axe-core,
    and in the dark the pointer on Apply and the focus on it."""
    if not AXE:
        print("skip: the axe-core checks: KV_AXE does not name axe-core's axe.min.js (Debian has no "
              "axe-core package and the autopkgtest no npm; .ci/run installs it from the npm registry)")
    for style in ("light", "dark"):
        b.set_style(style)
        if style == "dark":
            check("the page follows the shell's dark style",
                  b.js("return getComputedStyle(document.documentElement).backgroundColor")
                  == "rgb(27, 29, 33)")
        for width in (1280, 400):
            b.driver.switch_to.default_content()
            b.driver.set_window_size(width, 900)
            b.enter_frame()
            if AXE:
                views(b, width, style, shots=width == 1280)
            elif width == 1280:
                b.choose("-md", "Glossy")
                b.js("arguments[0].scrollIntoView({block: 'center'})", b.row("-md"))
                b.driver.save_screenshot(str(OUT / f"changed-row-{style}.png"))
                b.click("kv-revert")
            if width == 400:
                b.js("window.scrollTo(0, 0)")
                b.driver.save_screenshot(str(OUT / f"narrow-{style}.png"))
        if style == "dark":
            b.driver.switch_to.default_content()
            b.driver.set_window_size(1280, 900)
            b.enter_frame()
            b.driver.save_screenshot(str(OUT / "dark.png"))
            apply = b.driver.find_element(By.ID, "kv-apply")
            ActionChains(b.driver).move_to_element(apply).perform()
            hovered = b.js("return getComputedStyle(arguments[0]).backgroundColor", apply)
            check("the hovered Apply takes the hover colour", hovered == "rgb(0, 77, 153)", hovered)
            if AXE:
                b.axe("dark, the pointer on Apply")
            ActionChains(b.driver).move_to_element(b.driver.find_element(By.TAG_NAME, "h1")).perform()
            b.js("document.getElementById('kv-revert').focus()")
            for _ in range(2):
                b.driver.switch_to.active_element.send_keys(Keys.SHIFT, Keys.TAB)
            check("Apply has keyboard focus, shown",
                  b.focused() == "kv-apply" and b.js("return document.activeElement.matches(':focus-visible')"
                                                     " && getComputedStyle(document.activeElement)"
                                                     ".outlineStyle !== 'none'"))
            if AXE:
                b.axe("dark, the focus on Apply")
    b.set_style("light")
    b.read_path("")


def menu_timings(b):
    """Ten times: the shell anew, a click on the page's menu entry, the
    settings shown; also from the page module's first line."""
    from_click, from_module = [], []
    for _ in range(10):
        b.driver.switch_to.default_content()
        b.driver.get(URL + "/system")
        entry = b.until("the shell's menu entry of the page",
                        EC.element_to_be_clickable((By.CSS_SELECTOR, "a[href='/kvinkjetopt']")))
        install_click_log(b)
        entry.click()
        b.enter_frame()
        b.shown("the page opened from the menu")
        frame = b.js("const shown = performance.getEntriesByName('kv-settings-shown')[0];"
                     "const module = performance.getEntriesByName('kv-module-start')[0];"
                     "return [performance.timeOrigin + shown.startTime, shown.startTime - module.startTime]")
        b.driver.switch_to.default_content()
        click = b.js("const c = window.kvTestClicks.pop(); return performance.timeOrigin + c.perf")
        from_click.append((frame[0] - click) / 1000)
        from_module.append(frame[1] / 1000)
    timings["menu click to settings shown (median of 10)"] = statistics.median(from_click)
    timings["  from the page module's first line (median of 10)"] = statistics.median(from_module)
    b.enter_frame()


def main():
    start = time.monotonic()
    if AXE and not Path(AXE).is_file():
        check(f"axe-core is at {AXE}", False)
    b = Browser()
    try:
        b.login()
        for scenario in (limited, preview_and_apply, numbers, apply_timings, reread_differs,
                         swapped_for_fifo, refusals, hostile, confirmations, remembered, drift, looks,
                         menu_timings):
            try:
                scenario(b)
            except (StepTimeout, WebDriverException) as ex:
                # One broken scenario fails, and the others still run.
                check(f"{scenario.__name__}: {ex.msg if isinstance(ex, WebDriverException) else ex}", False)
                b.driver.save_screenshot(str(OUT / f"{scenario.__name__}-timeout.png"))
                try:
                    b.open_page()
                except (StepTimeout, WebDriverException) as again:
                    check(f"the page opens again after {scenario.__name__}: {again}", False)
                    break
    finally:
        b.quit()
    timings["the whole browser test"] = time.monotonic() - start
    with open(OUT / "timings.txt", "w", encoding="utf-8") as out:
        for name, seconds in timings.items():
            out.write(f"{name}: {seconds:.3f} s\n")
            print(f"time: {name}: {seconds:.3f} s")
    if axe_runs:
        with open(OUT / "axe.txt", "w", encoding="utf-8") as out:
            for name, passes, violations, error in axe_runs:
                out.write(f"{name}: {len(violations)} violations, {passes} rules passed"
                          f"{', ' + error if error else ''}\n")
        print(f"axe: {len(axe_runs)} runs (wcag2a, wcag2aa, wcag21aa), "
              f"{sum(len(v) for _, _, v, _ in axe_runs)} violations")
    print(f"browser: {results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
