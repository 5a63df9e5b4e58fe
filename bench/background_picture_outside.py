#!/usr/bin/env python3
"""The background picture's cost measured from outside the program.

Starts the program (a release build with the test control channel:
cmake --preset release -B build/release-channel -DST_TEST_CHANNEL=ON) on a
private Xvfb of 1920 x 1080 against the fake services (recognition engines
off), once plain and once per picture, either stored as the background at
start or chosen in the open-file dialog after the login (then the window is
shown). Reports for each run: the console's first frame from the program's
start, the time from the pick to the status line's answer, the slowest
answer of the console meanwhile, and the program's peak resident memory
(VmHWM) once the picture is shown.

    bench/background_picture_outside.py PROGRAM FAKE_SERVICES PICTURE_FOLDER [RUNS]

FAKE_SERVICES is the simultalk_fake_services program of a test build.

PICTURE_FOLDER holds the pictures: PICTURE_BENCH_WRITE=<folder>
bench/picture_bounds_bench --benchmark_filter=BM_Held writes those of the
bench there.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from outside_channel import CONSOLE, Channel


def peak_mib(pid):
    with open(f"/proc/{pid}/status", "rb") as f:
        for line in f:
            if line.startswith(b"VmHWM:"):
                return int(line.split()[1]) / 1024
    return -1


def run(program, display, picture, mode, overrides_file):
    home = tempfile.mkdtemp(prefix="bgpic-")
    try:
        os.makedirs(f"{home}/.simulTalk")
        os.makedirs(f"{home}/.config/com.simultalk")
        for n in ("asr_qwen.json", "asr_dashscope.json", "asr_azure.json"):
            open(f"{home}/.simulTalk/{n}", "w").write('{"enabled": false}')
        shutil.copyfile(overrides_file, f"{home}/overrides.json")
        shown = None
        if picture:
            shown = os.path.join(home, os.path.basename(picture))
            # A link, not a copy: some pictures are mostly zeros not written.
            try:
                os.link(picture, shown)
            except OSError:
                shutil.copyfile(picture, shown)
        if picture and mode == "start":
            open(f"{home}/.config/com.simultalk/preferences.json", "w").write(
                json.dumps({"ui.background_image_window_path": shown}))
        ours, theirs = socket.socketpair()
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   DISPLAY=display, SIMULTALK_TEST_CHANNEL_FD=str(theirs.fileno()), SIMULTALK_DIAG="0",
                   SIMULTALK_SERVICE_OVERRIDES=f"{home}/overrides.json")
        started = time.monotonic()
        proc = subprocess.Popen([program], env=env, pass_fds=(theirs.fileno(),), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        theirs.close()
        ch = Channel(ours)
        first = None
        while first is None:
            for w in ch.request({"cmd": "windows"}).get("windows", []):
                if w.get("title") == CONSOLE and w.get("first_swap_ms"):
                    first = w["first_swap_ms"] / 1000 - started
            time.sleep(0.01)
        result = {"first_frame_s": round(first, 3)}
        if picture and mode == "start":
            label = ch.text_until(lambda t: t.startswith("背景图窗口图片："))
            done = ch.text_until(lambda t: t.startswith("状态：读取背景图失败") or t == label, 30)
            time.sleep(1.5)
            result["label"] = label
        if mode == "pick":
            ch.text_until(lambda t: t == "请输入用户名")
            ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入用户名", "text": "demo"})
            ch.request({"cmd": "type", "window": CONSOLE, "placeholder": "请输入密码", "text": "demo-password"})
            ch.request({"cmd": "tap", "window": CONSOLE, "caption": "登录"})
            ch.text_until(lambda t: t == "开始翻译")
            time.sleep(1)
        if picture and mode == "pick":
            ch.request({"cmd": "tap", "window": CONSOLE, "caption": "选择背景图"})
            ch.text_until(lambda t: t == "打开文件")
            ch.request({"cmd": "tap", "window": CONSOLE, "caption": os.path.basename(shown)})
            picked = time.monotonic()
            ch.request({"cmd": "tap", "window": CONSOLE, "caption": "打开"})
            slowest = 0
            answer = None
            while answer is None and time.monotonic() - picked < 60:
                t0 = time.monotonic()
                texts = ch.texts()
                slowest = max(slowest, time.monotonic() - t0)
                for t in texts:
                    if t == "状态：背景图窗口图片已更新" or t.startswith("状态：读取背景图失败"):
                        answer = t
            result["pick_to_answer_s"] = round(time.monotonic() - picked, 3)
            result["slowest_console_answer_s"] = round(slowest, 3)
            result["answer"] = answer
            ch.request({"cmd": "tap", "window": CONSOLE, "caption": "背景图窗口：隐藏"})
            time.sleep(1.5)
        if not picture:
            time.sleep(2.5)
        result["peak_mib"] = round(peak_mib(proc.pid), 1)
        try:
            ch.request({"cmd": "quit"}, 10)
        except Exception:
            pass
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        return result
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    program, fake_services, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    xvfb = subprocess.Popen(["Xvfb", ":77", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fakes_dir = tempfile.mkdtemp(prefix="bgpic-fakes-")
    fakes = subprocess.Popen([fake_services, fakes_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(f"{fakes_dir}/overrides.json"):
        time.sleep(0.1)
    overrides = f"{fakes_dir}/overrides.json"
    time.sleep(1)
    try:
        pictures = sorted(os.path.join(folder, f) for f in os.listdir(folder))
        for mode in ("start", "pick"):
            for i in range(runs):
                print(json.dumps({"picture": "none", "mode": mode, **run(program, ":77", None, mode, overrides)}), flush=True)
        for p in pictures:
            for mode in ("start", "pick"):
                for i in range(runs):
                    print(json.dumps({"picture": os.path.basename(p), "mode": mode, **run(program, ":77", p, mode, overrides)},
                                     ensure_ascii=False), flush=True)
    finally:
        fakes.terminate()
        fakes.wait()
        xvfb.kill()
        shutil.rmtree(fakes_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
