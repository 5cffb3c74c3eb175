"""_PyHubnote against real inotify: the staged module, a fresh root per test,
events delivered by the platform's pump through ctypes."""
import array
import ctypes
import gc
import os
import sys
import time

import pytest

from conftest import STAGE_DIR, require_module

h = require_module("_PyHubnote")
platform = ctypes.CDLL(os.path.join(STAGE_DIR, "liblumiplatform.so"))
platform.LumiPumpMessages.argtypes = [ctypes.c_uint32]
platform.LumiPumpMessages.restype = ctypes.c_int

CONTROL = "Orbisto.xml"
VIDEO = "video_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml"
PHOTO = "photo_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml"
STATUS = "Mirelon.xml"


def pump_until(condition, limit=10.0):
    """Handles this thread's messages until condition() holds (real time bound)."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        platform.LumiPumpMessages(50)
    return True


@pytest.fixture(autouse=True)
def no_leftover_test_clock():
    """A helper probe kept alive by a printed traceback holds a test clock;
    these tests run on the real one."""
    sys.last_type = sys.last_value = sys.last_traceback = None
    gc.collect()


@pytest.fixture
def shell(lumi_root):
    """The touch shell's folder, as an installed shell leaves it."""
    local = lumi_root / "AppData" / "Local"
    (local / "Ardentis" / "Palmetry").mkdir(parents=True)
    return local / "Ardentis" / "Palmetry" / "Orbisto 2.0"


@pytest.fixture
def hub(shell):
    obj = h.new_PyHubnote()
    events = []
    assert h.PyHubnote_SetCallback(obj, lambda *args: events.append(args)) == 1
    yield obj, events
    h.delete_PyHubnote(obj)


def sentinel(obj, events):
    """Writes a photo message and waits for its feedback: every notice before it has been handled."""
    assert h.PyHubnote_SendGeneralInfo(obj, "Photo", "Reminder", "sentinel", "") == 1
    assert pump_until(lambda: any(e[:2] == ("UPLOAD FEEDBACK", "Photo") for e in events))
    events[:] = [e for e in events if e[:2] != ("UPLOAD FEEDBACK", "Photo")]


def test_method_table_names():
    for name in ("new_PyHubnote", "delete_PyHubnote", "PyHubnote_SetCallback", "PyHubnote_Initialize",
                 "PyHubnote_Uninitialize", "PyHubnote_Add_Monitor", "PyHubnote_SendGeneralInfo",
                 "PyHubnote_SendMusicInfo", "PyHubnote_SendWebBrowserRequest",
                 "PyHubnote_CheckGeneralInfoExpiration", "PyHubnote_swigregister"):
        assert callable(getattr(h, name)), name


def test_control_file_replaced_by_rename_then_rewritten_in_place_gives_one_action_each(hub, shell):
    obj, events = hub
    assert h.PyHubnote_Initialize(obj) == 1
    assert h.PyHubnote_Add_Monitor(obj) == 1
    controls = shell / "Controls"
    staged = controls / "incoming.tmp"
    staged.write_text("<Orbisto><Action>Play</Action></Orbisto>", encoding="utf-8")
    os.rename(staged, controls / CONTROL)
    assert pump_until(lambda: events)
    with open(controls / CONTROL, "w", encoding="utf-8") as f:
        for piece in ("<Orbisto>", "<Action>Pause", "</Action>", "</Orbisto>"):
            f.write(piece)
            f.flush()
    assert pump_until(lambda: len(events) >= 2)
    sentinel(obj, events)
    assert events == [("ACTION FEEDBACK", "Play"), ("ACTION FEEDBACK", "Pause")]


def test_own_video_message_gives_one_upload_feedback(hub, shell):
    obj, events = hub
    assert h.PyHubnote_Initialize(obj) == 1
    assert h.PyHubnote_SendGeneralInfo(obj, "Video", "Confirm", "Uploaded", "clip.mpg") == 1
    assert (shell / "Messages" / VIDEO).exists()
    assert pump_until(lambda: events)
    sentinel(obj, events)
    assert events == [("UPLOAD FEEDBACK", "Video", "Confirm", "Uploaded", "clip.mpg")]


