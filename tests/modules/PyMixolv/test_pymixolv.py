"""_PyMixolv against the mixer library double.

Runs as a suite of its own: the module finds "QVAuMixer.so" by bare name,
so LD_LIBRARY_PATH names the double's folder from the interpreter's start.
"""
import ctypes
import math
import os
import subprocess
import sys

import pytest

STAGE_DIR = os.environ["LUMI_STAGE_DIR"]
DOUBLE_DIR = os.environ["LUMI_MIXER_DOUBLE_DIR"]
sys.path.insert(0, os.path.join(STAGE_DIR, "Lib"))
os.environ["LUMIDISC_ROOT"] = os.environ.get("LUMIDISC_ROOT") or __import__("tempfile").mkdtemp(prefix="mixolv.")

import _PyMixolv as M  # noqa: E402

mixer = ctypes.CDLL(os.path.join(DOUBLE_DIR, "QVAuMixer.so"))
mixer.MixerDouble_SetResults.argtypes = [ctypes.c_int32] * 6
mixer.MixerDouble_SetState.argtypes = [ctypes.c_uint32, ctypes.c_int32]
E_FAIL = -2147467259
BOUND = "Create(65535);SetPlayMute;SetPlayVolume;SetRecLine;SetRecVolume;Start(11)"
UNBOUND = "ClearPlayMute;ClearPlayVolume;ClearRecLine;ClearRecVolume;Delete"


def take_log():
    buffer = ctypes.create_string_buffer(65536)
    mixer.MixerDouble_TakeLog(buffer, len(buffer))
    return buffer.value.decode()


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


@pytest.fixture
def mixolv():
    mixer.MixerDouble_SetResults(0, 0, 0, 0, 0, 0)
    take_log()
    obj = M.new_PyMixolv()
    assert take_log() == BOUND
    yield obj
    M.delete_PyMixolv(obj)
    assert take_log() == UNBOUND


@pytest.mark.parametrize("volume, flag, log", [
    (50.0, None, "SetVolume(500,65535)"),
    (37.46, 0, "SetVolume(375,65535)"),
    (37.44, 1, "SetVolume(374,65535);SetVolumeEx(374,8)"),
    (0.0, 1, "SetVolume(0,65535);SetVolumeEx(0,8)"),
    (-0.04, 0, "SetVolume(0,65535)"),  # -0.4 + 0.5 = 0.1, toward zero
    (-2.0, 0, "SetVolume(-19,65535)"),  # -20 + 0.5 = -19.5, toward zero
])
def test_set_volume_passes_tenths(mixolv, volume, flag, log):
    args = (mixolv, volume) if flag is None else (mixolv, volume, flag)
    assert M.PyMixolv_SetVolume(*args) == 1
    assert take_log() == log


@pytest.mark.parametrize("results, expected", [
    ((0, 0), 1), ((E_FAIL, 0), 0), ((0, E_FAIL), 0), ((1, 0), 1),
])
def test_set_volume_result_combines_both_calls(mixolv, results, expected):
    mixer.MixerDouble_SetResults(0, results[0], results[1], 0, 0, 0)
    assert M.PyMixolv_SetVolume(mixolv, 20.0, 1) == expected
    take_log()


@pytest.mark.parametrize("volume", [math.nan, math.inf, -math.inf, 3.0e38, 214748364.8, -214748364.95])
def test_volume_without_32_bit_tenths_calls_nothing(mixolv, volume):
    assert M.PyMixolv_SetVolume(mixolv, volume, 1) == 0
    assert take_log() == ""


def test_largest_volumes_that_fit(mixolv):
    assert M.PyMixolv_SetVolume(mixolv, 1.0e8) == 1
    assert take_log() == "SetVolume(1000000000,65535)"


@pytest.mark.parametrize("raw, result, expected", [(1000, 0, 100.0), (375, 0, 37.5), (4294967295, 0, 429496736.0),
                                                   (1000, E_FAIL, 0.0)])
def test_get_volume(mixolv, raw, result, expected):
    mixer.MixerDouble_SetState(raw, 0)
    mixer.MixerDouble_SetResults(0, 0, 0, 0, 0, result)
    assert M.PyMixolv_GetVolume(mixolv) == pytest.approx(expected, rel=1e-6)
    assert take_log() == "GetVolume(65535)"


@pytest.mark.parametrize("args, log", [
    ((1,), "SetMute(1,65535)"),
    ((1, 0), "SetMute(1,65535)"),
    ((0, 1), "SetMute(0,65535);SetMuteEx(0,8,0)"),
    ((1, 1), "SetMute(1,65535);SetMuteEx(1,8,0)"),
])
def test_set_mute_passes_the_mute_value(mixolv, args, log):
    assert M.PyMixolv_SetVolumeMute(mixolv, *args) == 1
    assert take_log() == log


