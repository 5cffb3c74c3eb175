"""PyCallback, PyCallbackWnd and PyThreadUnlock in a real interpreter."""
import os

import pytest

from conftest import require_module
from doubles import Recorder

helpers = require_module("PyHelperProbe")


@pytest.fixture
def main_window(monkeypatch):
    window = helpers.MainWindowProbe()
    monkeypatch.setenv("tessel main window", window.HandleText())
    yield window
    del window


@pytest.fixture
def probe(main_window):
    # Built after the variable is set: the handle is read at construction.
    return helpers.CallbackProbe()


@pytest.mark.parametrize("call, expected", [
    (lambda p: p.CallNullFormat(), ()),
    (lambda p: p.CallWithFormat(""), ()),
    # One character still gives a one-element tuple.
    (lambda p: p.CallInt(7), (7,)),
    (lambda p: p.CallInt(-2147483648), (-2147483648,)),
    (lambda p: p.CallText("Gr\u00fc\u00dfe \U0001F3B5"), ("Gr\u00fc\u00dfe \U0001F3B5",)),
    (lambda p: p.CallNullText(), (None,)),
    (lambda p: p.CallEvent("DEVICE CHANGED", "E:\\ \u00e9", 3), ("DEVICE CHANGED", "E:\\ \u00e9", 3)),
])
def test_call_builds_the_argument_tuple(probe, main_window, call, expected):
    recorder = Recorder(answer="result")
    probe.SetCallable(recorder)
    assert call(probe) == "result"
    assert recorder.calls == [expected]
    assert not probe.LastCallFailed()
    main_window.Pump()
    assert main_window.Nudges() == 1


def test_script_error_is_printed_and_cleared(probe, main_window, capsys):
    def failing(*args):
        raise ZeroDivisionError("boom")

    probe.SetCallable(failing)
    assert probe.CallInt(1) is None
    assert probe.LastCallFailed()
    assert "ZeroDivisionError: boom" in capsys.readouterr().err
    main_window.Pump()
    assert main_window.Nudges() == 1  # the script layer is nudged all the same


def test_unknown_format_character_fails_without_calling(probe, capsys):
    recorder = Recorder()
    probe.SetCallable(recorder)
    assert probe.CallWithFormat("x") is None
    assert probe.LastCallFailed()
    assert recorder.calls == []
    assert "unsupported format character 'x'" in capsys.readouterr().err


def test_call_from_native_thread(probe, main_window):
    recorder = Recorder()
    probe.SetCallable(recorder)
    probe.CallFromThread("YOU TUBE \u00e9", 5)
    assert recorder.calls == [("YOU TUBE \u00e9", 5)]
    main_window.Pump()
    assert main_window.Nudges() == 1


@pytest.mark.parametrize("callable_", [None, "unset"])
def test_call_from_thread_without_callable_does_nothing(probe, main_window, callable_):
    if callable_ != "unset":
        probe.SetCallable(Recorder())
        probe.SetCallable(callable_)
    assert not probe.HasCallable()
    probe.CallFromThread("x", 1)
    main_window.Pump()
    assert main_window.Nudges() == 0


def test_callable_dropped_while_thread_waits_for_the_lock_is_not_called(probe, main_window):
    recorder = Recorder()
    probe.SetCallable(recorder)
    probe.DropWhileThreadWaits()
    assert recorder.calls == []
    main_window.Pump()
    assert main_window.Nudges() == 0


def test_callable_may_replace_itself_during_the_call(probe):
    seen = []

    def make():
        def once(*args):
            probe.SetCallable(None)  # drops the only other reference
            seen.append(args)
        return once

    probe.SetCallable(make())
    probe.CallFromThread("a", 1)
    probe.CallFromThread("b", 2)
    assert seen == [("a", 1)]


def test_nested_unlock_releases_and_reacquires_once(probe):
    recorder = Recorder()
    probe.SetCallable(recorder)
    # depth:holds-lock after outer, inner, inner's end, outer's end.
    assert probe.NestedUnlock().split() == ["1:0", "2:0", "1:0", "0:1"]
    assert recorder.calls == [(2,)]


def test_posted_message_reaches_the_script_on_the_window_thread(probe, main_window):
    recorder = Recorder()
    probe.SetCallable(recorder)
    probe.PostFromThread(9)
    assert recorder.calls == []
    main_window.Pump()
    assert recorder.calls == [(9,)]
    # The call set the timer while the queue was being handled: next pump.
    main_window.Pump()
    assert main_window.Nudges() == 1


def test_callback_window_lives_as_long_as_its_object(main_window):
    probe = helpers.CallbackProbe()
    handle = probe.WindowHandleText()
    assert helpers.WindowAlive(handle)
    del probe
    assert not helpers.WindowAlive(handle)


def test_without_main_window_variable_calls_still_work(monkeypatch):
    monkeypatch.delenv("tessel main window", raising=False)
    probe = helpers.CallbackProbe()
    recorder = Recorder()
    probe.SetCallable(recorder)
    probe.CallInt(4)
    assert recorder.calls == [(4,)]


@pytest.mark.parametrize("seed, expected", [
    ("", "False 0"),
    ("S.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 1)", "True 0"),
    ("S.SeedMachineDword(r'Software\\Mirelon\\tessel', 'trace', 1)", "False 1"),
])
def test_switches_are_read_when_the_module_loads(run_python, seed, expected):
    code = ("import PySettingsSeed as S\n"
            f"{seed}\n"
            "import PyHelperProbe as H\n"
            "print(H.DumpMsgEnabled(), H.TraceMask())\n"
            # Written after the load: no effect on this module.
            "S.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 0)\n"
            "print(H.DumpMsgEnabled())\n")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.splitlines()
    assert first == expected
    assert second == expected.split()[0]
