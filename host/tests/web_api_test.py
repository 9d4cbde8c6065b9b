#!/usr/bin/env python3
"""API checks of the installed `zulcan-host serve` against a simulated bus file.

Usage: web_api_test.py PREFIX

Each test starts the console on a free loopback port (`--listen 127.0.0.1:0`, the address it
prints), with ZULCAN_SIM_BUS pointing at a fresh copy of the test bus, and talks to it over
HTTP. The staged configuration (host_e2e.sh setup) polls without pause. Every wait is bounded
and waits for something the console says (a line it prints, an event it sends); none sleeps.
"""
import http.client
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

PREFIX = None
WAIT = 30  # seconds: the bound of every wait

BUS = r"""[Bus]
ButtonWaitMs = 300

[Device1]
Name = Pump 1
Type = Drive
ID = 3
Info1 = Firmware 1.0
SelfTestReport = "Supply 24 V: ok\nResult: passed"
FirmwareMs = 300

[Device2]
Name = Fan Sensor
Type = Sensor
ID = 21
SelfTestResult = 2
SelfTestReport = "Probe open: FAILED\nResult: failed"
FirmwareResult = 5
FirmwareText = Image does not fit
FirmwareMs = 100

[Device3]
Name = Förderband
Type = Drive
ID = 4
LedResult = -5

[Device4]
Name = Spare Sensor
Type = Sensor
ID = 23
"""


def path_of(name, action=None):
    return "/api/items/" + urllib.parse.quote(name, safe="") + ("/" + action if action else "")


