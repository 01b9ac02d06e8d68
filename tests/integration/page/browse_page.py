#!/usr/bin/python3
"""Drives headless Chromium against a device's page at a plain-HTTP network address.

Checks the list, a byte-identical download, the PIN form, copying a text where the asynchronous
clipboard is missing, a hostile name shown as text and downloaded as an attachment, and sending
a file and a text (accepted on the device by the caller). Saves screenshots. Exit status 0 when
every check passed; each failed check is printed."""

import argparse
import hashlib
import json
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def wait_for(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def downloaded(folder, name, timeout=30):
    path = os.path.join(folder, name)

    def done():
        partial = [f for f in os.listdir(folder) if f.endswith(".crdownload")]
        return path if os.path.exists(path) and not partial else None

    return wait_for(done, timeout)


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def item_named(driver, name):
    for item in driver.find_elements(By.CSS_SELECTOR, "li.item"):
        if item.find_element(By.CSS_SELECTOR, ".name").text == name:
            return item
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--expect", required=True, help="JSON: device, file, fileSha256, locked, lockedSha256, pin, "
                                                         "text, hostile, send")
    parser.add_argument("--downloads", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    expect = json.loads(args.expect)
    os.makedirs(args.downloads, exist_ok=True)
    os.makedirs(args.screenshots, exist_ok=True)

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--lang=en-US", "--window-size=1280,800",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="qf-chromium-")):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": args.downloads,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
        "intl.accept_languages": "en-US,en",
    })
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(30)
    try:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": args.downloads})
        driver.get(args.url)

        # The list, with the hostile name as plain text.
        check(driver.find_element(By.TAG_NAME, "h1").text == expect["device"], "the device's name is the heading")
        names = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "li.item .name")]
        for name in (expect["file"], expect["locked"], expect["hostile"]):
            check(name in names, "listed: " + name)
        check(no_alert(driver), "no alert ran")
        check(driver.execute_script("return document.images.length") == 0, "no image element in the page")
        check(driver.execute_script("return window.isSecureContext") is False, "the page is not a secure context")

        # A plain download, byte for byte.
        item_named(driver, expect["file"]).find_element(By.CSS_SELECTOR, "a.button").click()
        path = downloaded(args.downloads, expect["file"])
        check(path is not None and sha256(path) == expect["fileSha256"], "the download is byte-identical")

        # The hostile name downloads as an attachment and never opens in the page's origin.
        hostile = item_named(driver, expect["hostile"])
        href = hostile.find_element(By.CSS_SELECTOR, "a.button").get_attribute("href")
        head = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {method: 'HEAD'}).then(r => done([r.headers.get('content-disposition'),"
            " r.headers.get('content-security-policy'), r.headers.get('x-content-type-options')]),"
            " () => done([null, null, null]));", href)
        check(head[0] is not None and head[0].startswith("attachment"), "the hostile file is an attachment")
        check(head[1] == "sandbox; default-src 'none'", "the hostile file comes with a sandboxing policy")
        check(head[2] == "nosniff", "the hostile file is not sniffed")
        page_url = driver.current_url
        hostile.find_element(By.CSS_SELECTOR, "a.button").click()
        time.sleep(1)
        check(driver.current_url == page_url, "the page stays after the hostile download")
        check(no_alert(driver), "no alert after the hostile download")
        saved = wait_for(lambda: [f for f in os.listdir(args.downloads)
                                  if f.endswith(".html") and not f.endswith(".crdownload")], 30)
        check(bool(saved), "the hostile file was saved as a download")

        # The PIN form: a wrong PIN is refused with a page, the right one downloads the file.
        locked = item_named(driver, expect["locked"])
        locked.find_element(By.CSS_SELECTOR, "input[name=pin]").send_keys("0000")
        locked.find_element(By.CSS_SELECTOR, "form.unlock button").click()
        wait_for(lambda: "unlock" in driver.current_url, 10)
        check("Incorrect PIN" in driver.find_element(By.TAG_NAME, "body").text, "a wrong PIN is refused")
        check("pin" not in driver.current_url.split("/page/unlock/")[-1], "the PIN is not in the address")
        driver.get(args.url)
        locked = item_named(driver, expect["locked"])
        locked.find_element(By.CSS_SELECTOR, "input[name=pin]").send_keys(expect["pin"])
        locked.find_element(By.CSS_SELECTOR, "form.unlock button").click()
        path = downloaded(args.downloads, expect["locked"])
        check(path is not None and sha256(path) == expect["lockedSha256"], "the PIN form downloads the file")
        history = driver.execute_script("return performance.getEntriesByType('navigation').map(e => e.name)")
        check(all(expect["pin"] not in entry for entry in history), "the PIN is in no address visited")

        # Copying a text without the asynchronous clipboard.
        driver.get(args.url)
        check(driver.execute_script("return navigator.clipboard === undefined"), "no asynchronous clipboard here")
        driver.execute_script(
            "window.qfCopied = null;"
            "document.addEventListener('copy', () => {"
            "  const a = document.activeElement;"
            "  window.qfCopied = a.value.substring(a.selectionStart, a.selectionEnd); });")
        text_item = item_named(driver, expect["textName"])
        text_item.find_element(By.CSS_SELECTOR, "button.copy").click()
        status = wait_for(lambda: text_item.find_element(By.CSS_SELECTOR, ".copy-status").text, 5)
        check(status == "Copied", "the Copy button says Copied (" + str(status) + ")")
        check(driver.execute_script("return window.qfCopied") == expect["text"], "the whole text was copied")

        # Sending a file and a text; the device accepts them.
        form = driver.find_element(By.ID, "send")
        form.find_element(By.CSS_SELECTOR, "input[type=file]").send_keys(expect["send"])
        form.find_element(By.CSS_SELECTOR, "textarea").send_keys("hello from the browser")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        result = wait_for(lambda: form.find_element(By.CSS_SELECTOR, ".status").text in ("Sent", "Declined")
                          and form.find_element(By.CSS_SELECTOR, ".status").text, 90, 0.25)
        check(result == "Sent", "the send ends with Sent (" + str(result) + ")")

        # Screenshots: phone and desktop, light and dark, left-to-right and right-to-left.
        driver.execute_cdp_cmd("Network.enable", {})
        for language in ("en", "ar"):
            driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Accept-Language": language}})
            for width, height in ((390, 844), (1280, 800)):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
                for scheme in ("light", "dark"):
                    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    driver.get(args.url)
                    if language == "ar":
                        check(driver.execute_script("return document.documentElement.dir") == "rtl",
                              "Arabic reads right to left")
                    name = "page-%s-%dx%d-%s" % (language, width, height, scheme)
                    driver.save_screenshot(os.path.join(args.screenshots, name + ".png"))
                    # The whole page too, to see the sending form below the fold.
                    full = driver.execute_script("return document.documentElement.scrollHeight")
                    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": full, "deviceScaleFactor": 1, "mobile": width < 600})
                    driver.save_screenshot(os.path.join(args.screenshots, name + "-whole.png"))
                    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    finally:
        driver.quit()

    print("%d failed" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
