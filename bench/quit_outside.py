#!/usr/bin/env python3
"""Starts and quits measured from outside the program.

Runs the program (a release build with the test control channel:
cmake --preset release -B build/release-channel -DST_TEST_CHANNEL=ON) on a
private Xvfb, against a private PulseAudio and the fake services, and prints
a JSON line per run:

- start: the console's first frame from the program's start, the sound
  server answering ("plain") or stopped with SIGSTOP ("frozen"), in turns;
- frozen_quit: SIGTERM at a moment of a start with the sound server frozen,
  the time from the signal to the end and the exit status;
- term_hup: SIGTERM, then SIGHUP a few milliseconds later, as a logout sends
  them: the program must still end with status 0;
- picture_quit: SIGTERM at a moment of a start whose stored background is
  a 400 MiB SVG (refused by its size, unread);
- decode_quit: a quit as the console appears, by the control channel or
  SIGTERM, while the stored background decodes: a TIFF of 33,554,432 rows
  of one pixel in 4 MiB of fax coding (seconds of work);
- read_quit: a quit during the read of a 60 MiB markdown script (41,640
  rows), by the control channel (the quit closing the console runs) or
  SIGTERM;
- lookup_quit (root only): the program in a mount namespace of its own whose
  resolv.conf names a local name server that never answers, with the web
  service ("login": a quit by the channel or SIGTERM once the login waits
  for the name) or the recognition regions ("start": SIGTERM a moment after
  the console's first frame, the region probe waiting for its name) behind
  host names;
- fifo_start: a start whose saved script's file is now a FIFO nobody writes
  to: the console's first frame and a SIGTERM half a second later;
- display_frozen: something stuck, the X server stopped with SIGSTOP: SIGTERM
  at a moment of a start (before any window; the start hangs on the
  server's first answer) or to a running console; the quit's deadline ends
  the program (status 1) within it.

    bench/quit_outside.py PROGRAM FAKE_SERVICES [RUNS] [CASES]

CASES, a comma-separated list of the case names above, runs only those.

FAKE_SERVICES is the simultalk_fake_services program of a test build.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from outside_channel import CONSOLE, Channel

SCRIPT = "讲稿模式"
SCRIPT_NAME = "long_meeting_script.md"


def texts(r):
    return r.get("texts", []) if r.get("ok", True) else []


def start_program(program, env_base, home):
    ours, theirs = socket.socketpair()
    env = dict(env_base, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", SIMULTALK_TEST_CHANNEL_FD=str(theirs.fileno()), SIMULTALK_DIAG="0")
    env.pop("SIMUL_TALK_CONFIG_DIR", None)
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, pass_fds=(theirs.fileno(),), cwd=home,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    return proc, Channel(ours), started


def first_frame(ch, started, limit=30):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for w in ch.request({"cmd": "windows"}).get("windows", []):
            if w.get("title") == CONSOLE and w.get("first_swap_ms"):
                return w["first_swap_ms"] / 1000 - started
        time.sleep(0.01)
    return None


def ended(proc, sent, limit=30):
    try:
        status = proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return {"quit_s": None, "status": "hung"}
    took = time.monotonic() - sent
    return {"quit_s": round(took, 3), "status": status if status >= 0 else f"signal {-status}"}


def start_run(program, env, pulse, frozen):
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        if frozen:
            os.kill(pulse, signal.SIGSTOP)
        proc, ch, started = start_program(program, env, home)
        shown = first_frame(ch, started)
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        return {"first_frame_s": shown and round(shown, 3), **ended(proc, sent)}
    finally:
        if frozen:
            os.kill(pulse, signal.SIGCONT)
        shutil.rmtree(home, ignore_errors=True)


def term_at(program, env, at, prefs=None):
    """SIGTERM `at` seconds into a start, with `prefs` as its preferences."""
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        if prefs:
            os.makedirs(f"{home}/.config/com.simultalk")
            with open(f"{home}/.config/com.simultalk/preferences.json", "w") as f:
                json.dump(prefs, f)
        proc, ch, started = start_program(program, env, home)
        time.sleep(max(0, started + at - time.monotonic()))
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        return {"term_at_s": at, **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def frozen_quit_run(program, env, pulse, at):
    os.kill(pulse, signal.SIGSTOP)
    try:
        return term_at(program, env, at)
    finally:
        os.kill(pulse, signal.SIGCONT)


def term_hup_run(program, env, gap_ms):
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        proc, ch, started = start_program(program, env, home)
        first_frame(ch, started)
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        time.sleep(gap_ms / 1000)
        if proc.poll() is None:
            proc.send_signal(signal.SIGHUP)
        return {"hup_after_ms": gap_ms, **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def picture_quit_run(program, env, svg, at):
    return term_at(program, env, at, {"ui.background_image_window_path": svg})


def write_large_svg(path):
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
                '<rect width="100" height="100" fill="#36c"/><!--')
        block = "x" * (1 << 20)
        for _ in range(400):
            f.write(block)
        f.write("--></svg>")


def write_tall_fax_tiff(path, height=1 << 25):
    """A 1 x `height` TIFF of white rows in one fax group 4 strip (a bit a row)."""
    data = (height + 7) // 8
    ifd = 8 + data + (data & 1)
    out = bytearray(b"II*\0" + ifd.to_bytes(4, "little"))
    out += b"\xff" * data + b"\0" * (data & 1)
    entries = [(256, 4, 1), (257, 4, height), (258, 3, 1), (259, 3, 4), (262, 3, 0), (273, 4, 8), (278, 4, height),
               (279, 4, data)]
    out += len(entries).to_bytes(2, "little")
    for tag, kind, value in entries:
        out += tag.to_bytes(2, "little") + kind.to_bytes(2, "little") + (1).to_bytes(4, "little") + value.to_bytes(4, "little")
    out += (0).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(out)


def decode_quit_run(program, env, picture, how):
    """A quit as the console appears while the stored picture decodes."""
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        os.makedirs(f"{home}/.config/com.simultalk")
        with open(f"{home}/.config/com.simultalk/preferences.json", "w") as f:
            json.dump({"ui.background_image_window_path": picture}, f)
        proc, ch, started = start_program(program, env, home)
        shown = first_frame(ch, started)
        sent = time.monotonic()
        if how == "channel":
            try:
                ch.request({"cmd": "quit"}, 10)
            except Exception:
                pass
        else:
            proc.send_signal(signal.SIGTERM)
        return {"how": how, "first_frame_s": shown and round(shown, 3), **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def write_long_script(path):
    zh = "各位来宾，欢迎参加本次年度技术大会，我们将介绍最新的研究成果，" * 10
    en = "Dear guests, welcome to this annual technology conference on our latest research results, " * 6
    with open(path, "w", encoding="utf-8") as f:
        f.write("| 中文 | 英语 |\n| --- | --- |\n")
        for r in range(41640):
            f.write(f"| {r}{zh} | {r} {en}thank you all very much and |\n")


def read_quit_run(program, env, script, how, delay):
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        shutil.copyfile(script, f"{home}/{SCRIPT_NAME}")
        proc, ch, started = start_program(program, env, home)
        console = {"cmd": "texts", "window": CONSOLE}
        ch.request_until(console, lambda r: "登录" in texts(r))
        ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入用户名", "text": "demo"})
        ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入密码", "text": "demo-password"})
        ch.request({"cmd": "tap", "window": CONSOLE, "caption": "登录"})
        ch.request_until(console, lambda r: "开始翻译" in texts(r))
        ch.request({"cmd": "tap", "window": CONSOLE, "caption": SCRIPT})
        ch.request_until({"cmd": "tap", "window": SCRIPT, "caption": "导入讲稿"}, lambda r: r.get("ok"))
        ch.request_until({"cmd": "texts", "window": SCRIPT}, lambda r: SCRIPT_NAME in texts(r))
        ch.request({"cmd": "tap", "window": SCRIPT, "caption": SCRIPT_NAME})
        ch.request({"cmd": "tap", "window": SCRIPT, "caption": "打开"})
        reading = f"正在读取「{SCRIPT_NAME}」…"
        ch.request_until({"cmd": "texts", "window": SCRIPT}, lambda r: reading in texts(r))
        time.sleep(delay)
        still = reading in texts(ch.request({"cmd": "texts", "window": SCRIPT}))
        sent = time.monotonic()
        if how == "channel":
            ch.request({"cmd": "quit"})
        else:
            proc.send_signal(signal.SIGTERM)
        return {"how": how, "delay_s": delay, "reading_at_quit": still, **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def display_frozen_run(program, env, xvfb, at, running):
    """SIGTERM `at` seconds after the X server froze: during a start, or with
    the console running when it froze."""
    home = tempfile.mkdtemp(prefix="quit-outside-")
    frozen = False
    try:
        if not running:
            os.kill(xvfb, signal.SIGSTOP)
            frozen = True
        proc, ch, started = start_program(program, env, home)
        if running:
            first_frame(ch, started)
            time.sleep(0.5)
            os.kill(xvfb, signal.SIGSTOP)
            frozen = True
            froze = time.monotonic()
        else:
            froze = started
        time.sleep(max(0, froze + at - time.monotonic()))
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        return {"state": "running" if running else "start", "term_at_s": at, **ended(proc, sent)}
    finally:
        if frozen:
            os.kill(xvfb, signal.SIGCONT)
        shutil.rmtree(home, ignore_errors=True)


class SilentNameServer:
    """Port 53 on a loopback address of its own: takes queries, answers none."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for n in range(1, 250):
            try:
                self.sock.bind((f"127.53.{os.getpid() % 250}.{n}", 53))
                self.address = f"127.53.{os.getpid() % 250}.{n}"
                return
            except OSError:
                continue
        raise RuntimeError("no loopback address took port 53")

    def forget(self):
        self.sock.setblocking(False)
        try:
            while self.sock.recv(1500):
                pass
        except BlockingIOError:
            pass
        self.sock.setblocking(True)

    def queried(self, label, limit=60):
        self.sock.settimeout(limit)
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                if label.encode() in self.sock.recv(1500):
                    return True
            except socket.timeout:
                return False
        return False