class Console:
    """One `zulcan-host serve` process and what it prints."""

    def __init__(self, bus_text=BUS, args=("--listen", "127.0.0.1:0"), expect_start=True):
        self.work = tempfile.TemporaryDirectory(prefix="zulcan-web-")
        self.bus = os.path.join(self.work.name, "bus.ini")
        with open(self.bus, "w", encoding="utf-8") as f:
            f.write(bus_text)
        env = dict(os.environ, ZULCAN_SIM_BUS=self.bus)
        self.proc = subprocess.Popen(
            [os.path.join(PREFIX, "bin", "zulcan-host"), "serve", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.lines = {"out": queue.Queue(), "err": queue.Queue()}
        self.seen = {"out": [], "err": []}
        for name, stream in (("out", self.proc.stdout), ("err", self.proc.stderr)):
            threading.Thread(target=self._read, args=(stream, self.lines[name]),
                             daemon=True).start()
        self.port = None
        if expect_start:
            found = self.expect("out", r"^Web console at http://[^/]*:(\d+)/$")
            self.port = int(found.group(1))

    @staticmethod
    def _read(stream, lines):
        for raw in stream:
            lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        lines.put(None)

    def expect(self, stream, pattern, timeout=WAIT):
        """Reads lines of stdout ("out") or stderr ("err") until one matches."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines[stream].get(timeout=max(left, 0.01))
            except queue.Empty:
                line = None
                left = 0
            if line is not None:
                self.seen[stream].append(line)
                match = re.search(pattern, line)
                if match:
                    return match
            if line is None or left <= 0:
                raise AssertionError("no line matching /%s/ on std%s; it printed: %s" %
                                     (pattern, stream, self.seen[stream]))

    def request(self, method, path, body=None, headers=None, timeout=WAIT):
        """(status, headers, body parsed from JSON where it is JSON)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            all_headers = dict(headers or {})
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode()
                all_headers.setdefault("Content-Type", "application/json")
            elif isinstance(body, str):
                body = body.encode()
            connection.request(method, path, body=body, headers=all_headers)
            response = connection.getresponse()
            data = response.read()
            if response.getheader("Content-Type", "").startswith("application/json"):
                data = json.loads(data)
            return response.status, response, data
        finally:
            connection.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, body, **kw)

    def events(self, headers=None):
        return EventStream(self.port, headers)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    def wait(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the console did not end within %d s of the signal" % timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.work.cleanup()

    def bus_text(self):
        with open(self.bus, encoding="utf-8") as f:
            return f.read()


class EventStream:
    """A reader of GET /api/events."""

    def __init__(self, port, headers=None):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
        self.connection.request("GET", "/api/events", headers=headers or {})
        self.response = self.connection.getresponse()

    def next(self):
        """The next event as (name, parsed data); None when the stream ends."""
        name, data = None, []
        while True:
            line = self.response.readline()
            if not line:
                return None
            line = line.decode("utf-8").rstrip("\n")
            if line == "" and name:
                return name, json.loads("\n".join(data))
            if line.startswith("event: "):
                name = line[len("event: "):]
            elif line.startswith("data: "):
                data.append(line[len("data: "):])

    def until(self, predicate, what):
        """Reads events until predicate(name, data) holds; returns that data."""
        seen = []
        while True:
            event = self.next()
            if event is None:
                raise AssertionError("the stream ended before %s; it sent %s" % (what, seen))
            seen.append(event[0])
            if predicate(*event):
                return event[1]

    def close(self):
        self.connection.close()


def raw_exchange(port, head, timeout=8):
    """Sends a request head (no body) and reads until the server closes the connection.
    The server's read timeout is longer than `timeout`: a server that waits for the body
    instead of answering at once makes this fail."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(head.encode())
        received = b""
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                raise AssertionError("no answer and no close within %d s: %r" % (timeout, received))
            if not chunk:
                return received.decode("utf-8", "replace")
            received += chunk


class ConsoleTest(unittest.TestCase):
    bus_text = BUS
    args = ("--listen", "127.0.0.1:0")

    def setUp(self):
        self.console = Console(self.bus_text, self.args)
        self.addCleanup(self.console.close)

    def assertError(self, answer, status, name, message=None):
        got_status, _, body = answer
        self.assertEqual(got_status, status, body)
        self.assertEqual(body["name"], name, body)
        self.assertIn("code", body)
        if message is not None:
            self.assertIn(message, body["message"])


class ReadTest(ConsoleTest):
    def host_json(self, *args):
        env = dict(os.environ, ZULCAN_SIM_BUS=self.console.bus)
        out = subprocess.run([os.path.join(PREFIX, "bin", "zulcan-host"), *args], env=env,
                             check=True, capture_output=True, timeout=WAIT).stdout
        return json.loads(out)

    def test_items_as_the_command_line_lists_them(self):
        status, _, items = self.console.get("/api/items")
        self.assertEqual(status, 200)
        leds = {item["name"]: item.pop("led") for item in items}
        self.assertEqual(items, self.host_json("items", "--json"))
        self.assertEqual(leds["Pump 1"], False)
        self.assertIsNone(leds["can0"])
        self.assertIsNone(leds["Fan Sensor"])  # a broadcast type shows no LED

    def test_properties_as_the_command_line_shows_them(self):
        for name in ("Pump 1", "Förderband", "can0"):
            with self.subTest(name=name):
                status, _, props = self.console.get(path_of(name))
                self.assertEqual(status, 200)
                texts = {p["label"]: p.pop("text") for p in props["properties"]}
                self.assertEqual(props, self.host_json("props", "--json", name))
        _, _, props = self.console.get(path_of("Pump 1"))
        texts = {p["label"]: p["text"] for p in props["properties"]}
        self.assertEqual(texts["Present"], "yes")
        self.assertEqual(texts["LED"], "off")

    def test_firmware_idle_with_the_upload_limit(self):
        status, _, update = self.console.get("/api/firmware")
        self.assertEqual(status, 200)
        self.assertEqual(update["state"], "idle")
        self.assertEqual(update["maxUpload"], 64 << 20)

    def test_page_is_compiled_in_with_its_policy(self):
        for path, kind in (("/", "text/html"), ("/console.js", "text/javascript"),
                           ("/console.css", "text/css")):
            with self.subTest(path=path):
                status, response, body = self.console.get(path)
                self.assertEqual(status, 200)
                self.assertTrue(response.getheader("Content-Type").startswith(kind))
                self.assertIn("script-src 'self'", response.getheader("Content-Security-Policy"))
                self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")
                etag = response.getheader("ETag")
                again, _, _ = self.console.get(path, headers={"If-None-Match": etag})
                self.assertEqual(again, 304)
        _, _, page = self.console.get("/")
        self.assertNotIn(b"http://", page.replace(b"http://www.w3.org", b""))  # nothing external
        for path in ("/nothing", "/../etc/passwd", "/%2e%2e/etc/passwd", "/api/../console.js"):
            with self.subTest(path=path):
                status, _, _ = self.console.get(path)
                self.assertIn(status, (400, 404))


class ActionTest(ConsoleTest):
    def test_rename_is_seen_by_another_client_on_the_event_stream(self):
        stream = self.console.events()
        self.addCleanup(stream.close)
        stream.until(lambda name, data: name == "items", "the first item table")
        status, _, done = self.console.post(path_of("Pump 1", "rename"), {"name": "Pump 9"})
        self.assertEqual(status, 200, done)
        self.assertEqual(done["name"], "Pump 9")
        self.assertEqual(done["message"], 'Renamed "Pump 1" to "Pump 9"')
        stream.until(lambda name, data: name == "items" and
                     any(item["name"] == "Pump 9" for item in data), "the new name")
        self.assertRegex(self.console.bus_text(), r'Name = "?Pump 9"?\n')

    def test_rename_beyond_ascii(self):
        status, _, done = self.console.post(path_of("Förderband", "rename"),
                                            {"name": "Förderband 2"})
        self.assertEqual(status, 200, done)
        status, _, _ = self.console.get(path_of("Förderband 2"))
        self.assertEqual(status, 200)

    def test_device_id_directly_and_by_broadcast_with_the_prompt(self):
        status, _, done = self.console.post(path_of("Pump 1", "id"), {"id": 5})
        self.assertEqual(status, 200, done)
        self.assertEqual(done["message"], 'Done: device ID of "Pump 1" set to 5')
        self.assertFalse(done["broadcast"])

        # Nobody holds a button yet: the plug-in waits, and the pages show its prompt until
        # someone presses the button of the new device.
        self.console.close()
        self.console = Console(BUS.replace("ButtonWaitMs = 300", "ButtonWaitMs = 60000") +
                               "\n[Device5]\nName = Gate\nType = Sensor\nID = 24\n")
        self.addCleanup(self.console.close)
        stream = self.console.events()
        self.addCleanup(stream.close)
        stream.until(lambda name, data: name == "items" and
                     any(item["name"] == "Gate" for item in data), "the new device")
        result = {}
        worker = threading.Thread(target=lambda: result.update(
            answer=self.console.post(path_of("Spare Sensor", "id"), {"id": 25})))
        worker.start()
        prompt = stream.until(lambda name, data: name == "prompt" and data["active"],
                              "the button prompt")
        self.assertEqual(prompt["item"], "Spare Sensor")
        self.assertIn("Please press the user button", prompt["message"])
        self.assertEqual(prompt["seconds"], 5)
        with open(self.console.bus, "a", encoding="utf-8") as f:
            f.write("ButtonPressed = True\n")  # under [Device5], the last section
        stream.until(lambda name, data: name == "prompt" and not data["active"], "its end")
        worker.join(WAIT)
        status, _, done = result["answer"]
        self.assertEqual(status, 200, done)
        self.assertTrue(done["broadcast"])
        self.assertEqual(done["takenBy"], "Gate")
        self.assertEqual(done["was"], 24)
        self.assertIn("Please press the user button on the device within 5 seconds",
                      done["messages"])

    def test_led_and_self_test(self):
        status, _, done = self.console.post(path_of("Pump 1", "led"), {"on": True})
        self.assertEqual((status, done["message"]),
                         (200, 'Done: LED of "Pump 1" switched on'))
        self.assertIn("Led = True", self.console.bus_text())

        status, _, done = self.console.post(path_of("Pump 1", "selftest"))
        self.assertEqual(status, 200, done)
        self.assertTrue(done["passed"])
        self.assertEqual(done["report"], ["Supply 24 V: ok", "Result: passed"])

        status, _, done = self.console.post(path_of("Fan Sensor", "selftest"), {})
        self.assertEqual(status, 200, done)
        self.assertFalse(done["passed"])
        self.assertEqual(done["report"], ["Probe open: FAILED", "Result: failed"])
        self.assertEqual(done["result"]["code"], 2)
        self.assertEqual(done["result"]["message"], 'self test of "Fan Sensor" failed: '
                         "2 (0x00000002): failure code of the CAN device library")

    def test_firmware_with_and_without_an_image_to_its_end(self):
        stream = self.console.events()
        self.addCleanup(stream.close)
        cases = [
            ("Pump 1", "?file=drive-2.0.bin", b"image bytes", "updated",
             'Firmware of "Pump 1" updated'),
            ("Pump 1", "", b"", "updated", 'Firmware of "Pump 1" updated'),
            ("Fan Sensor", "?force=1", b"", "failed",
             'firmware update of "Fan Sensor" failed: Image does not fit'),
        ]
        for item, query, image, end, message in cases:
            with self.subTest(item=item, query=query):
                status, _, started = self.console.post(
                    path_of(item, "firmware") + query, image,
                    headers={"Content-Type": "application/octet-stream"})
                self.assertEqual(status, 202, started)
                self.assertEqual(started["state"], "running")
                self.assertEqual(started["image"], len(image) if image else None)
                update = stream.until(lambda name, data: name == "firmware" and
                                      data["state"] in ("updated", "failed") and
                                      data["image"] == started["image"] and
                                      data["item"] == item, "the end of the update")
                self.assertEqual((update["state"], update["message"]), (end, message))
                if end == "updated":
                    self.assertEqual(update["progress"], 100)
                else:
                    self.assertEqual(update["text"], "Image does not fit")
                status, _, now = self.console.get("/api/firmware")
                self.assertEqual(now["state"], end)

    def test_a_second_update_while_one_runs_is_refused(self):
        self.console = Console(BUS.replace("FirmwareMs = 300", "FirmwareMs = 600000"))
        self.addCleanup(self.console.close)
        status, _, _ = self.console.post(path_of("Pump 1", "firmware"))
        self.assertEqual(status, 202)
        self.assertError(self.console.post(path_of("Förderband", "firmware")), 409,
                         "E_UPDATE_BUSY", 'cannot prepare the firmware update of "Förderband"')
        # An image is refused before it is received.
        answer = raw_exchange(self.console.port,
                              "POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n"
                              "\r\n" % path_of("Förderband", "firmware"))
        self.assertRegex(answer, r"^HTTP/1\.1 409 ")
        self.assertIn('the firmware update of \\"Pump 1\\" runs', answer)
        self.console.stop(signal.SIGINT)
        self.console.expect("err", "goes on in the device; waiting for it to end")
        self.console.stop(signal.SIGINT)
        self.assertEqual(self.console.wait(), 128 + signal.SIGINT)
        self.console.expect("err", r'quitting while the firmware update goes on in the device: '
                                   r'"Pump 1" may be left half-updated')


class ErrorTest(ConsoleTest):
    def test_refusals_carry_the_command_lines_words(self):
        long_name = "x" * 64
        cases = [
            # (what, method, path, body, headers, status, name, message part)
            ("unknown item", "GET", path_of("Pump 2"), None, {}, 404, "UNKNOWN_ITEM",
             'no item is named "Pump 2" (did you mean "Pump 1"?)'),
            ("unknown item, action", "POST", path_of("Nobody", "led"), {"on": True}, {}, 404,
             "UNKNOWN_ITEM", 'no item is named "Nobody"'),
            ("bad JSON", "POST", path_of("Pump 1", "rename"), "{name: x",
             {"Content-Type": "application/json"}, 400, "BAD_JSON", "no JSON object"),
            ("JSON but no object", "POST", path_of("Pump 1", "led"), "[true]",
             {"Content-Type": "application/json"}, 400, "BAD_JSON", None),
            ("wrong field type", "POST", path_of("Pump 1", "led"), {"on": "yes"}, {}, 400,
             "BAD_REQUEST", '"on"'),
            ("no JSON content type", "POST", path_of("Pump 1", "rename"), '{"name": "a"}',
             {"Content-Type": "text/plain"}, 415, "UNSUPPORTED_MEDIA_TYPE", None),
            ("new name too long", "POST", path_of("Pump 1", "rename"), {"name": long_name}, {},
             400, "NAME_TOO_LONG", "64 bytes long; a device keeps at most 63"),
            ("item name too long", "GET", path_of(long_name), None, {}, 400, "NAME_TOO_LONG",
             None),
            ("invalid UTF-8 in the name", "GET", "/api/items/Pump%FF1", None, {}, 400,
             "INVALID_UTF8", "the item name"),
            ("overlong UTF-8 in the name", "GET", "/api/items/%C0%AF", None, {}, 400,
             "INVALID_UTF8", None),
            ("NUL in the name", "GET", "/api/items/Pump%001", None, {}, 400, "INVALID_UTF8",
             None),
            ("invalid UTF-8 in the body", "POST", path_of("Pump 1", "rename"),
             b'{"name": "a\xff"}', {"Content-Type": "application/json"}, 400, "INVALID_UTF8",
             None),
            ("NUL in a new name", "POST", path_of("Pump 1", "rename"), {"name": "a\u0000b"},
             {}, 400, "INVALID_UTF8", "the new name"),
            ("malformed escape", "GET", "/api/items/Pump%2", None, {}, 400, "BAD_PATH", None),
            ("ID beyond 0-63", "POST", path_of("Pump 1", "id"), {"id": 64}, {}, 400,
             "BAD_REQUEST", "device ID 64 is out of range 0-63"),
            ("ID no number", "POST", path_of("Pump 1", "id"), {"id": "3"}, {}, 400,
             "BAD_REQUEST", "is no decimal number"),
            ("ID out of the type's range", "POST", path_of("Pump 1", "id"), {"id": 12}, {}, 422,
             "E_INVALIDARG", 'device ID 12 for "Pump 1" refused: E_INVALIDARG (0x80070057)'),
            ("name in use", "POST", path_of("Pump 1", "rename"), {"name": "Fan Sensor"}, {}, 409,
             "E_NAME_IN_USE", 'cannot rename "Pump 1" to "Fan Sensor": E_NAME_IN_USE'),
            ("the interface", "POST", path_of("can0", "led"), {"on": True}, {}, 422,
             "CAN_INTERFACE", "can0 is the CAN interface; it has no LED"),
            ("unsupported by the type", "POST", path_of("Fan Sensor", "rename"),
             {"name": "Fan 2"}, {}, 422, "NOT_SUPPORTED",
             'devices of type "Sensor" do not support renaming'),
            ("image against the pattern", "POST", path_of("Pump 1", "firmware") +
             "?file=other-2.0.bin", "bytes", {"Content-Type": "application/octet-stream"}, 422,
             "IMAGE_NAME", 'the image name "other-2.0.bin" does not match'),
            ("empty image with a name", "POST", path_of("Pump 1", "firmware") +
             "?file=drive-2.0.bin", None, {}, 422, "BAD_IMAGE", 'image "drive-2.0.bin" is empty'),
            ("library result by name", "POST", path_of("Förderband", "led"), {"on": True}, {},
             502, "EIO", "-5 EIO: Input/output error"),
            ("nobody presses the button", "POST", path_of("Fan Sensor", "id"), {"id": 22}, {},
             502, "ETIMEDOUT", "no device had its button pressed in time"),
            ("unknown action", "POST", path_of("Pump 1", "blink"), {}, {}, 404, "NOT_FOUND", None),
            ("unknown API path", "GET", "/api/nothing", None, {}, 404, "NOT_FOUND", None),
            ("GET of an action", "GET", path_of("Pump 1", "led"), None, {}, 405,
             "METHOD_NOT_ALLOWED", None),
            ("another method", "PUT", "/api/items", "x", {}, 405, "METHOD_NOT_ALLOWED", None),
            ("wrong origin", "POST", path_of("Pump 1", "led"), {"on": True},
             {"Origin": "http://evil.example"}, 403, "WRONG_ORIGIN", "http://evil.example"),
            ("null origin", "POST", path_of("Pump 1", "led"), {"on": True}, {"Origin": "null"},
             403, "WRONG_ORIGIN", None),
            ("another site by fetch metadata", "POST", path_of("Pump 1", "led"), {"on": True},
             {"Sec-Fetch-Site": "cross-site"}, 403, "WRONG_ORIGIN", None),
            ("a name that resolves to loopback", "GET", "/api/items", None,
             {"Host": "evil.example:8080"}, 403, "WRONG_HOST", "evil.example"),
            ("a form instead of a body", "POST", path_of("Pump 1", "firmware"), "--b--",
             {"Content-Type": "multipart/form-data; boundary=b"}, 415, "UNSUPPORTED_MEDIA_TYPE",
             None),
            ("JSON body over its limit", "POST", path_of("Pump 1", "rename"),
             '{"name": "' + "x" * 20000 + '"}', {"Content-Type": "application/json"}, 413,
             "BODY_TOO_LARGE", None),
        ]
        for what, method, path, body, headers, status, name, message in cases:
            with self.subTest(what):
                self.assertError(self.console.request(method, path, body, headers), status, name,
                                 message)
        self.assertNotIn("Led = True", self.console.bus_text())  # no refused change got through

    def test_own_origin_is_taken(self):
        host = "127.0.0.1:%d" % self.console.port
        for headers in ({"Origin": "http://" + host}, {"Sec-Fetch-Site": "same-origin"}, {}):
            with self.subTest(headers=headers):
                status, _, done = self.console.post(path_of("Pump 1", "led"), {"on": True},
                                                    headers=headers)
                self.assertEqual(status, 200, done)

    def test_oversized_upload_is_refused_before_it_is_read(self):
        target = path_of("Pump 1", "firmware")
        for what, extra in (("plain", ""), ("asking to continue", "Expect: 100-continue\r\n")):
            with self.subTest(what):
                answer = raw_exchange(self.console.port,
                                      "POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Length: 1073741824\r\n%s\r\n" % (target, extra))
                self.assertRegex(answer, r"^HTTP/1\.1 413 ")
                self.assertIn("Connection: close", answer)
                self.assertIn('"name":"UPLOAD_TOO_LARGE"', answer)
                self.assertIn("the image is 1073741824 bytes; the console takes at most 67108864",
                              answer)
        answer = raw_exchange(self.console.port,
                              "POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n" % target)
        self.assertRegex(answer, r"^HTTP/1\.1 411 ")
        status, _, update = self.console.get("/api/firmware")
        self.assertEqual(update["state"], "idle")


class TokenTest(ConsoleTest):
    TOKEN = "test-token-0123456789abcdef"

    def setUp(self):
        self.token_dir = tempfile.TemporaryDirectory(prefix="zulcan-token-")
        self.addCleanup(self.token_dir.cleanup)
        token_file = os.path.join(self.token_dir.name, "token")
        with open(token_file, "w") as f:
            f.write(self.TOKEN + "\n")
        self.args = ("--listen", "127.0.0.1:0", "--token-file", token_file,
                     "--max-upload", "1K")
        super().setUp()

    def test_every_api_request_needs_the_token(self):
        bearer = {"Authorization": "Bearer " + self.TOKEN}
        cases = [
            ("none", {}, 401),
            ("wrong bearer", {"Authorization": "Bearer " + self.TOKEN[:-1] + "x"}, 401),
            ("a prefix of it", {"Authorization": "Bearer " + self.TOKEN[:8]}, 401),
            ("bearer", bearer, 200),
            ("cookie", {"Cookie": "a=b; zulcan_token=" + self.TOKEN}, 200),
        ]
        for what, headers, status in cases:
            for path in ("/api/items", "/api/firmware", path_of("Pump 1")):
                with self.subTest(what, path=path):
                    got, _, body = self.console.get(path, headers=headers)
                    self.assertEqual(got, status, body)
                    if status == 401:
                        self.assertEqual(body["name"], "TOKEN_REQUIRED")
        self.assertError(self.console.post(path_of("Pump 1", "led"), {"on": True}), 401,
                         "TOKEN_REQUIRED")
        self.assertError(self.console.post(path_of("Pump 1", "led"), {"on": True},
                                           headers=dict(bearer, Origin="http://evil.example")),
                         403, "WRONG_ORIGIN")
        status, _, _ = self.console.post(path_of("Pump 1", "led"), {"on": True}, headers=bearer)
        self.assertEqual(status, 200)
        self.assertError(self.console.post(path_of("Pump 1", "firmware"), "x" * 2000,
                                           headers=dict(bearer, **{"Content-Type": "a/b"})),
                         413, "UPLOAD_TOO_LARGE", "at most 1024")

    def test_the_page_is_open_and_the_link_sets_the_cookie(self):
        status, _, _ = self.console.get("/")
        self.assertEqual(status, 200)
        status, response, _ = self.console.get("/?token=" + self.TOKEN)
        self.assertEqual(status, 303)
        self.assertEqual(response.getheader("Location"), "/")
        cookie = response.getheader("Set-Cookie")
        self.assertIn("zulcan_token=" + self.TOKEN, cookie)
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        status, response, _ = self.console.get("/?token=wrong")
        self.assertEqual(status, 303)
        self.assertIsNone(response.getheader("Set-Cookie"))


class ListenTest(unittest.TestCase):
    def test_any_address_makes_and_prints_a_token_once(self):
        console = Console(args=("--listen", "0.0.0.0:0"))
        self.addCleanup(console.close)
        token = console.expect("out", r"^Access token ([0-9a-f]{32}) \(shown only now\)").group(1)
        console.expect("err", "requests travel unencrypted")
        status, _, _ = console.get("/api/items")
        self.assertEqual(status, 401)
        status, _, _ = console.get("/api/items", headers={"Authorization": "Bearer " + token})
        self.assertEqual(status, 200)
        console.stop()
        self.assertEqual(console.wait(), 0)
        self.assertEqual(sum(token in line for line in console.seen["out"]), 1)

    def test_a_port_in_use_is_an_error(self):
        first = Console()
        self.addCleanup(first.close)
        second = Console(args=("--listen", "127.0.0.1:%d" % first.port), expect_start=False)
        self.addCleanup(second.close)
        self.assertEqual(second.wait(), 1)
        second.expect("err", r"cannot listen on 127\.0\.0\.1:%d" % first.port)

    def test_usage_errors(self):
        cases = [
            (["--listen", "127.0.0.1"], "has no port"),
            (["--listen", "example.com:80"], "the address must be numeric"),
            (["--listen", "127.0.0.1:70000"], "the port must be a number from 0 to 65535"),
            (["--max-upload", "5T"], "--max-upload 5T is no size"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = subprocess.run([os.path.join(PREFIX, "bin", "zulcan-host"), "serve", *args],
                                     capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(message, run.stderr)

    def test_stop_ends_event_streams_and_waits_for_a_running_update(self):
        console = Console(BUS.replace("FirmwareMs = 300", "FirmwareMs = 4000"))
        self.addCleanup(console.close)
        stream = console.events()
        self.addCleanup(stream.close)
        stream.until(lambda name, data: name == "items", "the item table")
        status, _, _ = console.post(path_of("Pump 1", "firmware"))
        self.assertEqual(status, 202)
        console.stop()
        console.expect("err", "stopping: no new requests")
        while stream.next() is not None:  # the stream ends
            pass
        console.expect("err", r'the firmware update of "Pump 1" goes on in the device; waiting')
        console.expect("out", r'^Firmware of "Pump 1" updated$')
        self.assertEqual(console.wait(), 0)


def main():
    global PREFIX
    PREFIX = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])


if __name__ == "__main__":
    main()
