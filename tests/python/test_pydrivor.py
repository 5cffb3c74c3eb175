"""_PyDrivor against the media-centre service double."""
import ctypes
import threading

import pytest

from conftest import require_module
from doubles import load_double, utf16z

PyDrivor = require_module("_PyDrivor")
server = load_double("MediaServerDouble.so")
server.MediaServerDouble_SetAnswer.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
server.MediaServerDouble_Register.argtypes = [ctypes.c_char_p]
server.MediaServerDouble_Register.restype = ctypes.c_bool
S_OK = 0
E_FAIL = -2147467259


@pytest.fixture
def drivor():
    assert server.MediaServerDouble_Register(b"LocalServer32")
    obj = PyDrivor.new_PyDrivor()
    yield obj
    PyDrivor.delete_PyDrivor(obj)


@pytest.fixture
def ready(drivor):
    assert PyDrivor.PyDrivor_Initialize(drivor) == 1
    return drivor


@pytest.mark.parametrize("code, text", [
    (0, "DRIVE UNKNOWN"), (1, "DRIVE REMOVABLE"), (2, "DRIVE FIXED"), (3, "DRIVE REMOTE"),
    (4, "DRIVE RAMDISK"), (5, "DRIVE CDROM"), (6, "DRIVE USB"), (7, "DRIVE UNKNOWN"),
    (99, "DRIVE UNKNOWN"), (-3, "DRIVE UNKNOWN"),
])
def test_type_codes_give_their_texts(ready, code, text):
    server.MediaServerDouble_SetAnswer(S_OK, code, utf16z("Disque \u00e9 (E:)"))
    assert PyDrivor.PyDrivor_GetDriveInfo(ready, 4) == (text, "Disque \u00e9 (E:)")
    assert server.MediaServerDouble_LastIndex() == 4


def test_no_drive_info_without_interface_or_for_a_failed_call(drivor):
    server.MediaServerDouble_SetAnswer(S_OK, 5, utf16z("DVD"))
    calls = server.MediaServerDouble_Calls()
    assert PyDrivor.PyDrivor_GetDriveInfo(drivor, 0) == ("No DRIVE INFO", "")
    assert server.MediaServerDouble_Calls() == calls  # nothing to ask yet
    assert PyDrivor.PyDrivor_Initialize(drivor) == 1
    server.MediaServerDouble_SetAnswer(E_FAIL, 5, utf16z("DVD"))
    assert PyDrivor.PyDrivor_GetDriveInfo(drivor, 0) == ("No DRIVE INFO", "")
    assert server.MediaServerDouble_Calls() == calls + 1


def test_null_name_and_long_name(ready):
    server.MediaServerDouble_SetAnswer(S_OK, 2, None)
    assert PyDrivor.PyDrivor_GetDriveInfo(ready, 1) == ("DRIVE FIXED", "")
    name = "".join(chr(ord("a") + i % 26) for i in range(300))
    server.MediaServerDouble_SetAnswer(S_OK, 2, utf16z(name))
    assert PyDrivor.PyDrivor_GetDriveInfo(ready, 1) == ("DRIVE FIXED", name[:259])


def test_initialize_twice_keeps_the_first_interface(drivor):
    alive = server.MediaServerDouble_Alive()
    assert PyDrivor.PyDrivor_Initialize(drivor) == 1
    assert PyDrivor.PyDrivor_Initialize(drivor) == 0
    assert server.MediaServerDouble_Alive() == alive + 1
    assert PyDrivor.PyDrivor_Uninitialize(drivor) == 1
    server.MediaServerDouble_SetAnswer(S_OK, 1, utf16z("USB"))
    assert PyDrivor.PyDrivor_GetDriveInfo(drivor, 2) == ("DRIVE REMOVABLE", "USB")


def test_delete_releases_the_interface():
    assert server.MediaServerDouble_Register(b"LocalServer32")
    alive = server.MediaServerDouble_Alive()
    obj = PyDrivor.new_PyDrivor()
    assert PyDrivor.PyDrivor_Initialize(obj) == 1
    assert server.MediaServerDouble_Alive() == alive + 1
    PyDrivor.delete_PyDrivor(obj)
    assert server.MediaServerDouble_Alive() == alive


def test_local_server_created_on_a_thread_without_coinitialize():
    assert server.MediaServerDouble_Register(b"LocalServer32")
    obj = PyDrivor.new_PyDrivor()
    results = []
    worker = threading.Thread(target=lambda: results.append(PyDrivor.PyDrivor_Initialize(obj)))
    worker.start()
    worker.join()
    assert results == [1]
    PyDrivor.delete_PyDrivor(obj)


@pytest.mark.parametrize("kind", [b"InprocServer32", b"none"])
def test_class_not_registered_as_local_server_is_not_created(kind):
    assert server.MediaServerDouble_Register(kind)
    obj = PyDrivor.new_PyDrivor()
    assert PyDrivor.PyDrivor_Initialize(obj) == 0
    assert PyDrivor.PyDrivor_GetDriveInfo(obj, 0) == ("No DRIVE INFO", "")
    PyDrivor.delete_PyDrivor(obj)


@pytest.mark.parametrize("call, error", [
    (lambda o: PyDrivor.PyDrivor_GetDriveInfo(o, 2**31), OverflowError),
    (lambda o: PyDrivor.PyDrivor_GetDriveInfo(o, "1"), TypeError),
    (lambda o: PyDrivor.PyDrivor_Initialize(object()), TypeError),
])
def test_bad_arguments(drivor, call, error):
    with pytest.raises(error):
        call(drivor)
