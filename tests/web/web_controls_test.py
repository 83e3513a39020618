"""Works the web page's controls in headless Chromium against the tracker
playing the demo scene, next to the same changes made with the keys in its
terminal, and checks the receiver's bytes, the screen and the page."""
import http.client
import os
import subprocess
import sys
import time
from urllib.parse import urlparse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

URL, TOKEN, SOCKET, SESSION, WORK, ARTIFACTS = sys.argv[1:7]
PORT = urlparse(URL).port
# What the AR8000 is sent to tune to the demo site's channels 2 and 3.
CHANNEL_2, CHANNEL_3 = b"RF0851512500\r", b"RF0852012500\r"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def wait(condition, what, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail(what)


def received():
    with open(os.path.join(WORK, "received"), "rb") as bytes_:
        return bytes_.read()


def keys(*typed):
    subprocess.run(["tmux", "-L", SOCKET, "send-keys", "-t", SESSION, *typed], check=True)


def row(number):
    text = subprocess.run(["tmux", "-L", SOCKET, "capture-pane", "-p", "-t", SESSION], check=True,
                          capture_output=True, text=True).stdout
    rows = text.split("\n")
    return rows[number - 1] if len(rows) >= number else ""


def hold_status():
    return row(3)[16:60].rstrip()


def tunes_to(before, *commands):
    """The receiver got exactly these commands after the first `before` bytes."""
    wanted = b"".join(commands)
    return lambda: received()[before:] == wanted


def post(form, headers, host="127.0.0.1"):
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=10)
    body = form.encode()
    connection.request("POST", "/control", body=body, headers={"Host": host, **headers,
                       "Content-Type": "application/x-www-form-urlencoded"})
    answer = connection.getresponse()
    text = answer.read().decode()
    connection.close()
    return answer.status, text


def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1280,900"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def said(driver):
    return driver.execute_script("return document.getElementById('said').textContent;")


def click(driver, selector):
    # The tables are drawn afresh at each update: the button is looked up as it is clicked.
    driver.execute_script("document.querySelector(arguments[0]).click();", selector)


def submit(driver, form, **fields):
    for name, value in fields.items():
        field = driver.find_element(By.CSS_SELECTOR, f"#{form} [name={name}]")
        if field.tag_name == "select":
            driver.execute_script("arguments[0].value = arguments[1];", field, value)
        else:
            field.clear()
            field.send_keys(value)
    driver.execute_script("arguments[0].requestSubmit();", driver.find_element(By.ID, form))


def answered(driver, text):
    wait(lambda: said(driver) == text, f"the page did not say {text!r}; it says {said(driver)!r}")
    driver.execute_script("document.getElementById('said').textContent = '';")


# The keys: hold group 201 (channel 3), then group 100 (channel 2).
wait(lambda: received().endswith(b"\r"), "the receiver got nothing")
mark = len(received())
keys("m00c9")
wait(tunes_to(mark, CHANNEL_3), "m00c9 did not tune the receiver to channel 3")
keys("m0064")
wait(tunes_to(mark, CHANNEL_3, CHANNEL_2), "m0064 did not tune the receiver to channel 2")
by_keys = received()[mark:]

