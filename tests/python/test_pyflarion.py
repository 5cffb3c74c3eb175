"""_PyFlarion against the online content library double.

The module loads "Velmorax.dll" from its own folder, so it is loaded here
from a folder that holds a copy of it beside a link to the double.
"""
import atexit
import ctypes
import importlib.machinery
import importlib.util
import os
import shutil
import tempfile
import threading

import pytest

from conftest import MODULE_DIR, STAGE_DIR, TEST_LIB_DIR
from doubles import Recorder

DOUBLE = os.path.join(TEST_LIB_DIR, "flarion", "Velmorax.so")
_FOLDER = tempfile.mkdtemp(prefix="flarion.")
atexit.register(shutil.rmtree, _FOLDER, True)
# A copy, not a link: the module finds its folder through its resolved path.
shutil.copy(os.path.join(MODULE_DIR, "_PyFlarion.so"), os.path.join(_FOLDER, "_PyFlarion.so"))
os.symlink(DOUBLE, os.path.join(_FOLDER, "Velmorax.so"))
# The module finds the platform library already loaded.
ctypes.CDLL(os.path.join(STAGE_DIR, "liblumiplatform.so"))
_loader = importlib.machinery.ExtensionFileLoader("_PyFlarion", os.path.join(_FOLDER, "_PyFlarion.so"))
_spec = importlib.util.spec_from_loader("_PyFlarion", _loader)
F = importlib.util.module_from_spec(_spec)
_loader.exec_module(F)

velmorax = ctypes.CDLL(DOUBLE)
velmorax.UpgradeDouble_Set.argtypes = [ctypes.c_int32] * 3
velmorax.UpgradeDouble_SetAttribute.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
velmorax.UpgradeDouble_HoldRequests.argtypes = [ctypes.c_bool]
COMPLETE = -105
PARAMETERS = ["PRODUCTNAME", "PRODUCTVERSION", "MAJORVER", "MINORVER", "VERSIONTYPE", "CHANNEL", "VENDORNAME",
              "LANGUAGE", "BUILDNO", "SR", "DEVICE"]


def take_log():
    buffer = ctypes.create_string_buffer(16384)
    velmorax.UpgradeDouble_TakeLog(buffer, len(buffer))
    return buffer.value.decode()


@pytest.fixture
def url_file(tmp_path):
    def write(text, newline="\n"):
        path = tmp_path / "flarion.url"
        path.write_bytes(text.replace("\n", newline).encode())
        return str(path)
    return write


class Owned:
    """One CFlarion, deleted exactly once."""

    def __init__(self):
        self.obj = F.new_CFlarion()

    def delete(self):
        if self.obj is not None:
            F.delete_CFlarion(self.obj)
            self.obj = None


@pytest.fixture
def flarion():
    velmorax.UpgradeDouble_Set(1, COMPLETE, 0)
    velmorax.UpgradeDouble_HoldRequests(False)
    owned = Owned()
    take_log()
    yield owned
    velmorax.UpgradeDouble_HoldRequests(False)
    owned.delete()


@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_get_url_takes_the_first_url_line(flarion, url_file, newline):
    path = url_file("[InternetShortcut]\nURL=http://x/?a=1&b=\u00e9\nURL=http://second\n", newline)
    assert F.CFlarion_GetURL(flarion.obj, path) == (1, "http://x/?a=1&b=\u00e9")
    assert F.CFlarion_GetURL(flarion.obj, url_file("[InternetShortcut]\nurl=lower\n URL=indented\n")) == (0, "")
    assert F.CFlarion_GetURL(flarion.obj, path + ".missing") == (0, "")
    long_url = "http://x/" + "y" * 5000
    assert F.CFlarion_GetURL(flarion.obj, url_file("URL=" + long_url)) == (1, long_url)


@pytest.mark.parametrize("url, key, expected", [
    ("http://x/?Product=Disc&Version=3.1", "Version=", (1, "3.1")),
    ("http://x/?Product=Disc&Version=3.1", "Product=", (1, "Disc")),
    ("http://x/?XSR=first&SR=second", "SR=", (1, "first")),  # inside a longer key that comes first
    ("http://x/?Product=Disc", "Channel=", (0, "")),
    ("http://x/?Channel=&Product=Disc", "Channel=", (1, "")),
])
def test_get_para_from_url(flarion, url, key, expected):
    assert F.CFlarion_GetParaFromURL(flarion.obj, url, key) == expected


