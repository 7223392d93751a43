#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Opens the page `bandfx demo` writes (out/demo/index.html) in headless
Chromium through chromedriver, as a visitor would, and checks it:

- it loads with no console error and fetches nothing but its own files;
- every picture loads, and each effect has one picture per slider position;
- moving a slider shows the picture of the new strength at once (its pixels
  change, except where the page says the effect passes frames through, where
  they stay the original's), and the magnified view follows;
- hovering over a picture and the check box show the original.

Usage: check_demo_page.py PATH/index.html
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message)


def start_chromedriver():
    """chromedriver on a free port of 127.0.0.1. Started here rather than by
    Selenium, which looks for it at "localhost", a name a bare root may lack."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    process = subprocess.Popen([shutil.which("chromedriver") or "/usr/bin/chromedriver", f"--port={port}"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process, f"http://127.0.0.1:{port}"
        except OSError:
            if process.poll() is not None:
                break
            time.sleep(0.1)
    process.kill()
    sys.exit("chromedriver did not start")


def browser(url, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    # The sandbox cannot start as root; anywhere else it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # chromedriver talks to the browser over a pipe, not a port at "localhost".
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--remote-debugging-pipe", "--window-size=1280,1000",
                 f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Remote(command_executor=url, options=options)


def shown_step(section):
    """The one step picture of a section that is displayed, or None."""
    shown = [img for img in section.find_elements(By.CSS_SELECTOR, "img.step") if img.is_displayed()]
    check(len(shown) == 1, f"{section.get_attribute('id')}: {len(shown)} step pictures shown at once, not one")
    return shown[0] if shown else None


def main(page):
    url = "file://" + os.path.abspath(page)
    profile = tempfile.mkdtemp(prefix="bandfx-chromium-")
    chromedriver, endpoint = start_chromedriver()
    driver = None
    try:
        driver = browser(endpoint, profile)
        driver.get(url)
        driver.execute_script("return document.readyState")

        # Every picture has arrived and decoded.
        broken = driver.execute_script(
            "return [...document.images].filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src)")
        check(not broken, f"pictures that did not load: {broken}")
        sheet = driver.find_elements(By.CSS_SELECTOR, "img[src='contact-sheet.png']")
        check(len(sheet) == 1, "the contact sheet is not on the page")
        # Self-contained: nothing but local files is fetched.
        remote = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name).filter(n => !n.startsWith('file:'))")
        check(not remote, f"fetched from outside the page's folder: {remote}")

        sections = driver.find_elements(By.CSS_SELECTOR, "section.effect")
        check(len(sections) > 0, "no effect sections")
        toggle = driver.find_element(By.ID, "show-original")
        for section in sections:
            name = section.get_attribute("id")
            title = section.find_element(By.TAG_NAME, "h2").text
            check(title.strip() != "", f"{name}: no name")
            slider = section.find_element(By.CSS_SELECTOR, "input[type=range]")
            low, high, step = (int(slider.get_attribute(a)) for a in ("min", "max", "step"))
            strengths = sorted(int(img.get_attribute("data-strength"))
                               for img in section.find_elements(By.CSS_SELECTOR, "img.step"))
            check(strengths == list(range(low, high + 1, step)),
                  f"{name}: pictures for strengths {strengths}, slider positions {low}..{high} by {step}")
            passes = bool(section.find_elements(By.CSS_SELECTOR, ".note"))
            pic = section.find_element(By.CSS_SELECTOR, ".pic")
            zoom = section.find_element(By.CSS_SELECTOR, ".zoom")
            driver.execute_script("arguments[0].scrollIntoView()", section)

            toggle.click()
            original = pic.screenshot_as_png
            toggle.click()

            seen = {}
            for key, expected in ((Keys.HOME, low), (Keys.ARROW_RIGHT, low + step), (Keys.END, high)):
                slider.send_keys(key)
                check(int(slider.get_attribute("value")) == expected,
                      f"{name}: slider at {slider.get_attribute('value')} after a key, not {expected}")
                img = shown_step(section)
                if img is None:
                    continue
                check(int(img.get_attribute("data-strength")) == expected,
                      f"{name}: slider at {expected} shows the picture of {img.get_attribute('data-strength')}")
                check(img.get_attribute("src") in zoom.value_of_css_property("background-image"),
                      f"{name}: the magnified view does not show {img.get_attribute('src')}")
                check(section.find_element(By.TAG_NAME, "output").text == str(expected),
                      f"{name}: the strength shown is not {expected}")
                seen[expected] = pic.screenshot_as_png
            if len(seen) == 3:
                if passes:
                    check(all(shot == original for shot in seen.values()),
                          f"{name}: said to pass frames through, but a strength changes the picture")
                else:
                    check(seen[low] != seen[high], f"{name}: moving the slider from {low} to {high} changes nothing")

        # The original: on hover over a picture, and everywhere with the box.
        first = sections[0]
        original = first.find_element(By.CSS_SELECTOR, ".pic .original")
        check(original.value_of_css_property("visibility") == "hidden", "the original shows without being asked for")
        driver.execute_script("arguments[0].scrollIntoView()", first)
        ActionChains(driver).move_to_element(first.find_element(By.CSS_SELECTOR, ".pic")).perform()
        check(original.value_of_css_property("visibility") == "visible", "hovering does not show the original")
        ActionChains(driver).move_to_element(first.find_element(By.TAG_NAME, "h2")).perform()
        toggle.click()
        hidden = driver.execute_script(
            "return [...document.querySelectorAll('.pic .original')]"
            ".filter(i => getComputedStyle(i).visibility !== 'visible').length")
        check(hidden == 0, f"the box leaves {hidden} originals hidden")

        errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        check(not errors, f"console errors: {errors}")
        print(f"page: {len(sections)} effects checked in Chromium {driver.capabilities.get('browserVersion')}")
    finally:
        if driver is not None:
            driver.quit()
        chromedriver.terminate()
        chromedriver.wait()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
