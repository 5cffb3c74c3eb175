"""Loading the test doubles of outside components with ctypes.

A double is a shared object in the test-only folder. Loading it here by
its path gives the same copy the module under test loads, so the test can
set its answers and read what it recorded.
"""
import ctypes
import os

from conftest import STAGE_DIR, TEST_LIB_DIR


def double_path(file_name):
    return os.path.join(TEST_LIB_DIR, file_name)


def load_double(file_name):
    return ctypes.CDLL(double_path(file_name))


def utf16z(text):
    """A NUL-terminated UTF-16 buffer for a `const char16_t*` argument."""
    if text is None:
        return None
    return ctypes.c_char_p(text.encode("utf-16-le") + b"\0\0")


_platform = ctypes.CDLL(os.path.join(STAGE_DIR, "liblumiplatform.so"))
INFINITE = 0xFFFFFFFF


_platform.LumiPumpMessages.argtypes = [ctypes.c_uint32]


def pump_until(done):
    """Handles the calling thread's messages until `done()` is true, waiting
    for each next message (the interpreter lock is released meanwhile)."""
    while not done():
        _platform.LumiPumpMessages(INFINITE)


class Recorder:
    """A script callable that keeps the arguments of each call and answers
    `answer`."""

    def __init__(self, answer=None):
        self.calls = []
        self.answer = answer

    def __call__(self, *args):
        self.calls.append(args)
        return self.answer