def lookup_home(env, ns, web):
    """A HOME whose overrides put the web service (or the regions) behind
    names the silent name server is asked for."""
    home = tempfile.mkdtemp(prefix="quit-outside-")
    with open(env["SIMULTALK_SERVICE_OVERRIDES"]) as f:
        o = json.load(f)
    if web:
        o["server_base_url"] = "https://svc-web.example.test"
        o["server_backup_url"] = "https://svc-web-backup.example.test"
    else:
        o["regions"] = {r: {"default_host": f"svc-asr.{r}.example.test", "workspace_host_suffix": "svc-asr.example.test",
                            "default_workspace_id": r} for r in ("beijing", "singapore")}
    with open(f"{home}/overrides.json", "w") as f:
        json.dump(o, f)
    with open(f"{home}/resolv.conf", "w") as f:
        f.write(f"nameserver {ns.address}\noptions timeout:30 attempts:5\n")
    return home, dict(env, SIMULTALK_SERVICE_OVERRIDES=f"{home}/overrides.json")


def start_behind_names(program, env, home):
    """The program with the home's resolv.conf in /etc/resolv.conf's place,
    for it alone; unshare and the shell exec in turn, so the pid is the
    program's."""
    wrapper = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
               'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"', "sh", f"{home}/resolv.conf"]
    ours, theirs = socket.socketpair()
    env = dict(env, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", SIMULTALK_TEST_CHANNEL_FD=str(theirs.fileno()), SIMULTALK_DIAG="0")
    started = time.monotonic()
    proc = subprocess.Popen(wrapper + [program], env=env, pass_fds=(theirs.fileno(),), cwd=home,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    return proc, Channel(ours), started


def lookup_login_run(program, env, ns, how):
    home, env = lookup_home(env, ns, True)
    try:
        proc, ch, started = start_behind_names(program, env, home)
        console = {"cmd": "texts", "window": CONSOLE}
        ch.request_until(console, lambda r: "登录" in texts(r))
        ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入用户名", "text": "demo"})
        ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入密码", "text": "demo-password"})
        ns.forget()
        ch.request({"cmd": "tap", "window": CONSOLE, "caption": "登录"})
        asked = ns.queried("svc-web")
        sent = time.monotonic()
        if how == "channel":
            ch.request({"cmd": "quit"})
        else:
            proc.send_signal(signal.SIGTERM)
        return {"during": "login", "how": how, "name_asked": asked, **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def lookup_start_run(program, env, ns, after):
    home, env = lookup_home(env, ns, False)
    try:
        ns.forget()
        proc, ch, started = start_behind_names(program, env, home)
        shown = first_frame(ch, started)
        time.sleep(after)
        asked = ns.queried("svc-asr", 0.01)
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        return {"during": "start", "first_frame_s": shown and round(shown, 3), "term_after_frame_s": after,
                "name_asked": asked, **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def fifo_start_run(program, env):
    """The saved state of a script whose file is now a FIFO."""
    home = tempfile.mkdtemp(prefix="quit-outside-")
    try:
        talk = f"{home}/talk.txt"
        os.mkfifo(talk)
        os.makedirs(f"{home}/.simulTalk")
        script = {"Path": talk, "Langs": ["中文", "英语"],
                  "Units": [{"Row": 1, "Text": {"中文": "各位来宾，大家好。", "英语": "Good evening."}}]}
        with open(f"{home}/.simulTalk/speech_script.json", "w") as f:
            json.dump({"path": talk, "mod_time": 1, "enabled": True, "strict": False, "script": script}, f,
                      ensure_ascii=False)
        proc, ch, started = start_program(program, env, home)
        shown = first_frame(ch, started)
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        return {"first_frame_s": shown and round(shown, 3), **ended(proc, sent)}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def start_pulse(folder):
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder, XDG_RUNTIME_DIR=folder, PULSE_RUNTIME_PATH=folder,
               PULSE_STATE_PATH=folder)
    env.pop("PULSE_SERVER", None)
    subprocess.run(["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n", "--realtime=no",
                    "--high-priority=no", f"--log-target=file:{folder}/log",
                    f"--load=module-native-protocol-unix auth-anonymous=1 socket={folder}/native",
                    "--load=module-null-sink sink_name=benchsink rate=48000 channels=2"], env=env, check=True)
    return int(open(f"{folder}/pid").read().split()[0]), f"unix:{folder}/native"


def start_fakes(fake_services, folder):
    out = open(f"{folder}/fakes.sh", "w+")
    proc = subprocess.Popen([fake_services, f"{folder}/services"], stdout=out, stderr=subprocess.DEVNULL)
    while True:
        out.seek(0)
        text = out.read()
        if "# ready" in text:
            break
        time.sleep(0.1)
    env = {}
    for line in text.splitlines():
        if line.startswith("export "):
            k, v = line[len("export "):].split("=", 1)
            env[k] = v.strip("'\"")
    return proc, env


def main():
    program, fake_services = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    cases = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else None

    def wanted(kind):
        return cases is None or kind in cases
    work = tempfile.mkdtemp(prefix="quit-outside-work-")
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 16)
    os.close(r)
    os.makedirs(f"{work}/pulse")
    pulse, server = start_pulse(f"{work}/pulse")
    fakes, fake_env = start_fakes(fake_services, work)
    env = dict(os.environ, DISPLAY=f":{number.decode().strip()}", PULSE_SERVER=server, **fake_env)
    env.pop("SIMULTALK_TEST_AUDIO", None)
    script = f"{work}/{SCRIPT_NAME}"
    write_long_script(script)

    def say(kind, result):
        print(json.dumps({"case": kind, **result}, ensure_ascii=False), flush=True)

    try:
        start_run(program, env, pulse, False)  # warms the caches
        for _ in range(runs if wanted("start") else 0):
            for frozen in (False, True):
                say("start", {"server": "frozen" if frozen else "plain", **start_run(program, env, pulse, frozen)})
        for at in (0.3, 0.6, 1, 2, 3, 4.5, 5.2, 6, 8, 11) if wanted("frozen_quit") else ():
            say("frozen_quit", frozen_quit_run(program, env, pulse, at))
        for _ in range(runs if wanted("term_hup") else 0):
            for gap in (0, 10, 20, 30):
                say("term_hup", term_hup_run(program, env, gap))
        if wanted("picture_quit"):
            svg = f"{work}/large.svg"
            write_large_svg(svg)
            for _ in range(runs):
                for at in (0.7, 0.9, 1.1, 1.5, 3):
                    say("picture_quit", picture_quit_run(program, env, svg, at))
            os.remove(svg)
        if wanted("decode_quit"):
            tall = f"{work}/tall.tif"
            write_tall_fax_tiff(tall)
            for _ in range(runs):
                for how in ("channel", "sigterm"):
                    say("decode_quit", decode_quit_run(program, env, tall, how))
            os.remove(tall)
        for _ in range(runs if wanted("read_quit") else 0):
            for delay in (0, 1, 2.5):
                for how in ("channel", "sigterm"):
                    say("read_quit", read_quit_run(program, env, script, how, delay))
        for _ in range(runs if wanted("fifo_start") else 0):
            say("fifo_start", fifo_start_run(program, env))
        if wanted("lookup_quit") and os.geteuid() == 0 and shutil.which("unshare"):
            ns = SilentNameServer()
            for _ in range(runs):
                for how in ("channel", "sigterm"):
                    say("lookup_quit", lookup_login_run(program, env, ns, how))
                for after in (0, 0.5, 1, 2):
                    say("lookup_quit", lookup_start_run(program, env, ns, after))
        for _ in range(runs if wanted("display_frozen") else 0):
            for running in (False, True):
                for at in (0.3, 1, 3):
                    say("display_frozen", display_frozen_run(program, env, xvfb.pid, at, running))
    finally:
        fakes.terminate()
        fakes.wait()
        os.kill(pulse, signal.SIGCONT)
        os.kill(pulse, signal.SIGTERM)
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
