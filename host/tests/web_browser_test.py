#!/usr/bin/env python3
"""The web console in a real browser: headless Chromium, driven through its WebDriver.

Usage: web_browser_test.py HOST_PROGRAM [--screenshot PNG]

Starts `HOST_PROGRAM serve` on a free loopback port against the simulator's built-in demo bus
(the program must read the sample device configuration, as the demo stage's does), opens the
page, renames a device, switches its LED, runs two self tests, gives the cabin module an ID by
broadcast, uploads a firmware image and follows the bar to its end, checking what the page
shows at every step; then checks the phone-sized layout and that the browser logged no error
(a script or style the page's policy refused would show there). --screenshot keeps a picture
of the console.

Exit status 0 passed, 1 failed, 77 skipped: Chromium, its driver or Selenium is missing (the
message says which).
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
WAIT = 20  # seconds: the bound of every wait for the page


def skip(why):
    print("web browser test: SKIPPED: " + why, flush=True)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:
    skip("python3-selenium is not installed (scripts/install-deps.sh browser): %s" % e)


class Failure(Exception):
    pass


def start_console(host):
    """`serve` on a free loopback port; returns (process, base URL)."""
    env = dict(os.environ)
    env.pop("ZULCAN_SIM_BUS", None)  # the built-in demo bus
    proc = subprocess.Popen([host, "serve", "--listen", "127.0.0.1:0"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    found = {}

    def read():
        for line in proc.stdout:
            match = re.match(r"^Web console at (http://127\.0\.0\.1:\d+/)$", line.strip())
            if match:
                found["url"] = match.group(1)
                ready.set()
        ready.set()

    ready = threading.Event()
    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(60) or "url" not in found:
        proc.kill()
        raise Failure("the console printed no address: %s" % proc.stderr.read())
    return proc, found["url"]


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1280,1000",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="zulcan-chromium-")):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


class Page:
    def __init__(self, driver):
        self.d = driver

    def wait(self, what, condition, timeout=WAIT):
        try:
            return WebDriverWait(self.d, timeout, poll_frequency=0.05,
                                 ignored_exceptions=[StaleElementReferenceException]).until(
                lambda d: condition())
        except TimeoutException:
            raise Failure("the page did not show %s within %d s; notice: %r" %
                          (what, timeout, self.text("#notice-text")))

    def find(self, css):
        return self.d.find_element(By.CSS_SELECTOR, css)

    def text(self, css):
        """The element's text as it reads, or None; the table is redrawn as it changes, so the
        page is asked in one step."""
        return self.d.execute_script(
            "const e = document.querySelector(arguments[0]);"
            "return e ? e.innerText.trim() : null;", css)

    def click(self, css):
        for _ in range(5):
            try:
                self.find(css).click()
                return
            except StaleElementReferenceException:
                continue
        raise Failure("could not click " + css)

    def row(self, name):
        return '#items tr[data-name="%s"]' % name

    def cell(self, name, column):
        return self.text(self.row(name) + " td." + column)

    def shows_notice(self, text):
        return text in (self.text("#notice-text") or "")

    def select(self, name):
        self.click(self.row(name) + " td.name button")
        self.wait("the panel of " + name, lambda: self.text("#panel-title") == name)


def run(host, screenshot):
    if not os.access(CHROMIUM, os.X_OK) or not os.access(DRIVER, os.X_OK):
        skip("Chromium or its driver is not installed (%s, %s; scripts/install-deps.sh "
             "browser)" % (CHROMIUM, DRIVER))
    proc, url = start_console(host)
    driver = None
    try:
        driver = browser()
        page = Page(driver)
        driver.get(url)
        page.wait("the demo bus", lambda: len(driver.find_elements(
            By.CSS_SELECTOR, "#items tbody tr")) == 5)
        page.wait("the live stream", lambda: page.text("#live") == "live")
        check(page.cell("Hoist Drive Left", "present") == "yes", "Hoist Drive Left is present")
        check(page.cell("Cabin IO Module", "id") == "10", "the cabin module shows ID 10")

        # Rename: the table and the panel follow.
        page.select("Hoist Drive Left")
        check(page.text("#panel-sub") == "QM-Drive 400", "the panel shows the type")
        field = page.find("#rename-input")
        field.clear()
        field.send_keys("Hoist Left")
        page.click("#rename-form button")
        page.wait("the new name", lambda: page.text(page.row("Hoist Left")) is not None and
                  page.text("#panel-title") == "Hoist Left")
        check(page.shows_notice('Renamed "Hoist Drive Left" to "Hoist Left"'),
              "the notice says what was renamed")
        check(page.text(page.row("Hoist Drive Left")) is None, "the old name is gone")

        # LED: the switch and the table's column.
        check(page.cell("Hoist Left", "led") == "off", "the LED starts off")
        page.click("#led-switch")
        page.wait("the LED on", lambda: page.cell("Hoist Left", "led") == "on" and
                  page.find("#led-switch").get_attribute("aria-checked") == "true")

        # Self test, passing and failing.
        page.click("#selftest-run")
        page.wait("the self test passed", lambda: page.text("#selftest-verdict") == "passed")
        check("Result: passed" in page.text("#selftest-report"), "the report is shown")
        page.select("Shaft Temperature Sensor")
        page.click("#selftest-run")
        page.wait("the self test failed", lambda: page.text("#selftest-verdict") == "failed")
        check("Probe 2 open circuit: FAILED" in page.text("#selftest-report"),
              "the failing report is shown")
        check(page.shows_notice('self test of "Shaft Temperature Sensor" failed'),
              "the failure is told")
        check(not page.find("#rename-input").is_enabled(), "renaming is off for this type")

        # A device ID by broadcast: on the demo bus someone holds the cabin module's button,
        # so the plug-in's prompt comes with the answer.
        page.select("Cabin IO Module")
        field = page.find("#id-input")
        field.clear()
        field.send_keys("12")
        page.click("#id-form button")
        page.wait("the new ID", lambda: page.cell("Cabin IO Module", "id") == "12")
        page.wait("the done notice", lambda: page.shows_notice(
            "Please press the user button on the device within 5 seconds — "
            'Done: device ID of "Cabin IO Module" set to 12 (was 10)'))

        # A firmware image: the bar goes to its end.
        page.select("Hoist Left")
        image = os.path.join(tempfile.mkdtemp(prefix="zulcan-image-"), "qm-drive-400-2.5.bin")
        with open(image, "wb") as f:
            f.write(os.urandom(48 * 1024))
        page.find("#firmware-file").send_keys(image)
        page.click("#firmware-start")
        values = set()
        notices = set()

        def finished():
            values.add(int(page.find("#firmware-progress").get_attribute("value")))
            notices.add(page.text("#notice-text"))
            return page.text("#firmware-result") == 'Firmware of "Hoist Left" updated'

        page.wait("the update's end", finished, timeout=60)
        check(page.find("#firmware-progress").get_attribute("value") == "100",
              "the bar is full")
        check(any(0 < v < 100 for v in values), "the bar moved on its way (saw %s)" %
              sorted(values))
        check('Updating the firmware of "Hoist Left" with qm-drive-400-2.5.bin (49152 bytes)'
              in notices, "the start names the image (saw %s)" % notices)

        page.select("Hoist Left")
        if screenshot:
            driver.save_screenshot(screenshot)

        # A phone: one column, nothing wider than the screen.
        driver.set_window_size(390, 844)
        page.wait("the phone layout", lambda: driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth"))
        check(page.find("#items").is_displayed(), "the table shows on a phone")

        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check(not errors, "the browser logged no error: %s" % errors)
    finally:
        if driver is not None:
            driver.quit()
        proc.terminate()
        try:
            status = proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Failure("the console did not end within 30 s of SIGTERM")
    if status != 0:
        raise Failure("the console ended with status %d: %s" % (status, proc.stderr.read()))


def check(condition, what):
    if not condition:
        raise Failure(what)


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--screenshot"):
        print(__doc__, file=sys.stderr)
        return 2
    started = time.monotonic()
    try:
        run(sys.argv[1], sys.argv[3] if len(sys.argv) == 4 else None)
    except Failure as e:
        print("web browser test: FAILED: %s" % e, flush=True)
        return 1
    print("web browser test: passed in %.1f s" % (time.monotonic() - started), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