def test_request_sets_the_parameters_and_tells_the_script(flarion, url_file):
    recorder = Recorder()
    assert F.CFlarion_SetFlarionCallback(flarion.obj, recorder) == 1
    path = url_file("[InternetShortcut]\nURL=http://up/?Product=Disc&Version=3.1.2205&Channel=Retail\n")
    assert F.CFlarion_RequestServerData(flarion.obj, path) == 1
    flarion.delete()  # waits for the request
    values = ["Disc", "3.1.2205", "3", "1", "", "Retail", "", "", "", "", ""]
    expected = [f"{name}={value}" for name, value in zip(PARAMETERS, values)] + ["Request(0,0,1)", "Release"]
    assert take_log() == ";".join(expected)
    assert recorder.calls == [("RequestDataComplete",)]
    assert type(recorder.calls[0][0]) is str


@pytest.mark.parametrize("version, major, minor", [
    ("7", "7", ""), ("7.2", "7", "2"), ("7.2.3.4", "7", "2"), ("", "", ""),
])
def test_version_parts(flarion, url_file, version, major, minor):
    path = url_file(f"URL=http://up/?Version={version}&SR=9&Device=TV&Language=fr\n")
    assert F.CFlarion_RequestServerData(flarion.obj, path) == 1
    flarion.delete()
    log = dict(entry.split("=", 1) for entry in take_log().split(";") if "=" in entry)
    assert (log["PRODUCTVERSION"], log["MAJORVER"], log["MINORVER"]) == (version, major, minor)
    assert (log["SR"], log["DEVICE"], log["LANGUAGE"]) == ("9", "TV", "fr")


@pytest.mark.parametrize("result", [0, 1, -104, -106])
def test_other_results_call_nothing(flarion, url_file, result):
    velmorax.UpgradeDouble_Set(1, result, 0)
    recorder = Recorder()
    F.CFlarion_SetFlarionCallback(flarion.obj, recorder)
    assert F.CFlarion_RequestServerData(flarion.obj, url_file("URL=http://up/?Product=Disc\n")) == 1
    flarion.delete()
    assert "Request(0,0,1)" in take_log()
    assert recorder.calls == []


def test_offline_or_without_url_asks_nothing(flarion, url_file):
    recorder = Recorder()
    F.CFlarion_SetFlarionCallback(flarion.obj, recorder)
    velmorax.UpgradeDouble_Set(0, COMPLETE, 0)
    assert F.CFlarion_RequestServerData(flarion.obj, url_file("URL=http://up/?Product=Disc\n")) == 1
    flarion.delete()
    assert take_log() == "Release"
    velmorax.UpgradeDouble_Set(1, COMPLETE, 0)
    other = F.new_CFlarion()
    F.CFlarion_SetFlarionCallback(other, recorder)
    assert F.CFlarion_RequestServerData(other, url_file("[InternetShortcut]\nNoUrl=1\n")) == 1
    F.delete_CFlarion(other)
    assert take_log() == "Release"
    assert recorder.calls == []


def test_missing_file_starts_no_thread(flarion, tmp_path):
    requests = velmorax.UpgradeDouble_Requests()
    assert F.CFlarion_RequestServerData(flarion.obj, str(tmp_path / "none.url")) == 0
    assert F.CFlarion_RequestServerData(flarion.obj, str(tmp_path)) == 0  # a folder is no file
    assert velmorax.UpgradeDouble_Requests() == requests
    assert take_log() == ""


def test_second_request_while_one_runs(flarion, url_file):
    path = url_file("URL=http://up/?Product=Disc\n")
    velmorax.UpgradeDouble_HoldRequests(True)
    assert F.CFlarion_RequestServerData(flarion.obj, path) == 1
    velmorax.UpgradeDouble_WaitInRequest()
    assert F.CFlarion_RequestServerData(flarion.obj, path) == 0
    velmorax.UpgradeDouble_HoldRequests(False)
    requests = velmorax.UpgradeDouble_Requests()
    # Once the first is over a new one starts (the finished thread is joined).
    while F.CFlarion_RequestServerData(flarion.obj, path) == 0:
        pass
    flarion.delete()
    assert velmorax.UpgradeDouble_Requests() == requests + 1


