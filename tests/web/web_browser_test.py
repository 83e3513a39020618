"""Loads the web view in headless Chromium while the demo scene plays and
finds the scene's calls in the channel table and in the calls list, at
desktop and at phone size. Screenshots go to the folder given."""
import os
import sys

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

URL, ARTIFACTS = sys.argv[1], sys.argv[2]
SCENE_SECONDS = 40  # how long the page may take to show what the scene holds

# The demo's calls on their channels as its ID files name them: title and ID of
# the target, and of the caller where the scene has one.
CHANNEL_CALLS = {
    "2": ("Fire Dispatch", "#0064", "#04D2"),
    "3": ("Police North", "#00C9", None),
    "5": ("Ambulance", "#019A", None),
    "6": ("Battalion 2", "#07D2", "#07D1"),
}

# What the page shows, read in one go: the page redraws its tables at each
# update, so elements looked up one by one could be gone in between.
FACTS_SCRIPT = """
const text = (element, selector) => { const e = element.querySelector(selector); return e ? e.textContent : ''; };
const rows = (selector) => Array.from(document.querySelectorAll(selector)).map((row) => ({
  channel: row.dataset.channel, state: row.className, mark: text(row, 'td.mark'),
  target: text(row, 'td.target'), caller: text(row, 'td.caller'), length: text(row, 'td.length'),
  titleWidth: row.querySelector('td.target .title') ? row.querySelector('td.target .title').offsetWidth : 0,
}));
const root = document.documentElement;
return {
  channels: rows('#channels tbody tr'), calls: rows('#calls tbody tr'),
  system: text(document, '#system'), quality: text(document, '#quality'), mask: text(document, '#mask'),
  link: text(document, '#link'), overflow: root.scrollWidth - root.clientWidth, loadedOnce: window.loadedOnce === true,
};
"""


def facts(driver):
    return driver.execute_script(FACTS_SCRIPT)


def shows_calls(page):
    rows = {row["channel"]: row for row in page["channels"]}
    for channel, (title, shown_id, caller) in CHANNEL_CALLS.items():
        row = rows.get(channel)
        if row is None or "call" not in row["state"].split() or title not in row["target"] or shown_id not in row["target"]:
            return False
        if caller and caller not in row["caller"]:
            return False
    return True


def patch_call_ended(page):
    # The patch call on channel 4 ends when the scene calls group 305 there instead.
    return any(row["channel"] == "4" and row["length"].endswith(" s") and float(row["length"][:-2]) > 0
               for row in page["calls"])


def quality(page):
    text = page["quality"]
    return int(text[len("Quality "):-1]) if text.startswith("Quality ") and text.endswith("%") else -1


def browser(width, height):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--hide-scrollbars", f"--window-size={width},{height}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(width, height)
    return driver


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def look(width, height, name):
    driver = browser(width, height)
    try:
        driver.get(URL)
        driver.execute_script("window.loadedOnce = true;")
        try:
            page = WebDriverWait(driver, SCENE_SECONDS, poll_frequency=0.2).until(
                lambda d: (lambda p: p if shows_calls(p) and patch_call_ended(p) and quality(p) >= 90 else None)(facts(d)))
        except TimeoutException:
            driver.save_screenshot(os.path.join(ARTIFACTS, name + "-failed.png"))
            print("FAIL: the scene's calls did not show at", name, "size; the page says:")
            print(driver.execute_script("return document.body.innerText;"))
            sys.exit(1)
        check(page["loadedOnce"], "the page reloaded to update")
        listed = " ".join(row["target"] for row in page["calls"])
        for title, _, _ in CHANNEL_CALLS.values():
            check(title in listed, f"{title} is not in the calls list: {listed}")
        check(page["system"] == "SysId: 0005", f"the site is not shown: {page['system']}")
        check(page["mask"] == "mask standard", f"the decided mask is not shown: {page['mask']}")
        check(page["link"] == "live", "the page is not live")
        marked = [row for row in page["channels"] if "followed" in row["state"].split()]
        check(len(marked) == 1 and marked[0]["mark"] == "*", "the followed call is not marked once")
        check(page["overflow"] <= 0, f"the page is {page['overflow']} px wider than the {width} px window")
        for row in page["channels"]:
            if row["channel"] in CHANNEL_CALLS:
                check(row["titleWidth"] >= 60, f"channel {row['channel']}'s title is squeezed at {name} size")
        driver.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))
    finally:
        driver.quit()


HISTORY_SCRIPT = """
const rows = (selector) => Array.from(document.querySelectorAll(selector)).map((row) => row.textContent);
const summary = document.getElementById('summary');
return { calls: rows('#history tbody tr'), hours: rows('#hours tbody tr'), last: rows('#last tbody tr'),
  summary: summary.hidden ? '' : document.getElementById('summary-title').textContent };
"""


# The history page lists the calls that ended, and a group's link opens its last calls and hours.
def look_at_history(name):
    driver = browser(1280, 800)
    try:
        driver.get(URL + "history.html")
        try:
            # Most of the scene's calls last until it ends; one that another call replaced is there soon.
            WebDriverWait(driver, SCENE_SECONDS, poll_frequency=1).until(
                lambda d: d.execute_script(HISTORY_SCRIPT)["calls"] or d.execute_script("showCalls();"))
            link = driver.find_elements("css selector", "#history td.target a")[0]
            shown = link.text
            link.click()
            page = WebDriverWait(driver, 10, poll_frequency=0.2).until(
                lambda d: (lambda p: p if p["summary"] and p["hours"] and p["last"] else None)(
                    d.execute_script(HISTORY_SCRIPT)))
        except TimeoutException:
            driver.save_screenshot(os.path.join(ARTIFACTS, name + "-failed.png"))
            print("FAIL: the history page did not show the scene's calls; it says:")
            print(driver.execute_script("return document.body.innerText;"))
            sys.exit(1)
        check(page["summary"] == "group " + shown, f"the summary of {shown} is of {page['summary']}")
        check(all(shown in row for row in page["last"]), f"a call of another group in the last calls of {shown}")
        driver.save_screenshot(os.path.join(ARTIFACTS, name + ".png"))
    finally:
        driver.quit()


look(1280, 800, "web-desktop")
look(390, 844, "web-phone")
look_at_history("web-history")
print("the scene's calls show at desktop and phone size, and in the history; screenshots in", ARTIFACTS)