def test_set_mute_failure_and_is_mute(mixolv):
    mixer.MixerDouble_SetResults(0, 0, 0, 0, E_FAIL, 0)
    assert M.PyMixolv_SetVolumeMute(mixolv, 1, 1) == 0
    mixer.MixerDouble_SetState(0, 1)
    assert M.PyMixolv_IsVolumeMute(mixolv) == 1
    take_log()


@pytest.mark.parametrize("kind", [0, 1, 2, 3])
def test_each_change_calls_the_script_once(mixolv, kind):
    recorder = Recorder()
    assert M.PyMixolv_SetMixerStateChangeCallback(mixolv, recorder) == 1
    assert mixer.MixerDouble_Change(kind, 7) == 1
    assert recorder.calls == [()]
    assert M.PyMixolv_SetMixerStateChangeCallback(mixolv, None) == 1
    assert mixer.MixerDouble_Change(kind, 8) == 1
    assert recorder.calls == [()]


def test_two_objects_one_deleted_the_other_still_works(mixolv):
    other = M.new_PyMixolv()
    take_log()
    recorder = Recorder()
    M.PyMixolv_SetMixerStateChangeCallback(mixolv, recorder)
    M.delete_PyMixolv(other)
    assert take_log() == UNBOUND
    assert M.PyMixolv_SetVolume(mixolv, 10.0) == 1
    assert take_log() == "SetVolume(100,65535)"
    assert mixer.MixerDouble_Change(0, 100) == 1
    assert recorder.calls == [()]


def test_delete_while_changes_arrive():
    calls = []
    for _ in range(3):
        obj = M.new_PyMixolv()
        M.PyMixolv_SetMixerStateChangeCallback(obj, lambda: calls.append(1))
        mixer.MixerDouble_StartStorm()
        try:
            while not calls:
                pass
            M.delete_PyMixolv(obj)  # clears the callbacks while one may be running
        finally:
            mixer.MixerDouble_StopStorm()
        calls.clear()
    assert mixer.MixerDouble_Objects() == 0
    take_log()


def test_failed_creation_leaves_an_object_that_answers_zero():
    mixer.MixerDouble_SetResults(E_FAIL, 0, 0, 0, 0, 0)
    take_log()
    obj = M.new_PyMixolv()
    assert take_log() == "Create(65535)"
    assert (M.PyMixolv_GetVolume(obj), M.PyMixolv_IsVolumeMute(obj)) == (0.0, 0)
    assert (M.PyMixolv_SetVolume(obj, 5.0), M.PyMixolv_SetVolumeMute(obj, 1)) == (0, 0)
    assert M.PyMixolv_SetMixerStateChangeCallback(obj, Recorder()) == 1
    M.delete_PyMixolv(obj)
    assert take_log() == ""


def test_without_the_library_every_call_answers_at_once():
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    code = ("import sys; sys.path.insert(0, sys.argv[1])\n"
            "import _PyMixolv as M\n"
            "o = M.new_PyMixolv()\n"
            "print(M.PyMixolv_GetVolume(o), M.PyMixolv_IsVolumeMute(o), M.PyMixolv_SetVolume(o, 5.0, 1),\n"
            "      M.PyMixolv_SetVolumeMute(o, 1, 1), M.PyMixolv_SetMixerStateChangeCallback(o, print))\n"
            "M.delete_PyMixolv(o)\n")
    done = subprocess.run([sys.executable, "-c", code, os.path.join(STAGE_DIR, "Lib")], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "0.0 0 0 0 1\n"


def test_interface_class_members_are_exported():
    module = ctypes.CDLL(M.__file__)
    for symbol in ["_ZN13CQVAuMixerAPIC1Ev", "_ZN13CQVAuMixerAPIC2Ev", "_ZN13CQVAuMixerAPIC1ERKS_",
                   "_ZN13CQVAuMixerAPID0Ev", "_ZN13CQVAuMixerAPID1Ev", "_ZN13CQVAuMixerAPIaSERKS_",
                   "_ZTV13CQVAuMixerAPI"]:
        assert hasattr(module, symbol), symbol


@pytest.mark.parametrize("call, error", [
    (lambda o: M.PyMixolv_SetVolume(o, 1.0, 2**31), OverflowError),
    (lambda o: M.PyMixolv_SetVolumeMute(o, 2**31), OverflowError),
    (lambda o: M.PyMixolv_SetVolumeMute(o, 1, -2**31 - 1), OverflowError),
    (lambda o: M.PyMixolv_SetVolume(o, "1"), TypeError),
    (lambda o: M.PyMixolv_GetVolume(object()), TypeError),
])
def test_bad_arguments_call_nothing(mixolv, call, error):
    with pytest.raises(error):
        call(mixolv)
    assert take_log() == ""
