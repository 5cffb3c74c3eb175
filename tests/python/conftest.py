"""Shared pytest set-up for the script module tests.

The staged module folder (LUMI_STAGE_DIR/Lib) and the folder of test-only
modules (LUMI_TEST_LIB_DIR) go on sys.path. Every test gets a fresh
LUMIDISC_ROOT; the session gets one before anything is imported, because a
module reads its settings once, at load. Tests of load-time behaviour run a
fresh interpreter per case with `run_python`.
"""
import os
import shutil
import subprocess
import sys
import tempfile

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
