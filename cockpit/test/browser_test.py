#!/usr/bin/python3
"""The printer settings page, driven in headless Chromium through Cockpit.

Started by run_browser_test.sh, which serves Cockpit on KV_URL in namespaces
where the sample model's files lie in KV_SCRATCH. Logs in as KV_USER through
the real login page, with limited access first, then through the shell's
privilege dialog. Prints one line per check and "N passed, M failed".
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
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

# The files as they lie inside the namespaces, and where this test sees them:
# the sample's state folder, which the link in /opt leads to there.
INF = "/opt/kestova/Printers/kx100/inf"
RC = SCRATCH / "state/kvkx100rc"
FUNC = SCRATCH / "state/kvkx100func"
MARKER = SCRATCH / "var-tmp/lprng_kx100_rcname"
QUEUES = SCRATCH / "queues"
FRAME = "cockpit1:localhost/kvinkjetopt"
WAIT = 30

results = {"passed": 0, "failed": 0}
timings = {}
console = []


def check(name, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok or not detail else f"\n    {detail}"),
          flush=True)
    return ok


def tool(*args):
    """The installed sample command, run in the namespaces as root (the
    process namespace too: the tool reopens files through its /proc)."""
    run = subprocess.run(["nsenter", f"--target={NS_PID}", "--mount", "--pid", "--",
                          "/usr/bin/kvinkjetopt_kx100", *args], capture_output=True, check=False)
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
        self.wait = WebDriverWait(self.driver, WAIT)

    def quit(self):
        self.collect_console()
        self.driver.quit()

    def collect_console(self):
        console.extend(self.driver.get_log("browser"))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def login(self):
        self.driver.get(URL + "/")
        self.wait.until(EC.visibility_of_element_located((By.ID, "login-user-input"))).send_keys(USER)
        self.driver.find_element(By.ID, "login-password-input").send_keys(PASSWORD)
        self.driver.find_element(By.ID, "login-button").click()
        self.wait.until(EC.presence_of_element_located((By.XPATH, "//button[normalize-space()='Session']")))

    def open_page(self):
        """Opens the page in the shell; returns the seconds until the settings showed."""
        self.driver.switch_to.default_content()
        start = time.monotonic()
        self.driver.get(URL + "/kvinkjetopt")
        self.wait.until(EC.frame_to_be_available_and_switch_to_it((By.NAME, FRAME)))
        self.wait.until(lambda d: self.js(
            "const m = document.getElementById('kv-main');"
            "return m && m.getAttribute('aria-busy') === 'false' &&"
            " !document.getElementById('kv-settings').hidden"))
        return time.monotonic() - start

    def idle(self):
        self.wait.until(lambda d: self.js(
            "return document.getElementById('kv-main').getAttribute('aria-busy') === 'false'"))

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()
        self.idle()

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

    def alert(self):
        return self.js("const a = [...document.querySelectorAll('.kv-alert')].find(a => !a.hidden);"
                       "return a ? [a.dataset.kind, a.textContent] : null")

    def refusal(self, option):
        return self.js("const r = arguments[0].querySelector('.kv-refusal');"
                       "return r.hidden ? null : r.textContent", self.row(option))

    def diff(self):
        return self.js("return [...document.querySelectorAll('#kv-diff > *')]"
                       ".map(e => [e.tagName, e.textContent, e.dataset.eol || ''])")

    def escalate(self):
        """Administrative access through the shell's own dialog."""
        self.driver.switch_to.default_content()
        self.driver.find_element(By.XPATH, "//button[normalize-space()='Limited access']").click()
        self.wait.until(EC.visibility_of_element_located(
            (By.CSS_SELECTOR, "input[type='password']"))).send_keys(PASSWORD)
        self.driver.find_element(By.XPATH, "//button[normalize-space()='Authenticate']").click()
        self.wait.until(EC.presence_of_element_located(
            (By.XPATH, "//button[normalize-space()='Administrative access']")))
        self.wait.until(EC.frame_to_be_available_and_switch_to_it((By.NAME, FRAME)))
        self.wait.until(lambda d: self.js("return document.getElementById('kv-access').hidden"))
        self.idle()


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
        const [diffCases, shownCases, refusalCases, done] = arguments;
        Promise.all([import("./diff.js"), import("./text.js"), import("./tool.js")])
            .then(([diff, text, tool]) => done({
                diffs: diffCases.map(([a, b]) => diff.lineDiff(new Uint8Array(a), new Uint8Array(b))
                    .map(r => [r.kind, [...r.line.bytes], r.line.eol])),
                shown: shownCases.map(bytes => text.shownBytes(new Uint8Array(bytes))),
                refused: refusalCases.map(message => tool.refusedOption(message)),
            }), ex => done({error: String(ex)}));
        """, [[list(a), list(b)] for a, b in DIFF_CASES], [list(a) for a, _ in SHOWN_CASES],
        [m for m, _ in REFUSAL_CASES])
    if not check("the page's modules load", "error" not in got, got.get("error", "")):
        return
    for (old, new), rows in zip(DIFF_CASES, got["diffs"]):
        def joined(kinds):
            return [bytes(line) + (b"\n" if eol else b"") for kind, line, eol in rows if kind in kinds]
        kept = sum(1 for kind, _, _ in rows if kind == "same")
        ok = (joined(("same", "del")) == lines(old) and joined(("same", "add")) == lines(new)
              and kept == common_length(lines(old), lines(new)))
        check(f"the line diff of {old!r} and {new!r} is exact and shortest", ok, repr(rows))
    for (data, want), shown in zip(SHOWN_CASES, got["shown"]):
        check(f"{data!r} shows as {want!r}", shown == want, repr(shown))
    for (message, option), refused in zip(REFUSAL_CASES, got["refused"]):
        check(f"{message!r} names {option}", refused == option, repr(refused))


def limited(b):
    """1: limited access reads the sample, and Apply says why it cannot."""
    timings["open to settings shown (limited access)"] = b.open_page()
    modules(b)
    rc_before = state(RC)
    check("the page lists the sample model",
          b.js("return [...document.querySelectorAll('#kv-model option')].map(o => o.textContent)")
          == ["kx100"])
    check("the page says access is limited",
          "Limited access" in b.js("return document.getElementById('kv-access').textContent"))
    check("Media shows Plain, as the file says", b.value("-md") == "Plain", b.value("-md"))
    b.choose("-md", "Glossy")
    b.click("kv-apply")
    alert = b.alert()
    check("Apply with limited access says administrative access is needed",
          alert is not None and alert[0] == "error" and "Administrative access is needed" in alert[1],
          repr(alert))
    check("the rc file and the marker are untouched", state(RC) == rc_before and read(MARKER) is None)
    b.driver.save_screenshot(str(OUT / "limited.png"))
    b.click("kv-revert")


def preview_and_apply(b):
    """2: escalate; preview shows the dry run's diff; Apply writes it."""
    b.escalate()
    rc_before = state(RC)
    b.choose("-md", "Glossy")
    b.type_number("-brit", "10")
    b.click("kv-preview-button")
    status, dry, err = tool("--dry-run", "-md", "Glossy", "-brit", "10")
    check("the tool's own dry run succeeds", status == 0, err)
    rows = b.diff()
    check("Preview shows exactly the dry run's diff", diff_matches(rows, rc_before[0], dry), repr(rows))
    check("Preview leaves the rc file and the marker alone",
          state(RC) == rc_before and read(MARKER) is None)
    b.driver.save_screenshot(str(OUT / "preview.png"))
    start = time.monotonic()
    b.click("kv-apply")
    timings["Apply to the re-read settings"] = time.monotonic() - start
    alert = b.alert()
    check("Apply reports success", alert is not None and alert[0] == "success", repr(alert))
    check("the rc file holds the dry run's bytes", read(RC) == dry)
    check("the page re-reads Glossy and 10",
          b.value("-md") == "Glossy" and b.value("-brit") == "10", (b.value("-md"), b.value("-brit")))
    check("the marker names the rc file", read(MARKER) == f"{INF}/kvkx100rc".encode(), repr(read(MARKER)))
    shown = b.js("return document.getElementById('kv-model-files').textContent")
    check("the page shows the marker's new rc path", f"{INF}/kvkx100rc" in shown.split("Marker names")[-1],
          shown)
    b.js("window.scrollTo(0, 0)")
    b.driver.save_screenshot(str(OUT / "cockpit.png"))


