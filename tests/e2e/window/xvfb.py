"""Starts a private Xvfb server and gives its display name; shared by the window tests and the start-up bench."""
import os
import subprocess


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = b""
    with os.fdopen(read_fd, "rb") as r:
        while not display.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            display += chunk
    if not display.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + display.decode().strip()
