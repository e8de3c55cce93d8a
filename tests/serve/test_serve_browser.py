"""kevu serve in a real browser: headless Chromium, driven by Selenium through chromium-driver,
against the simulated device.

    /usr/bin/python3 test_serve_browser.py BIN_DIR OUT_DIR

BIN_DIR holds kevu and kevusim; the screenshots go to OUT_DIR. Every program it starts listens on
a loopback address of its own (127.x.y.z from the process id) and is ended by its process id.
"""
import http.client
import json
import os
import glob
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

BIN_DIR = OUT_DIR = None
PORT = 8080


def own_address():
    """TestAddress's, as the test programs choose theirs (tests/addresses.txt)."""
    pid = os.getpid()
    return '127.%d.%d.%d' % (pid // 254 // 256 % 256, pid // 254 % 256, 1 + pid % 254)


ADDRESS = own_address()
# NL_Frame, third, counts the frames the simulated device has given.
WATCHED = 'NL_Battery;NL_Ticks;NL_Frame;NL_BallX'


class Program:
    """A program of the build, its output read until a line says it is ready."""

    def __init__(self, arguments, ready):
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.lines = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line)
            if ready in line:
                return
        self.stop()
        raise AssertionError('%s did not start: %s' % (arguments[0], ''.join(self.lines)))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def start_device():
    return Program([os.path.join(BIN_DIR, 'kevusim'), ADDRESS], 'serves at')


def request(method, path, headers, body=None):
    connection = http.client.HTTPConnection(ADDRESS, PORT, timeout=10)
    try:
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def poll_frames(token, count, results):
    """Asks for count frames in turn, as a tab does; appends (server's frame count, the device's
    NL_Frame) for each to results."""
    connection = http.client.HTTPConnection(ADDRESS, PORT, timeout=10)
    seen = 0
    try:
        while len(results) < count:
            connection.request('GET', '/api/frame?after=%d' % seen, headers={'X-Kevu-Token': token})
            body = connection.getresponse().read()
            length = struct.unpack('<I', body[:4])[0]
            message = json.loads(body[4:4 + length])
            seen = message['version']
            if message['state'] == 'connected' and message['values']:
                results.append((message['frames'], message['values'][2]))
    finally:
        connection.close()


class ServeInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = start_device()
        cls.server = Program([os.path.join(BIN_DIR, 'kevu'), 'serve', ADDRESS, '--watch', WATCHED, '--listen',
                              '%s:%d' % (ADDRESS, PORT)], 'Ctrl-C stops it')
        cls.url = re.search(r'http://\S+', cls.server.lines[-1]).group(0)
        cls.token = re.search(r'token=([0-9a-f]+)', cls.url).group(1)
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--window-size=1600,900', '--no-first-run', '--disable-extensions'):
            options.add_argument(argument)
        cls.downloads = os.path.join(OUT_DIR, 'downloads')
        shutil.rmtree(cls.downloads, ignore_errors=True)
        os.makedirs(cls.downloads)
        options.add_experimental_option('prefs', {'download.default_directory': cls.downloads,
                                                  'download.prompt_for_download': False})
        cls.browser = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        cls.browser.set_script_timeout(20)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        cls.device.stop()

    def open_page(self):
        self.browser.get(self.url)
        self.wait_for_text('state', 'connected')

    def wait_for_text(self, element_id, text, seconds=20):
        WebDriverWait(self.browser, seconds).until(
            lambda browser: browser.find_element(By.ID, element_id).text == text,
            'no "%s" in #%s' % (text, element_id))

    def frame_number(self):
        text = self.browser.find_element(By.ID, 'frame-count').text
        return int(text.split()[1]) if text else 0

    def wait_for_frames_after(self, number, count=3, seconds=20):
        WebDriverWait(self.browser, seconds).until(lambda browser: self.frame_number() >= number + count,
                                                   'the camera picture stopped at frame %d' % number)

    def camera_pixel(self, x, y):
        return self.browser.execute_script(
            'return Array.from(document.getElementById("camera").getContext("2d")'
            '.getImageData(arguments[0], arguments[1], 1, 1).data.slice(0, 3));', x, y)

    def camera_pixels(self):
        return self.browser.execute_script(
            'return Array.from(document.getElementById("camera").getContext("2d")'
            '.getImageData(0, 0, 176, 144).data);')

    def map_cell(self, x, y):
        return self.browser.execute_script(
            'return Array.from(document.getElementById("map").getContext("2d")'
            '.getImageData(arguments[0], arguments[1], 1, 1).data.slice(0, 3));', x, y)

    def assert_near(self, actual, expected, tolerance, where):
        self.assertTrue(all(abs(a - e) <= tolerance for a, e in zip(actual, expected)),
                        '%s: %s, not near %s' % (where, actual, expected))

    def test_live_picture_shows_the_scene_and_moves(self):
        self.open_page()
        self.wait_for_frames_after(0)
        # The scene's fixed shapes at known places, through the 5-bit camera and the JPEG stream.
        for (x, y), color, what in (((28, 30), (150, 235, 60), 'green block'),
                                    ((140, 50), (140, 115, 235), 'violet block'),
                                    ((85, 18), (250, 85, 145), 'pink flag'),
                                    ((75, 60), (60, 60, 60), 'pole'),
                                    ((100, 4), (214, 212, 200), 'wall')):
            self.assert_near(self.camera_pixel(x, y), color, 28, what)
        first = self.camera_pixels()
        number = self.frame_number()
        self.wait_for_frames_after(number)
        self.assertNotEqual(first, self.camera_pixels(), 'the ball did not move between frames')
        # The map beside it: the green block's cells in channel 5's colour, until it is hidden.
        self.assertEqual(self.map_cell(14, 15), [151, 255, 54])
        self.browser.find_element(By.ID, 'channel-5').click()
        WebDriverWait(self.browser, 10).until(lambda browser: self.map_cell(14, 15) == [192, 192, 192],
                                              'hiding channel 5 left the green block in the map')
        self.browser.find_element(By.ID, 'channel-5').click()
        rate = self.browser.find_element(By.ID, 'rate').text
        self.assertRegex(rate, r'device \d+\.\d fps · this page \d+\.\d fps')
        self.assertGreater(float(rate.split()[1]), 0)
        # The watched variables: the frame counter counts on.
        cells = self.browser.find_elements(By.CSS_SELECTOR, '#variables td')
        names = [cell.text for cell in cells[0::2]]
        self.assertIn('NL_Frame', names)
        frame_cell = cells[2 * names.index('NL_Frame') + 1]
        before = int(frame_cell.text)
        WebDriverWait(self.browser, 10).until(lambda browser: int(frame_cell.text) > before,
                                              'NL_Frame did not change')
        # What a person sees: the screenshot shows the camera picture three times its size, sharp.
        path = os.path.join(OUT_DIR, 'serve-page.png')
        self.browser.save_screenshot(path)
        camera = self.browser.find_element(By.ID, 'camera').rect
        self.assertEqual((camera['width'], camera['height']), (528, 432))
        with Image.open(path) as screenshot:
            screenshot = screenshot.convert('RGB')
            ratio = screenshot.width / self.browser.execute_script('return window.innerWidth;')
            for (x, y), color, what in (((28, 30), (150, 235, 60), 'green block'),
                                        ((140, 50), (140, 115, 235), 'violet block')):
                point = (int((camera['x'] + 3 * x + 1) * ratio), int((camera['y'] + 3 * y + 1) * ratio))
                self.assert_near(screenshot.getpixel(point), color, 28, 'screenshot, ' + what)
            # Scaled without smoothing: the screen pixels of each camera pixel are all alike, along
            # a row that crosses the pole, the flag and the violet block.
            scale = 3 * int(round(ratio))
            left, top = int(round(camera['x'] * ratio)), int(round(camera['y'] * ratio))
            for x in range(176):
                block = {screenshot.getpixel((left + scale * x + dx, top + scale * 20 + 1)) for dx in range(scale)}
                self.assertEqual(len(block), 1, 'camera pixel %d of row 20 is smoothed: %s' % (x, block))

    def test_console_round_trip(self):
        self.open_page()
        box = self.browser.find_element(By.ID, 'command')
        box.send_keys('SET NL_ServeTest 1234', Keys.ENTER)
        output = self.browser.find_element(By.ID, 'console-output')
        WebDriverWait(self.browser, 15).until(lambda browser: 'OK' in output.text.split('\n'),
                                              'no OK after SET: ' + output.text)
        box.send_keys('PRINT:%d:NL_ServeTest', Keys.ENTER)
        WebDriverWait(self.browser, 15).until(lambda browser: '1234' in output.text.split('\n'),
                                              'the value set did not come back: ' + output.text)
        lines = output.text.split('\n')
        self.assertEqual(lines[:3], ['> SET NL_ServeTest 1234', 'SET NL_ServeTest 1234', 'OK'])
        self.assertEqual(lines[3:], ['> PRINT:%d:NL_ServeTest', 'PRINT:%d:NL_ServeTest', '1234'])
        self.browser.save_screenshot(os.path.join(OUT_DIR, 'serve-console.png'))

    def test_refusals(self):
        good = {'Host': '%s:%d' % (ADDRESS, PORT), 'X-Kevu-Token': self.token}
        cases = [
            ('no token', 'POST', '/api/command', {'Host': good['Host']}, 403),
            ('a wrong token', 'POST', '/api/command', dict(good, **{'X-Kevu-Token': '0' * 32}), 403),
            ('the token in the query of a POST', 'POST', '/api/command?token=' + self.token,
             {'Host': good['Host']}, 403),
            ('another origin', 'POST', '/api/command', dict(good, Origin='http://attacker.example'), 403),
            ('another port as origin', 'POST', '/api/command',
             dict(good, Origin='http://%s:%d' % (ADDRESS, PORT + 1)), 403),
            ('a rebound name as Host', 'POST', '/api/command', dict(good, Host='attacker.example:%d' % PORT), 403),
            ('a rebound name on a GET', 'GET', '/api/info?token=' + self.token,
             {'Host': 'attacker.example:%d' % PORT}, 403),
            ('no token on a GET', 'GET', '/api/frame', {'Host': good['Host']}, 403),
            ('no token for the picture', 'GET', '/api/picture.png', {'Host': good['Host']}, 403),
            ('a command too long', 'POST', '/api/command', good, 413),
            ('its own origin', 'POST', '/api/command', dict(good, Origin='http://' + good['Host']), 200),
            ('no Origin, as from a program', 'POST', '/api/command', good, 200),
            ('the token in the query of a GET', 'GET', '/api/info?token=' + self.token, {'Host': good['Host']}, 200),
        ]
        for what, method, path, headers, expected in cases:
            with self.subTest(what):
                # A refused command would make NL_Leaked, an accepted one NL_Taken.
                body = b'SET NL_Taken 1' if expected == 200 else b'SET NL_Leaked 1'
                if expected == 413:
                    body += b' ' + b'x' * 2000
                status, reply = request(method, path, headers, body if method == 'POST' else None)
                self.assertEqual(status, expected, reply)
        # Nothing refused reached the device.
        for name, answer in (('NL_Taken', '1'), ('NL_Leaked', None)):
            status, reply = request('POST', '/api/command', good, b'PRINT:%d:' + name.encode())
            replies = json.loads(reply)['replies']
            self.assertEqual(replies[0], 'PRINT:%d:' + name)
            if answer is None:
                self.assertTrue(replies[1].startswith('ERROR'), replies)
            else:
                self.assertEqual(replies[1], answer)
        status, picture = request('GET', '/api/picture.png?token=' + self.token, {'Host': good['Host']})
        self.assertEqual(status, 200)
        self.assertEqual(picture[:8], b'\x89PNG\r\n\x1a\n')

    def test_save_picture_downloads_the_frame(self):
        self.open_page()
        self.wait_for_frames_after(0)
        self.browser.find_element(By.ID, 'save').click()
        WebDriverWait(self.browser, 20).until(
            lambda browser: glob.glob(os.path.join(self.downloads, 'kevu-frame-*.png')), 'nothing was saved')
        path = glob.glob(os.path.join(self.downloads, 'kevu-frame-*.png'))[0]
        with Image.open(path) as picture:
            self.assertEqual(picture.size, (176, 144))
            picture = picture.convert('RGB')
            # Lossless: only the camera's 5-bit samples stand between it and the scene.
            self.assert_near(picture.getpixel((28, 30)), (150, 235, 60), 12, 'saved green block')
            self.assert_near(picture.getpixel((140, 50)), (140, 115, 235), 12, 'saved violet block')

    def test_ten_viewers_share_one_fetch(self):
        # Ten viewers at once, beside the browser's: each frame is fetched from the device once.
        results = [[] for _ in range(10)]
        viewers = [threading.Thread(target=poll_frames, args=(self.token, 40, result)) for result in results]
        for viewer in viewers:
            viewer.start()
        for viewer in viewers:
            viewer.join(60)
        offsets = set()
        for result in results:
            self.assertEqual(len(result), 40)
            frames = [frame for frame, _ in result]
            self.assertEqual(frames, sorted(set(frames)), 'a viewer got a frame twice or out of order')
            offsets.update(device_frame - frame for frame, device_frame in result)
        # The server's count of frames keeps step with the device's: every frame fetched is one served.
        self.assertEqual(len(offsets), 1, offsets)
        # Each frame reaches many viewers, not one viewer each (which a fetch per request would give).
        received = sum(len(result) for result in results)
        distinct = len(set(frame for result in results for frame, _ in result))
        self.assertGreater(received / distinct, 3, (received, distinct))

    def test_reconnects_when_the_device_comes_back(self):
        self.open_page()
        cls = type(self)
        cls.device.stop()
        self.wait_for_text('state', 'disconnected')
        stopped_at = self.frame_number()
        self.assertIn('trying again', self.browser.find_element(By.ID, 'detail').text)
        cls.device = start_device()
        self.wait_for_text('state', 'connected')
        self.wait_for_frames_after(stopped_at)


if __name__ == '__main__':
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
