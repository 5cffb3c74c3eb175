"""_PyTransix against the effect engine double.

CDllCom finds the engine through "DllPath.ini" beside the module, so the
module is loaded here from a folder that holds a copy of it, that ini file
and a link to the double.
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
from doubles import Recorder, pump_until

DOUBLE = os.path.join(TEST_LIB_DIR, "EffectDouble.so")
_FOLDER = tempfile.mkdtemp(prefix="transix.")
atexit.register(shutil.rmtree, _FOLDER, True)
shutil.copy(os.path.join(MODULE_DIR, "_PyTransix.so"), os.path.join(_FOLDER, "_PyTransix.so"))
os.symlink(DOUBLE, os.path.join(_FOLDER, "EffectEngine.so"))
with open(os.path.join(_FOLDER, "DllPath.ini"), "w") as ini:
    ini.write("[Path]\r\nQVEffect.dll=EffectEngine.dll\r\n")
ctypes.CDLL(os.path.join(STAGE_DIR, "liblumiplatform.so"))
_loader = importlib.machinery.ExtensionFileLoader("_PyTransix", os.path.join(_FOLDER, "_PyTransix.so"))
T = importlib.util.module_from_spec(importlib.util.spec_from_loader("_PyTransix", _loader))
_loader.exec_module(T)

effect = ctypes.CDLL(DOUBLE)
# The same double through calls that keep the interpreter lock.
effect_holding_lock = ctypes.PyDLL(DOUBLE)
effect.EffectDouble_Set.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
effect.EffectDouble_Hold.argtypes = [ctypes.c_bool]
E_FAIL = -2147467259
EVENT = "TRASITION_PRELOAD_IMAGE_FINISHED"


def take_log():
    buffer = ctypes.create_string_buffer(16384)
    effect.EffectDouble_TakeLog(buffer, len(buffer))
    return buffer.value.decode()


def frame(size, position):
    return bytes((i + position) & 0xff for i in range(size))


class Owned:
    """One PyTransix, deleted exactly once."""

    def __init__(self):
        self.obj = T.new_PyTransix()

    def delete(self):
        if self.obj is not None:
            T.delete_PyTransix(self.obj)
            self.obj = None


@pytest.fixture
def owned():
    effect.EffectDouble_Set(0, 0, 12)
    effect.EffectDouble_Hold(False)
    holder = Owned()
    take_log()
    yield holder
    effect.EffectDouble_Hold(False)
    holder.delete()


@pytest.fixture
def transix(owned):
    return owned.obj


def test_preload_tells_the_script_on_the_window_thread(transix):
    recorder = Recorder()
    T.PyTransix_SetCallback(transix, recorder)
    long_path = "C:\\" + "p" * 300
    assert T.PyTransix_Initialize(transix, 1, -2, 3, "C:\\a \u00e9.jpg", long_path, 0.5) == 1
    pump_until(lambda: recorder.calls)
    assert recorder.calls == [(EVENT,)]
    assert type(recorder.calls[0][0]) is str
    assert take_log() == f"Preload(1,-2,3,C:\\a \u00e9.jpg,{long_path[:259]},0.5);Preloaded"


def test_two_preloads_each_deliver_once(transix):
    recorder = Recorder()
    T.PyTransix_SetCallback(transix, recorder)
    effect.EffectDouble_Hold(True)
    assert T.PyTransix_Initialize(transix, 1, 1, 1, "a1", "b1", 1.0) == 1
    effect.EffectDouble_WaitInPreload(1)
    assert T.PyTransix_Initialize(transix, 2, 2, 2, "a2", "b2", 2.0) == 1
    effect.EffectDouble_Hold(False)
    pump_until(lambda: len(recorder.calls) == 2)
    log = take_log()
    assert "Preload(1,1,1,a1,b1,1)" in log and "Preload(2,2,2,a2,b2,2)" in log
    assert recorder.calls == [(EVENT,), (EVENT,)]


def test_failed_preload_still_delivers(transix):
    effect.EffectDouble_Set(E_FAIL, 0, 0)
    recorder = Recorder()
    T.PyTransix_SetCallback(transix, recorder)
    T.PyTransix_Initialize(transix, 0, 0, 0, "a", "b", 0.0)
    pump_until(lambda: recorder.calls)
    assert recorder.calls == [(EVENT,)]


def release_when_the_lock_is_given_up():
    """Starts a thread that lets the held preload go as soon as this thread
    next gives up the interpreter lock (in the call the test makes next)."""

    def release():
        effect.EffectDouble_WaitGate()
        effect.EffectDouble_Hold(False)

    releaser = threading.Thread(target=release)
    releaser.start()
    effect_holding_lock.EffectDouble_OpenGate()
    return releaser


def test_frame_during_a_preload_waits_for_it(transix):
    effect.EffectDouble_Hold(True)
    T.PyTransix_Initialize(transix, 0, 0, 0, "a", "b", 0.0)
    effect.EffectDouble_WaitInPreload(1)
    buffer = bytearray(64)
    releaser = release_when_the_lock_is_given_up()
    assert T.PyTransix_Process(transix, 3.0, buffer) == 1
    releaser.join()
    assert effect.EffectDouble_Overlaps() == 0
    assert take_log() == "Preload(0,0,0,a,b,0);Preloaded;Render(3,64)"
    assert bytes(buffer) == frame(64, 3)


def test_delete_during_a_preload_waits_for_it(owned, transix):
    effect.EffectDouble_Hold(True)
    T.PyTransix_Initialize(transix, 0, 0, 0, "a", "b", 0.0)
    effect.EffectDouble_WaitInPreload(1)
    releaser = release_when_the_lock_is_given_up()
    owned.delete()
    releaser.join()
    assert effect.EffectDouble_Overlaps() == 0
    assert take_log() == "Preload(0,0,0,a,b,0);Preloaded;Gone"


@pytest.mark.parametrize("make", [bytearray, lambda n: memoryview(bytearray(n))])
def test_process_fills_the_writable_buffer(transix, make):
    buffer = make(1000)
    assert T.PyTransix_Process(transix, 7.0, buffer) == 1
    assert bytes(buffer) == frame(1000, 7)
    effect.EffectDouble_Set(0, E_FAIL, 0)
    assert T.PyTransix_Process(transix, 1.0, make(4)) == 0


@pytest.mark.parametrize("buffer", [b"\0" * 16, "x" * 16, memoryview(b"\0" * 16), None, 5])
def test_process_refuses_what_it_cannot_write(transix, buffer):
    with pytest.raises(TypeError):
        T.PyTransix_Process(transix, 1.0, buffer)
    assert take_log() == ""


def test_uninitialize_leaves_the_engine_usable(transix):
    assert T.PyTransix_GetEffectAmount(transix) == 12
    assert T.PyTransix_Uninitialize(transix) == 1
    assert T.PyTransix_GetEffectAmount(transix) == 12


def test_without_engine_the_event_still_comes():
    ini = os.path.join(_FOLDER, "DllPath.ini")
    os.rename(ini, ini + ".off")
    try:
        obj = T.new_PyTransix()
    finally:
        os.rename(ini + ".off", ini)
    take_log()
    recorder = Recorder()
    T.PyTransix_SetCallback(obj, recorder)
    assert T.PyTransix_GetEffectAmount(obj) == 0
    assert T.PyTransix_Process(obj, 1.0, bytearray(8)) == 0
    assert T.PyTransix_Initialize(obj, 0, 0, 0, "a", "b", 0.0) == 1
    pump_until(lambda: recorder.calls)
    assert recorder.calls == [(EVENT,)]
    T.delete_PyTransix(obj)
    assert take_log() == ""


def test_delete_releases_the_engine():
    alive = effect.EffectDouble_Alive()
    obj = T.new_PyTransix()
    assert effect.EffectDouble_Alive() == alive + 1
    T.delete_PyTransix(obj)
    assert effect.EffectDouble_Alive() == alive
    take_log()


@pytest.mark.parametrize("call, error", [
    (lambda o: T.PyTransix_Initialize(o, 0, 0, 0, b"a", "b", 0.0), "Unicode string expected"),
    (lambda o: T.PyTransix_Initialize(o, 0, 0, 0, "a", None, 0.0), "Unicode string expected"),
    (lambda o: T.PyTransix_Initialize(o, 2**31, 0, 0, "a", "b", 0.0), OverflowError),
    (lambda o: T.PyTransix_GetEffectAmount(object()), TypeError),
])
def test_bad_arguments_start_nothing(transix, call, error):
    if isinstance(error, str):
        with pytest.raises(TypeError, match=error):
            call(transix)
    else:
        with pytest.raises(error):
            call(transix)
    assert take_log() == ""