def refusals(b):
    """3: values refused by the tool show its status and message; nothing changes."""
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
              alert[0] == "error" and f"(status {status})" in alert[1] and message in alert[1],
              repr(alert))
        refusal = b.refusal(option) or ""
        check(f"{option}: the refusal stands beside the option", message in refusal, repr(refusal))
        check(f"{option}: the rc file and the marker are unchanged",
              state(RC) == rc_before and state(MARKER) == marker_before)
    FUNC.write_bytes(func)
    b.click("kv-revert")


def hostile(b):
    """4: markup and terminal controls from an rc file show as text."""
    path = QUEUES / "hostile.rc"
    path.write_bytes(b"[<img/src/onerror=kvOwned=1>]\n"
                     b"Media=<img/src/onerror=kvOwned=2>\n"
                     b"PaperType=\x1b[31mA4\x1b]0;x\x07\n"
                     b"SlowDrying=ON\n"
                     b"Brightness=5\n")
    path.chmod(0o644)
    field = b.driver.find_element(By.ID, "kv-rc-path")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(str(path), Keys.ENTER)
    b.idle()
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
    b.collect_console()
    noise = [e for e in console if "/kvinkjetopt/" in e["message"]
             and (e["level"] in ("SEVERE", "WARNING") or "Content Security Policy" in e["message"])]
    check("the browser's console has nothing from the page", not noise, repr(noise))