def test_music_info_now_or_through_the_writer(hub, shell):
    obj, _ = hub
    status = shell / "Controls" / STATUS
    assert h.PyHubnote_SendMusicInfo(obj, "Play", 215, -1, "Album", "Artist", "Song", "/m/a.mp3", 0) == 1
    assert "<Duration>215</Duration>  <Progress>-1</Progress>" in status.read_bytes().decode("utf-16")
    assert h.PyHubnote_SendMusicInfo(obj, "Stop", 1, 2, "A2", "B2", "C2", "/m/b.mp3") == 1
    assert pump_until(lambda: "<Action>Stop</Action>" in status.read_bytes().decode("utf-16"))


def test_request_file(hub, shell):
    obj, _ = hub
    assert h.PyHubnote_SendWebBrowserRequest(obj, "http://example.com/") == 1
    text = (shell / "Requests" / "request_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml").read_bytes()
    assert text.decode("utf-16").endswith("><Action>http://example.com/</Action></Request>")


def test_a_file_where_controls_should_be_refuses_the_monitor(hub, shell):
    obj, _ = hub
    shell.mkdir()
    (shell / "Controls").write_text("not a folder")
    assert h.PyHubnote_Initialize(obj) == 1
    assert h.PyHubnote_Add_Monitor(obj) == 0


def test_without_the_shell_nothing_is_written_or_created(lumi_root):
    obj = h.new_PyHubnote()
    try:
        assert h.PyHubnote_Initialize(obj) == 1
        assert h.PyHubnote_Add_Monitor(obj) == 0
        assert h.PyHubnote_SendGeneralInfo(obj, "Video", "Confirm", "t", "x") == 0
        assert h.PyHubnote_SendMusicInfo(obj, "Play", 1, 2, "a", "b", "c", "d", 0) == 0
        assert h.PyHubnote_SendWebBrowserRequest(obj, "x") == 0
        assert h.PyHubnote_CheckGeneralInfoExpiration(obj, "Video") == 0
        assert not (lumi_root / "AppData" / "Local" / "Ardentis").exists()
    finally:
        h.delete_PyHubnote(obj)


def test_initialize_and_uninitialize_twice_then_start_again(hub, shell):
    obj, events = hub
    assert h.PyHubnote_Initialize(obj) == 1
    assert h.PyHubnote_Initialize(obj) == 1
    h.PyHubnote_Uninitialize(obj)
    h.PyHubnote_Uninitialize(obj)
    # After a stop the monitor starts again.
    assert h.PyHubnote_Initialize(obj) == 1
    sentinel(obj, events)
    assert events == []
    assert h.PyHubnote_SetCallback(obj, None) == 1
    h.PyHubnote_SendGeneralInfo(obj, "Video", "Confirm", "t", "x")
    platform.LumiPumpMessages(0)
    assert events == []


@pytest.mark.parametrize("value", [b"Video", None, 7, ["Video"]], ids=repr)
def test_text_arguments_must_be_str_and_nothing_is_written(hub, shell, value):
    obj, _ = hub
    with pytest.raises(TypeError, match="^Unicode string expected$"):
        h.PyHubnote_SendGeneralInfo(obj, "Video", "Confirm", value, "x")
    with pytest.raises(TypeError, match="^Unicode string expected$"):
        h.PyHubnote_SendMusicInfo(obj, "Play", 1, 2, "a", value, "c", "d", 0)
    assert not (shell / "Messages" / VIDEO).exists()
    assert not (shell / "Controls" / STATUS).exists()


@pytest.mark.parametrize("value", [2**31, -2**31 - 1, "5", 1.5])
def test_int_arguments_fail_as_the_interpreter_fails_them(hub, shell, value):
    obj, _ = hub
    with pytest.raises(Exception) as expected:
        array.array("i", [value])  # the interpreter's own "i" conversion
    with pytest.raises(type(expected.value)) as raised:
        h.PyHubnote_SendMusicInfo(obj, "Play", value, 0, "a", "b", "c", "d", 0)
    if isinstance(value, int):
        assert str(raised.value) == str(expected.value)
    assert not (shell / "Controls" / STATUS).exists()
