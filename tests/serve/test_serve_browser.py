"""kevu serve in a real browser: headless Chromium, driven by Selenium through chromium-driver,
against the simulated device.

    /usr/bin/python3 test_serve_browser.py BIN_DIR OUT_DIR

BIN_DIR holds kevu and kevusim; the screenshots go to OUT_DIR. Every program it starts listens on
a loopback address of its own (127.x.y.z from the process id, and a second one for the front for
programs) and is ended by its process id.
"""
import glob
import http.client
import io
import json
import os
import re
import shutil
import signal
import socket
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

import serve_programs
from serve_programs import own_address

BIN_DIR = OUT_DIR = None
PORT = 8080


ADDRESS = own_address()
# Where kevu serve stands in for the device to programs: the device's ports are taken at ADDRESS.
FRONT = own_address(64)
# NL_Frame, third, counts the frames the simulated device has given.
WATCHED = 'NL_Battery;NL_Ticks;NL_Frame;NL_BallX'


def start_device():
    return serve_programs.start_device(BIN_DIR, ADDRESS)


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
        cls.server = serve_programs.start_serve(BIN_DIR, ADDRESS, PORT, WATCHED, '--programs', FRONT)
        cls.url, cls.token = cls.server.url, cls.server.token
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
        # Long enough for the server to close the idle connection the first command came on (its
        # request deadline is 5 s), with room for a busy machine.
        time.sleep(8)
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

    def picture_is_old(self):
        return self.browser.execute_script(
            'return ["camera", "map", "variables"].map((id) => document.getElementById(id).classList.contains("old"));')

    def frame_age(self):
        match = re.fullmatch(r'· this picture is (\d+) s old', self.browser.find_element(By.ID, 'frame-age').text)
        return int(match.group(1)) if match else None

    def test_reconnects_when_the_device_comes_back(self):
        self.open_page()
        self.wait_for_frames_after(0)
        self.assertEqual(self.picture_is_old(), [False, False, False])
        self.assertEqual(self.browser.find_element(By.ID, 'frame-age').text, '')
        cls = type(self)
        cls.device.stop()
        try:
            self.wait_for_text('state', 'disconnected')
            stopped_at = self.frame_number()
            self.assertIn('trying again', self.browser.find_element(By.ID, 'detail').text)
            # As a person sees it: the last picture greyed, with its age counting up, and no frame rates.
            WebDriverWait(self.browser, 10).until(
                lambda browser: self.frame_age() is not None and self.frame_age() >= 1, 'no age under the old picture')
            self.assertEqual(self.picture_is_old(), [True, True, True])
            self.assertEqual(self.browser.find_element(By.ID, 'rate').text, '')
            self.assertEqual(self.browser.execute_script(
                'const style = getComputedStyle(document.getElementById("camera"));'
                'return [style.filter, style.opacity];'), ['grayscale(1)', '0.45'])
            age = self.frame_age()
            self.browser.save_screenshot(os.path.join(OUT_DIR, 'serve-disconnected.png'))
            WebDriverWait(self.browser, 10).until(lambda browser: self.frame_age() > age, 'the age did not count up')
            self.assertEqual(self.frame_number(), stopped_at)
        finally:
            cls.device = start_device()
        self.wait_for_text('state', 'connected')
        self.wait_for_frames_after(stopped_at)
        self.assertEqual(self.picture_is_old(), [False, False, False])
        self.assertEqual(self.browser.find_element(By.ID, 'frame-age').text, '')
        WebDriverWait(self.browser, 10).until(lambda browser: browser.find_element(By.ID, 'rate').text != '',
                                              'the frame rates did not come back')

    def test_a_device_that_stops_answering_is_shown_so_and_comes_back(self):
        self.open_page()
        self.wait_for_frames_after(0)
        # Stopped, the device's connection stays up while nothing answers, as over a link that drops out.
        type(self).device.process.send_signal(signal.SIGSTOP)
        try:
            self.wait_for_text('state', 'not answering', 15)
            stopped_at = self.frame_number()
            self.assertIn('the connection is kept and asked again', self.browser.find_element(By.ID, 'detail').text)
            WebDriverWait(self.browser, 10).until(lambda browser: self.picture_is_old() == [True, True, True],
                                                  'the picture is not marked old')
            self.browser.save_screenshot(os.path.join(OUT_DIR, 'serve-not-answering.png'))
        finally:
            type(self).device.process.send_signal(signal.SIGCONT)
        self.wait_for_text('state', 'connected', 15)
        self.wait_for_frames_after(stopped_at)
        self.assertEqual(self.picture_is_old(), [False, False, False])

    def program_rows(self):
        return self.browser.execute_script(
            'return Array.from(document.querySelectorAll("#programs tbody tr"))'
            '.map((row) => Array.from(row.cells).map((cell) => cell.textContent));')

    def test_programs_are_listed_while_they_use_the_device(self):
        self.open_page()
        self.wait_for_text('programs-none', 'no programs connected')
        # The address the front sees a program of this machine come from.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.connect((FRONT, 21001))
            source = probe.getsockname()[0]
        log_path = os.path.join(OUT_DIR, 'programs-shell.txt')
        started = time.time()
        with open(log_path, 'w') as log:
            shell = subprocess.Popen([os.path.join(BIN_DIR, 'kevu'), 'shell', FRONT], stdin=subprocess.PIPE,
                                     stdout=log, stderr=subprocess.STDOUT, text=True)
        stop = threading.Event()

        def ask():
            # A value query every 0.1 s, of the variable the console sets meanwhile.
            try:
                while not stop.wait(0.1):
                    shell.stdin.write('PRINT:%d:NL_Shared\n')
                    shell.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

        asker = threading.Thread(target=ask)
        asker.start()
        try:
            def busy_row(browser):
                rows = self.program_rows()
                return rows if len(rows) == 1 and float(rows[0][2]) > 0 else None

            rows = WebDriverWait(self.browser, 20).until(busy_row, 'no row of the program, busy')
            address, since, _ = rows[0]
            self.assertEqual(address, source)
            # In this machine's local time, between the program's start and now.
            self.assertRegex(since, r'^(\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d$')
            self.assertIn(since[-8:], {time.strftime('%H:%M:%S', time.localtime(t))
                                       for t in range(int(started) - 1, int(time.time()) + 2)})
            self.assertEqual(self.browser.find_element(By.ID, 'programs-none').text, '')
            # The console's command goes to the interpreter the program asks, each told its own replies.
            self.browser.find_element(By.ID, 'command').send_keys('SET NL_Shared 77', Keys.ENTER)
            output = self.browser.find_element(By.ID, 'console-output')
            WebDriverWait(self.browser, 15).until(lambda browser: output.text.split('\n')[-1] == 'OK',
                                                  'no OK after SET: ' + output.text)
            self.assertEqual(output.text.split('\n'), ['> SET NL_Shared 77', 'SET NL_Shared 77', 'OK'])
            # Until the program has had the value: its replies come between the console's.
            time.sleep(0.5)
            self.browser.save_screenshot(os.path.join(OUT_DIR, 'serve-programs.png'))
        finally:
            stop.set()
            asker.join(10)
            shell.stdin.close()
            try:
                shell.wait(15)
                killed = False
            except subprocess.TimeoutExpired:
                shell.kill()
                shell.wait()
                killed = True
        with open(log_path) as log:
            said = log.read().split('\n')
        self.assertFalse(killed, 'the shell did not end with its input: %s' % said)
        # The program asked before the console set the variable, and had its value after.
        self.assertEqual(said[:2], ['PRINT:%d:NL_Shared', 'ERROR: no variable NL_Shared'])
        self.assertIn('77', said)
        # The program gone, so is its row.
        self.wait_for_text('programs-none', 'no programs connected')
        self.assertEqual(self.program_rows(), [])
        # An address is outside text: shown as it is, never as markup.
        hostile = '<img src=x onerror="document.title = 1">&amp;'
        shown = self.browser.execute_script(
            'showPrograms({front: true, programs: [{address: arguments[0], since_ms: Date.now(), '
            'exchanges_per_second: 2}]});'
            'return [document.querySelector("#programs td").textContent, '
            'document.querySelectorAll("#programs img").length];', hostile)
        self.assertEqual(shown, [hostile, 0])

    def test_without_a_front_the_page_says_how_to_have_one(self):
        # A second kevu serve, without --programs, of the device as the first serves it to programs.
        plain = serve_programs.start_serve(BIN_DIR, FRONT, PORT, WATCHED)
        try:
            self.browser.get(plain.url)
            self.wait_for_text('state', 'connected')
            self.wait_for_text('programs-none',
                               'no programs: start kevu serve with --programs to let programs use the robot')
            self.assertEqual(self.program_rows(), [])
            self.browser.save_screenshot(os.path.join(OUT_DIR, 'serve-no-front.png'))
            # It is a program of the first, which lists it.
            status, body = request('GET', '/api/programs', {'Host': '%s:%d' % (ADDRESS, PORT),
                                                            'X-Kevu-Token': self.token})
            self.assertEqual(status, 200)
            listed = json.loads(body)
            self.assertTrue(listed['front'])
            self.assertEqual(len(listed['programs']), 1, listed)
        finally:
            plain.stop()

    def test_console_keeps_a_history_and_a_bounded_scrollback(self):
        self.open_page()
        box = self.browser.find_element(By.ID, 'command')
        output = self.browser.find_element(By.ID, 'console-output')
        # The device's words as their characters.
        box.send_keys('PRINT:%d:caf\u00e9', Keys.ENTER)
        WebDriverWait(self.browser, 15).until(
            lambda browser: 'ERROR: no variable caf\u00e9' in output.text.split('\n'), 'no reply: ' + output.text)
        box.send_keys('SET NL_History 5', Keys.ENTER)
        WebDriverWait(self.browser, 15).until(lambda browser: output.text.split('\n')[-1] == 'OK',
                                              'no OK after SET: ' + output.text)
        # The arrow keys step through what was sent, and past the newest to an empty line.
        for key, expected in ((Keys.ARROW_UP, 'SET NL_History 5'), (Keys.ARROW_UP, 'PRINT:%d:caf\u00e9'),
                              (Keys.ARROW_UP, 'PRINT:%d:caf\u00e9'), (Keys.ARROW_DOWN, 'SET NL_History 5'),
                              (Keys.ARROW_DOWN, '')):
            box.send_keys(key)
            self.assertEqual(box.get_attribute('value'), expected)
        # A flood of lines: the last thousand stay, and a line says how many went.
        before = self.browser.execute_script('return document.querySelectorAll("#console-output > div").length;')
        self.browser.execute_script('for (let i = 0; i < 1500; i++) say("flood " + i);')
        lines = self.browser.execute_script(
            'return Array.from(document.querySelectorAll("#console-output > div")).map((line) => line.textContent);')
        self.assertEqual(len(lines), 1001)
        self.assertEqual(lines[-1], 'flood 1499')
        self.assertEqual(lines[1], 'flood 500')
        self.assertRegex(lines[0], r'^… (\d+) earlier lines no longer shown \(the console keeps the last 1000\)$')
        self.assertEqual(int(lines[0].split()[1]), before + 1500 - 1000)

    def test_the_command_line_shows_whole_names(self):
        self.open_page()
        box = self.browser.find_element(By.ID, 'command')
        placeholder = box.get_attribute('placeholder')
        self.assertIn('NL_Battery', placeholder)
        # The placeholder fits, and the underscores of names are drawn (at some sizes of the
        # default monospace font they fall outside the line an input draws).
        box.clear()
        box.send_keys(placeholder)
        self.assertLessEqual(self.browser.execute_script('return arguments[0].scrollWidth;', box),
                             self.browser.execute_script('return arguments[0].clientWidth;', box))
        box.clear()
        box.send_keys('_' * 20)
        with Image.open(io.BytesIO(box.screenshot_as_png)) as picture:
            darkest = min(sum(pixel[:3]) for pixel in picture.convert('RGB').getdata())
        self.assertLess(darkest, 3 * 128, 'no underscore drawn in the command line')
        box.clear()


if __name__ == '__main__':
    BIN_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
