"""Plays a recording in headless Chromium: from the last calls of the live
view, and from the day's page of older recordings with the filter set to its
group and to another. Prints each audio element's duration as the browser
reports it ("live 3.000", "older 3.000") and the rows each filter kept."""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

URL, DAY, GROUP, OTHER = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

DURATION = """
const player = document.getElementById('player');
return player && player.readyState >= 1 && isFinite(player.duration) && player.duration > 0 ? player.duration : null;
"""


def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--autoplay-policy=no-user-gesture-required", "--mute-audio"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def played_duration(driver, button_selector):
    button = WebDriverWait(driver, 20).until(lambda d: d.find_element(By.CSS_SELECTOR, button_selector))
    button.click()
    return WebDriverWait(driver, 20).until(lambda d: d.execute_script(DURATION))


def rows_for(driver, who):
    driver.get(URL + "recordings.html?day=" + DAY + "&who=" + who.replace("#", "%23"))
    WebDriverWait(driver, 20).until(lambda d: "recordings" in d.find_element(By.ID, "count").text)
    return len(driver.find_elements(By.CSS_SELECTOR, "#recordings tbody tr"))


driver = browser()
try:
    driver.get(URL)
    print("live %.3f" % played_duration(driver, "#calls td.play button.play"))
    print("rows %s %d" % (OTHER, rows_for(driver, OTHER)))
    print("rows %s %d" % (GROUP, rows_for(driver, GROUP)))
    print("older %.3f" % played_duration(driver, "#recordings td.play button.play"))
finally:
    driver.quit()
