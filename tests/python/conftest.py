"""Shared pytest set-up for the script module tests.

The staged module folder (LUMI_STAGE_DIR/Lib) and the folder of test-only
modules (LUMI_TEST_LIB_DIR) go on sys.path. Every test gets a fresh
LUMIDISC_ROOT; the session gets one before anything is imported, because a
module reads its settings once, at load. Tests of load-time behaviour run a
fresh interpreter per case with `run_python`.
"""
import os
import pwd
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import pytest

STAGE_DIR = os.environ.get("LUMI_STAGE_DIR", "")
MODULE_DIR = os.path.join(STAGE_DIR, "Lib") if STAGE_DIR else ""
TEST_LIB_DIR = os.environ.get("LUMI_TEST_LIB_DIR", "")

for folder in (MODULE_DIR, TEST_LIB_DIR):
    if folder and folder not in sys.path:
        sys.path.insert(0, folder)

# Imports made while collecting the tests see this root, never a real one.
_SESSION_ROOT = tempfile.mkdtemp(prefix="lumipytest.")
os.environ["LUMIDISC_ROOT"] = _SESSION_ROOT
os.environ.pop("LUMIDISC_DEBUG_OUTPUT", None)


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(_SESSION_ROOT, ignore_errors=True)


@pytest.fixture(autouse=True)
def lumi_root(tmp_path, monkeypatch):
    """A fresh state root for each test."""
    root = tmp_path / "root"
    root.mkdir()
    monkeypatch.setenv("LUMIDISC_ROOT", str(root))
    monkeypatch.delenv("LUMIDISC_DEBUG_OUTPUT", raising=False)
    return root


@pytest.fixture
def run_python(lumi_root):
    """Runs code in a fresh interpreter (module load-time behaviour).

    Returns the completed process; the child sees the same sys.path folders
    and the test's LUMIDISC_ROOT. `env` adds or overrides variables.
    """

    def run(code, env=None, timeout=60):
        child_env = dict(os.environ)
        child_env["PYTHONPATH"] = os.pathsep.join(
            f for f in (MODULE_DIR, TEST_LIB_DIR, child_env.get("PYTHONPATH", "")) if f)
        child_env.update(env or {})
        return subprocess.run([sys.executable, "-c", code], env=child_env, capture_output=True,
                              text=True, timeout=timeout)

    return run


def require_module(name):
    """Imports a module built for the tests, or fails the test clearly."""
    try:
        return __import__(name)
    except ImportError as error:
        pytest.fail(f"cannot import {name} from {sys.path[:2]}: {error}")


@pytest.fixture
def as_ordinary_user(tmp_path, monkeypatch):
    """Runs checks that only hold for an ordinary user (the superuser writes
    into read-only folders).

    `run(body, timeout)` calls body(home) with a fresh folder of the user's
    own, which is also its LUMIDISC_ROOT. Not root: in place. As root: in a
    forked child that becomes the user named by $LUMI_TEST_USER (scripts/test
    makes one); the modules this process loaded stay usable there, so the
    user needs no access to the build tree. A failure in the child fails the
    test with the child's traceback. As root with no user named, the test is
    skipped, saying why.
    """

    def run(body, timeout=60):
        if os.geteuid() != 0:
            home = tmp_path / "user"
            home.mkdir()
            monkeypatch.setenv("LUMIDISC_ROOT", str(home))
            body(str(home))
            return
        name = os.environ.get("LUMI_TEST_USER", "")
        try:
            user = pwd.getpwnam(name) if name else None
        except KeyError:
            user = None
        if user is None or user.pw_uid == 0:
            pytest.skip("running as root and LUMI_TEST_USER names no ordinary user: "
                        "the superuser ignores folder permissions")
        read_end, write_end = os.pipe()
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.close(read_end)
                os.setgroups([])
                os.setresgid(user.pw_gid, user.pw_gid, user.pw_gid)
                os.setresuid(user.pw_uid, user.pw_uid, user.pw_uid)
                home = tempfile.mkdtemp(prefix="lumi-user.")
                os.environ["LUMIDISC_ROOT"] = home
                try:
                    body(home)
                    status = 0
                finally:
                    shutil.rmtree(home, ignore_errors=True)
            except BaseException:
                os.write(write_end, traceback.format_exc().encode(errors="replace"))
            finally:
                os._exit(status)
        os.close(write_end)
        report = b""
        deadline = time.monotonic() + timeout
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    pytest.fail(f"the checks run as {name} did not end within {timeout} s")
                chunk = os.read(read_end, 65536)
                if not chunk:
                    break
                report += chunk
        finally:
            os.close(read_end)
        _, status = os.waitpid(pid, 0)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, \
            f"the checks run as {name} failed (status {status}):\n{report.decode(errors='replace')}"

    return run
