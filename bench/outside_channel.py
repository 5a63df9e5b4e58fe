"""The test control channel as the scripts that measure the program from
outside speak it: one JSON request a line, one JSON answer a line."""
import json
import time

CONSOLE = "沐澜声 - 主控制台"


class Channel:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def request(self, req, timeout=60):
        self.sock.sendall((json.dumps(req, ensure_ascii=False) + "\n").encode())
        self.sock.settimeout(timeout)
        while b"\n" not in self.buf:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("channel closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def texts(self, window=CONSOLE):
        r = self.request({"cmd": "texts", "window": window})
        return r.get("texts", []) if r.get("ok", True) else []

    def text_until(self, pred, limit=60, window=CONSOLE):
        """The first text of `window` that `pred` takes, within `limit` s."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            found = [x for x in self.texts(window) if pred(x)]
            if found:
                return found[0]
            time.sleep(0.02)
        return None

    def request_until(self, req, done, limit=60):
        """The first answer to `req` that `done` takes, within `limit` s."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            r = self.request(req)
            if done(r):
                return r
            time.sleep(0.02)
        raise RuntimeError(f"waited in vain: {req}")
