"""The web panel in headless Chromium (Selenium), on the simulated bus."""
import os
import shutil
import tempfile

import pytest
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

ARTIFACTS = os.environ.get("KAVEX_WEB_ARTIFACTS", tempfile.gettempdir())


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="kavex-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # As CI runs it (as root), and with no traffic but to 127.0.0.1.
    for arg in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--disable-default-apps", "--disable-extensions",
                "--user-data-dir=" + profile, "--window-size=1280,2400"]:
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def test_front_panel(panel, browser):
    d = browser
    wait = WebDriverWait(d, 20, ignored_exceptions=[StaleElementReferenceException])
    d.get(panel.base + "/?token=" + panel.token)
    wait.until(lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    # The token leaves the address bar at once.
    assert panel.token not in d.current_url

    cards = d.find_elements(By.CSS_SELECTOR, "article.card")
    assert [c.get_attribute("id") for c in cards] == ["module-%d" % sn for sn in range(1, 6)]
    families = [c.find_element(By.CLASS_NAME, "family").text for c in cards]
    assert families == ["AWG", "DSM", "DSM2", "SYN", "WM"]
    wait.until(lambda d: d.find_element(By.ID, "link").text == "live")

    # A 1 MHz sine: the preview shows what a download would play.
    preview = d.find_element(By.ID, "preview-1")
    wait.until(lambda d: preview.get_attribute("data-rev"))
    first_rev, first_bytes = preview.get_attribute("data-rev"), preview.get_attribute("data-bytes")
    # The form is the module's table: a ramp's parameters while the style
    # is ramp, the sine's when it is sine.
    Select(d.find_element(By.ID, "set-1-code")).select_by_value("ramp")
    wait.until(lambda d: d.find_elements(By.ID, "set-1-ramp.div_a"))
    assert not d.find_elements(By.ID, "set-1-sine.freq")
    Select(d.find_element(By.ID, "set-1-code")).select_by_value("sine")
    # The style is applied at once and the form drawn again for its parameters.
    wait.until(lambda d: text_of(d, "outcome-1").startswith("settings: ok"))
    wait.until(lambda d: d.find_elements(By.ID, "set-1-sine.freq"))
    assert d.find_element(By.ID, "set-1-code").get_attribute("value") == "sine"
    for name, value in [("sine.freq", "1M"), ("data_length", "16384")]:
        box = d.find_element(By.ID, "set-1-" + name)
        box.clear()
        box.send_keys(value)
    d.find_element(By.ID, "apply-1").click()
    wait.until(lambda d: d.find_element(By.ID, "set-1-sine.freq").get_attribute("value") == "1 MHz")
    wait.until(lambda d: preview.get_attribute("data-rev") != first_rev)
    assert preview.get_attribute("data-source") == "generator"
    assert preview.get_attribute("data-bytes") != first_bytes
    generator_rev = preview.get_attribute("data-rev")

    # Download: the bar reaches 100, the preview becomes the memory read back.
    d.find_element(By.ID, "download-1").click()
    wait.until(lambda d: d.find_element(By.ID, "outcome-1").get_attribute("data-code") == "ok")
    wait.until(lambda d: d.find_element(By.ID, "progress-1").get_attribute("value") == "100")
    assert "download: ok" in text_of(d, "outcome-1")
    wait.until(lambda d: preview.get_attribute("data-source") == "memory")
    assert int(preview.get_attribute("data-rev")) > int(generator_rev)

    # Arm and trigger change the status shown: the status word takes ARMED
    # (every value the line takes is recorded, as the live updates may move
    # it on quickly), and the simulated module counts the trigger.
    d.find_element(By.ID, "stop-1").click()
    wait.until(lambda d: text_of(d, "outcome-1").startswith("stop: ok"))
    wait.until(lambda d: "not armed" in text_of(d, "sim-1"))
    d.execute_script("""
        const s = document.getElementById('status-1');
        window.kavexSeen = [];
        new MutationObserver(() => window.kavexSeen.push(s.textContent))
            .observe(s, {childList: true, characterData: true, subtree: true});""")
    d.find_element(By.ID, "arm-1").click()
    wait.until(lambda d: any("ARMED" in t for t in d.execute_script("return window.kavexSeen")))
    wait.until(lambda d: text_of(d, "outcome-1").startswith("arm: ok"))
    assert text_of(d, "sim-1").startswith("Simulated module: armed")
    triggers = int(d.find_element(By.ID, "sim-1").get_attribute("data-triggers"))
    d.find_element(By.ID, "trigger-1").click()
    wait.until(lambda d: text_of(d, "outcome-1").startswith("trigger: ok"))
    wait.until(lambda d: d.find_element(By.ID, "sim-1").get_attribute("data-triggers") == str(triggers + 1))

    # A refused value shows its range next to the form.
    box = d.find_element(By.ID, "set-1-sine.freq")
    box.clear()
    box.send_keys("5G")
    d.find_element(By.ID, "apply-1").click()
    wait.until(lambda d: "out of range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)" in text_of(d, "error-1"))

    d.save_screenshot(os.path.join(ARTIFACTS, "web_panel.png"))
    d.set_window_size(390, 1600)  # a phone
    wait.until(lambda d: d.execute_script("return document.documentElement.scrollWidth") <= 390)
    d.save_screenshot(os.path.join(ARTIFACTS, "web_panel_phone.png"))

    # The refused value above answered 400: the browser notes that failed
    # request; nothing else may be in the console.
    errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
    unexpected = [e for e in errors if "/api/modules/1/settings" not in e["message"] or "400" not in e["message"]]
    assert unexpected == []


def test_the_preview_counts_the_samples_that_wrap(panel, browser):
    d = browser
    wait = WebDriverWait(d, 20, ignored_exceptions=[StaleElementReferenceException])
    d.get(panel.base + "/?token=" + panel.token)
    wait.until(lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    preview = d.find_element(By.ID, "preview-1")
    caption = d.find_element(By.CSS_SELECTOR, "#module-1 .preview-caption")
    # A sinc whose codes go below 0 (counted from the style's formula).
    Select(d.find_element(By.ID, "set-1-code")).select_by_value("sinc")
    wait.until(lambda d: d.find_elements(By.ID, "set-1-sinc.amp"))
    for name, value in [("sinc.amp", "0.5"), ("sinc.x_scaling_factor", "0.05"), ("data_length", "4096")]:
        box = d.find_element(By.ID, "set-1-" + name)
        box.clear()
        box.send_keys(value)
    d.find_element(By.ID, "apply-1").click()
    wait.until(lambda d: preview.get_attribute("data-wrapped") == "76")
    assert preview.get_attribute("data-first-wrapped") == "1932"
    assert "76 of 4096 samples wrap (the first at address 1932)" in caption.text
    assert "wrapped" in d.find_element(By.CSS_SELECTOR, "#module-1 .preview-box").get_attribute("class")
    # A sine inside the codes: nothing said.
    Select(d.find_element(By.ID, "set-1-code")).select_by_value("sine")
    wait.until(lambda d: preview.get_attribute("data-wrapped") == "0")
    assert preview.get_attribute("data-first-wrapped") == "" and "wrap" not in caption.text


def test_a_reload_keeps_the_token_and_a_new_tab_is_told_how_to_open_the_panel(panel, browser):
    d = browser
    wait = WebDriverWait(d, 20, ignored_exceptions=[StaleElementReferenceException])
    ready = lambda d: d.execute_script("return document.body && document.body.dataset.ready") == "1"  # noqa: E731
    d.get(panel.base + "/?token=" + panel.token)
    wait.until(ready)
    # The reload asks for the address without the token: the tab's session
    # storage has it, so the panel comes back, and the address stays clean.
    d.refresh()
    wait.until(ready)
    assert panel.token not in d.current_url
    assert len(d.find_elements(By.CSS_SELECTOR, "article.card")) == 5
    assert d.get_cookies() == []  # the token is never a cookie
    # A bookmark in a new tab (no storage of its own): the page says how to open the panel.
    first = d.current_window_handle
    d.switch_to.new_window("tab")
    try:
        d.get(panel.base + "/")
        wait.until(lambda d: "has no access token" in d.find_element(By.ID, "why").text)
        assert "?token=" in d.find_element(By.TAG_NAME, "body").text
        assert d.execute_script("return sessionStorage.getItem('kavex-token')") is None
        # A wrong token: said so, and the tab keeps nothing.
        d.get(panel.base + "/?token=" + "0" * 64)
        wait.until(lambda d: "not the server's" in d.find_element(By.ID, "why").text)
        assert d.execute_script("return sessionStorage.getItem('kavex-token')") is None
    finally:
        d.close()
        d.switch_to.window(first)
