#!/usr/bin/env python3
"""Installs the build into a temporary prefix and starts the installed program.

The installed copy must find its seed database under <prefix>/share, make
the per-user data folder from it, and keep running (it waits for the first
run's questions); its desktop entry and icons must be where a desktop looks.
Usage: install_and_start.py <build dir>
"""
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessaline-install-")
    try:
        prefix = os.path.join(work, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)

        program = os.path.join(prefix, "bin", "tessaline")
        seed = os.path.join(prefix, "share", "tessaline", "DBTessaline.QUV")
        entry = os.path.join(prefix, "share", "applications", "tessaline.desktop")
        if not os.access(program, os.X_OK):
            fail("no executable program at " + program)
        if not os.path.isfile(seed) or os.path.getsize(seed) == 0:
            fail("no seed database at " + seed)
        for size in (16, 32, 48, 64, 128, 256):
            icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "tessaline.png")
            with open(icon, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    fail(icon + " is not a PNG file")

        desktop = configparser.ConfigParser(interpolation=None)
        desktop.optionxform = str
        desktop.read(entry)
        section = desktop["Desktop Entry"]
        for key, value in (("Type", "Application"), ("Exec", "tessaline"), ("Icon", "tessaline"),
                           ("Terminal", "false")):
            if section.get(key) != value:
                fail("%s: %s is %r, not %r" % (entry, key, section.get(key), value))
        if not section.get("Name") or not section.get("Categories", "").endswith(";"):
            fail(entry + " lacks a name or a ;-terminated category list")

        home = os.path.join(work, "home")
        data_home = os.path.join(home, ".local", "share")
        runtime = os.path.join(work, "runtime")
        os.makedirs(data_home)
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        started = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        copy = None
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and started.poll() is None:
            for folder, _, files in os.walk(data_home):
                if "DBTessaline.QUV" in files:
                    copy = os.path.join(folder, "DBTessaline.QUV")
            if copy:
                break
            time.sleep(0.2)
        # A moment more: the program opens the copy and asks its first question.
        time.sleep(2)
        running = started.poll() is None
        if running:
            started.send_signal(signal.SIGTERM)
        output = started.communicate(timeout=30)[0].decode(errors="replace")
        if copy is None:
            fail("the installed program made no data folder under " + data_home + "\n" + output)
        if not running:
            fail("the installed program ended (code %s) instead of waiting for the user\n%s"
                 % (started.returncode, output))
        if os.path.getsize(copy) < os.path.getsize(seed):
            fail("the data folder's database is smaller than the seed it was copied from")
        if os.path.exists(os.path.join(prefix, "bin", "DBTessaline.QUV")):
            fail("the program wrote its database beside the installed executable")
        print("installed and started: data folder " + os.path.dirname(copy))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