def test_delete_during_a_request_lets_its_completion_call_through(url_file):
    velmorax.UpgradeDouble_Set(1, COMPLETE, 0)
    obj = F.new_CFlarion()
    deleting = threading.Event()
    calls = []

    def callback(*args):
        # Runs on the request thread; goes on once the script thread is in
        # delete, which must give up the interpreter lock while it waits.
        deleting.wait()
        calls.append(args)

    F.CFlarion_SetFlarionCallback(obj, callback)
    assert F.CFlarion_RequestServerData(obj, url_file("URL=http://up/?Product=Disc\n")) == 1
    deleting.set()
    F.delete_CFlarion(obj)
    assert calls == [("RequestDataComplete",)]
    take_log()


def test_category_calls(flarion):
    velmorax.UpgradeDouble_Set(1, COMPLETE, 17)
    assert F.CFlarion_CatagoryItemCount(flarion.obj, 3) == 17
    full = "".join(chr(0x41 + i % 26) for i in range(1024))
    velmorax.UpgradeDouble_SetAttribute(full.encode("utf-16-le"), 1024)
    assert F.CFlarion_CatagoryItemAttribute(flarion.obj, 1, 2, 3) == full
    velmorax.UpgradeDouble_SetAttribute("Titre \u00e9\0rest".encode("utf-16-le"), 12)
    assert F.CFlarion_CatagoryItemAttribute(flarion.obj, 4, 5, 6) == "Titre \u00e9"
    # The service gets first, third, second and a zero-filled buffer each time.
    assert take_log() == "Count(3);Attribute(1,3,2,zeroed);Attribute(4,6,5,zeroed)"


def test_without_the_library_nothing_is_asked(url_file):
    take_log()
    link = os.path.join(_FOLDER, "Velmorax.so")
    os.unlink(link)
    try:
        obj = F.new_CFlarion()
    finally:
        os.symlink(DOUBLE, link)
    requests = velmorax.UpgradeDouble_Requests()
    assert F.CFlarion_RequestServerData(obj, url_file("URL=http://up/\n")) == 0
    assert F.CFlarion_CatagoryItemCount(obj, 1) == 0
    assert F.CFlarion_CatagoryItemAttribute(obj, 1, 2, 3) == ""
    assert F.CFlarion_SetFlarionCallback(obj, Recorder()) == 1
    F.delete_CFlarion(obj)
    assert velmorax.UpgradeDouble_Requests() == requests
    assert take_log() == ""


def test_delete_frees_the_service():
    alive = velmorax.UpgradeDouble_Alive()
    obj = F.new_CFlarion()
    assert velmorax.UpgradeDouble_Alive() == alive + 1
    F.delete_CFlarion(obj)
    assert velmorax.UpgradeDouble_Alive() == alive
    take_log()


@pytest.mark.parametrize("call", [
    lambda o: F.CFlarion_RequestServerData(o, b"C:\\a.url"),
    lambda o: F.CFlarion_GetURL(o, None),
    lambda o: F.CFlarion_GetParaFromURL(o, "http://x", 3),
])
def test_text_arguments_must_be_str(flarion, call):
    requests = velmorax.UpgradeDouble_Requests()
    with pytest.raises(TypeError, match="Unicode string expected"):
        call(flarion.obj)
    assert velmorax.UpgradeDouble_Requests() == requests


@pytest.mark.parametrize("call, error", [
    (lambda o: F.CFlarion_CatagoryItemCount(o, 2**31), OverflowError),
    (lambda o: F.CFlarion_CatagoryItemAttribute(o, 1, -2**31 - 1, 0), OverflowError),
    (lambda o: F.CFlarion_CatagoryItemCount(object(), 1), TypeError),
])
def test_bad_arguments(flarion, call, error):
    with pytest.raises(error):
        call(flarion.obj)