def second_queue(b):
    """5: another queue's rc file, through the path field, by keyboard."""
    path = QUEUES / "lp1.rc"
    path.write_bytes(RC.read_bytes().replace(b"[kx100]", b"[lp1]"))
    path.chmod(0o644)
    default_before, marker_before = read(RC), read(MARKER)
    field = b.driver.find_element(By.ID, "kv-rc-path")
    b.js("document.getElementById('kv-model').focus()")
    b.driver.switch_to.active_element.send_keys(Keys.TAB)
    check("Tab moves from the model to the path field",
          b.js("return document.activeElement.id") == "kv-rc-path")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(str(path), Keys.ENTER)
    b.idle()
    check("the path field reads the other queue",
          b.js("return document.getElementById('kv-printer').textContent") == "lp1")
    b.row("-md").find_element(By.TAG_NAME, "select").send_keys("K")
    apply = b.driver.find_element(By.ID, "kv-apply")
    b.js("arguments[0].focus()", apply)
    check("the focused button shows its focus",
          b.js("return getComputedStyle(arguments[0]).outlineStyle", apply) != "none")
    status, dry, err = tool("--dry-run", "-rcfile", str(path), "-md", "KestovaGlossyR")
    apply.send_keys(Keys.ENTER)
    b.idle()
    check("the other queue's file holds the dry run's bytes", status == 0 and read(path) == dry, err)
    check("the model's own rc file stays as it was", read(RC) == default_before)
    check("the marker now names the other queue", read(MARKER) == str(path).encode()
          and marker_before != read(MARKER))


def looks(b):
    """The page at 400 pixels and in the dark style: screenshots to look at."""
    b.driver.switch_to.default_content()
    b.js("localStorage.setItem('shell:style', 'dark');"
         "window.dispatchEvent(new CustomEvent('cockpit-style', {detail: {style: 'dark'}}))")
    b.driver.switch_to.frame(b.driver.find_element(By.NAME, FRAME))
    b.wait.until(lambda d: b.js("return document.documentElement.classList.contains('kv-dark')"))
    check("the page follows the shell's dark style",
          b.js("return getComputedStyle(document.documentElement).backgroundColor") == "rgb(27, 29, 33)")
    b.driver.save_screenshot(str(OUT / "dark.png"))
    b.driver.switch_to.default_content()
    b.js("localStorage.setItem('shell:style', 'light');"
         "window.dispatchEvent(new CustomEvent('cockpit-style', {detail: {style: 'light'}}))")
    b.driver.set_window_size(400, 900)
    b.driver.switch_to.frame(b.driver.find_element(By.NAME, FRAME))
    time.sleep(0.5)
    check("nothing overflows sideways at 400 pixels",
          b.js("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          b.js("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]"))
    b.js("window.scrollTo(0, 0)")
    b.driver.save_screenshot(str(OUT / "narrow.png"))


def main():
    start = time.monotonic()
    b = Browser()
    try:
        b.login()
        for scenario in (limited, preview_and_apply, refusals, hostile, second_queue, looks):
            try:
                scenario(b)
            except TimeoutException as ex:
                check(f"{scenario.__name__}: the page answered in {WAIT} s", False, str(ex))
                b.driver.save_screenshot(str(OUT / f"{scenario.__name__}-timeout.png"))
    finally:
        b.quit()
    timings["the whole browser test"] = time.monotonic() - start
    with open(OUT / "timings.txt", "w", encoding="utf-8") as out:
        for name, seconds in timings.items():
            out.write(f"{name}: {seconds:.2f} s\n")
            print(f"time: {name}: {seconds:.2f} s")
    print(f"browser: {results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