driver = browser()
try:
    driver.get(URL)
    wait(lambda: driver.find_element(By.ID, "controls").is_displayed(), "the page shows no controls")
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#channels tbody tr.call"), "the page shows no calls")
    if driver.find_elements(By.CSS_SELECTOR, "#channels button.hold"):
        fail("the rows offer to hold a call before the login")
    driver.find_element(By.ID, "token").send_keys("not-the-token")
    driver.execute_script("document.getElementById('login').requestSubmit();")
    wait(lambda: said(driver) == "wrong token", "a wrong token was not refused")
    if driver.find_element(By.ID, "actions").is_displayed():
        fail("the controls show after a wrong token")
    driver.find_element(By.ID, "token").send_keys(TOKEN)
    driver.execute_script("document.getElementById('login').requestSubmit();")
    wait(lambda: driver.find_element(By.ID, "actions").is_displayed(), "the controls do not show after the login")
    if TOKEN in driver.current_url:
        fail("the token is in the page's address")

    # The buttons: hold the call of channel 3's row (group 201), then group 100 by its ID.
    mark = len(received())
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "#channels tr[data-channel='3'] button.hold"),
         "channel 3's row offers no hold")
    click(driver, "#channels tr[data-channel='3'] button.hold")
    answered(driver, "holding the call on channel 3")
    wait(tunes_to(mark, CHANNEL_3), "holding channel 3's row did not tune the receiver to channel 3")
    submit(driver, "hold", action="holdGroup", id="#0064")
    answered(driver, "holding group #0064")
    wait(tunes_to(mark, CHANNEL_3, CHANNEL_2), "holding group 0064 did not tune the receiver to channel 2")
    if received()[mark:] != by_keys:
        fail(f"the buttons sent {received()[mark:]!r}, the keys {by_keys!r}")
    if hold_status() != "Holding: Group=#0064 Fire Dispatch" or "H=Hold/srch" not in row(42):
        fail(f"the screen does not show the hold: {hold_status()!r} / {row(42)!r}")

    # Refused: without the token, a wrong one, another site's name or page, too large a body.
    change = "action=holdCall&channel=5"
    bearer = {"Authorization": "Bearer " + TOKEN}
    for what, status, attempt in [
        ("no token", 401, lambda: post(change, {})),
        ("a wrong token", 403, lambda: post(change, {"Authorization": "Bearer " + TOKEN[:-1]})),
        ("a foreign Host", 403, lambda: post(change, bearer, host="attacker.example")),
        ("a foreign Origin", 403, lambda: post(change, {**bearer, "Origin": "http://attacker.example"})),
        ("a large body", 413, lambda: post(change + "&" + "x" * 5000, bearer)),
    ]:
        got, text = attempt()
        if got != status or TOKEN in text:
            fail(f"with {what} the answer was {got} {text!r}, not {status}")
    # Commands are carried out in order: once this one is answered, any before it would have been too.
    if post("action=none", bearer)[0] != 400:
        fail("an unknown action was not refused")
    if hold_status() != "Holding: Group=#0064 Fire Dispatch":
        fail(f"a refused request changed the hold: {hold_status()!r}")

    # Next as Down, from the same hold; a hold marks the call it follows, so
    # previous starts from a place of its own and is only seen to hold a call.
    # Calls of the demo come and go between the key and the click, so the two
    # are compared a few times and must agree once.
    def by_key_then_next():
        keys("m0064")
        wait(lambda: hold_status() == "Holding: Group=#0064 Fire Dispatch", "m0064 did not hold group 0064")
        keys("Down")
        wait(lambda: hold_status() != "Holding: Group=#0064 Fire Dispatch", "Down did not move the hold")
        by_key = hold_status()
        submit(driver, "hold", action="holdGroup", id="64")
        answered(driver, "holding group #0064")
        click(driver, "#actions button[data-action='next']")
        answered(driver, "holding the next call")
        return by_key, hold_status()
    tries = [by_key_then_next() for _ in range(1)]
    while tries[-1][0] != tries[-1][1] and len(tries) < 4:
        tries.append(by_key_then_next())
    if tries[-1][0] != tries[-1][1]:
        fail(f"next and Down held different calls in {len(tries)} tries: {tries!r}")
    submit(driver, "hold", action="holdGroup", id="64")
    answered(driver, "holding group #0064")
    click(driver, "#actions button[data-action='previous']")
    answered(driver, "holding the previous call")
    if not hold_status().startswith("Holding: "):
        fail(f"previous holds nothing: {hold_status()!r}")

    submit(driver, "threshold", value="40")
    answered(driver, "scan threshold 40")
    wait(lambda: row(43).startswith("Scan Threshold set. Audio will not be monitored for prty > 40"),
         f"row 43 does not confirm the threshold: {row(43)!r}")
    click(driver, "#actions button[data-action='search']")
    answered(driver, "searching")
    wait(lambda: hold_status() == "Searching" and "h=Hold/srch" in row(42), "search did not resume")

    # A title with markup is the operator's text: stored, confirmed and shown as it is.
    submit(driver, "edit", kind="group", id="#0131", title="<b>Bold</b> South", priority="30", colour="14")
    answered(driver, "stored")
    wait(lambda: row(43).startswith("ID:131  Title:<b>Bold</b> South"), f"row 43 does not confirm the edit: {row(43)!r}")
    wait(lambda: driver.execute_script(
        "const row = document.querySelector(\"#channels tr[data-channel='4'] td.target .title\");"
        "return row && row.textContent === '<b>Bold</b> South';"), "the new title does not show on channel 4", 40)
    if driver.find_elements(By.CSS_SELECTOR, "#channels b, #calls b"):
        fail("the title's markup was taken as HTML")
    click(driver, "#actions button[data-action='save']")
    answered(driver, "saved")
    driver.save_screenshot(os.path.join(ARTIFACTS, "web-controls.png"))
finally:
    driver.quit()
print("the controls act as the keys do; refused requests change nothing")
