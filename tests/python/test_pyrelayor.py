"""The agent client modules _PyRelayorDisc and _PyRelayor against the agent
double, imported from a copy of the staged tree whose agent programs are
recorders."""
import os
import select
import textwrap

import pytest

from conftest import STAGE_DIR
import relayor_agent as ra
from relayor_agent import ANSWER_0, E_FAIL, E_NOTIMPL, int_at, ints, message, text_at, text_field

TEST_DIR = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="session")
def staged(tmp_path_factory):
    return ra.make_staged_copy(STAGE_DIR, str(tmp_path_factory.mktemp("relayor_stage")))


@pytest.fixture(scope="session")
def modules(staged):
    return ra.import_from(staged)


@pytest.fixture
def agent_ini(staged):
    """Rewrites the copy's Agent.ini for one test (None removes it)."""
    yield lambda product: ra.write_agent_ini(staged, product)
    ra.write_agent_ini(staged, "Lumidisc")


@pytest.fixture
def agent(lumi_root):
    double = ra.AgentDoubleProcess()
    yield double
    double.close()


@pytest.fixture
def connect(modules, agent):
    """Makes an object of a module (default _PyRelayorDisc) connected to the
    double, its callback pipe held, the requests so far forgotten. Returns
    (object, the events its callable received)."""
    made = []

    def make(module=modules[0]):
        obj = module.new_PyRelayor()
        events = []
        assert module.PyRelayor_SetCallback(obj, lambda *a: events.append(a)) == 1
        assert module.PyRelayor_Initialize(obj) == 1
        made.append((module, obj))
        assert agent.wait_callbacks(len(made)) == len(made)
        agent.clear()
        return obj, events

    yield make
    for module, obj in made:
        module.delete_PyRelayor(obj)


@pytest.fixture
def record(tmp_path, monkeypatch):
    """A FIFO the agent recorders write to; returns a reader of one line."""
    fifo = tmp_path / "started"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    monkeypatch.setenv("RELAYOR_RECORD", str(fifo))

    def read_line(limit_s=20):
        data = b""
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([reader], [], [], limit_s)
            if not ready:
                return None
            chunk = os.read(reader, 256)
            data += chunk
        return data.decode()

    yield read_line
    os.close(reader)


def run_child(run_python, staged, body, prelude="", close_agent=True, env=None, timeout=60):
    """Runs `body` in a fresh interpreter with the copy's modules imported as
    d (_PyRelayorDisc) and o (_PyRelayor) (after `prelude`) and an agent
    double of its own as `agent`; a hang fails the test through the time
    limit. Returns the lines it printed."""
    code = textwrap.dedent("""
        import sys, threading, time
        sys.path.insert(0, {test_dir!r})
        import relayor_agent as ra
    """).format(test_dir=TEST_DIR) + textwrap.dedent(prelude) + textwrap.dedent("""
        d, o = ra.import_from({staged!r})
        agent = ra.AgentDoubleProcess()
    """).format(staged=staged) + textwrap.dedent(body)
    code += ("\nagent.close()\n" if close_agent else "\n") + "print('done')\n"
    result = run_python(code, env=env, timeout=timeout)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout.split("\n")


# ---- without an agent -------------------------------------------------------------

@pytest.mark.parametrize("index", [0, 1])
def test_every_answer_without_an_agent(modules, index):
    m = modules[index]
    obj = m.new_PyRelayor()
    try:
        assert m.PyRelayor_GetDriveInfo(obj, 3) == ("No DRIVE INFO", "")
        assert m.PyRelayor_GetDiscInfo(obj, 3) == "No DISC INFO"
        assert m.PyRelayor_YouTube_Login(obj, "u", "p") == 0
        assert m.PyRelayor_YouTube_Upload(obj, "T", "D", "G", "22", "private", "/v/a.mp4") == 0
        assert m.PyRelayor_YouTube_GetUploading(obj) == 0
        assert m.PyRelayor_YouTube_GetCategoryCount(obj) == 0
        assert m.PyRelayor_YouTube_GetCategoryID(obj, 0) == ""
        assert m.PyRelayor_YouTube_GetCategoryName(obj, 0) == ""
        assert m.PyRelayor_Picorra_GetAuthCode(obj) == ""
        assert m.PyRelayor_Picorra_SetAuthCode(obj, "a") == 0
        assert m.PyRelayor_Picorra_SetSmartServer(obj, "s") == 0
        assert m.PyRelayor_Picorra_GetSmartServer(obj) == ""
        assert m.PyRelayor_Picorra_GetAlbums(obj, 1) == []
        assert m.PyRelayor_Picorra_Login(obj, "e", "a", "m", "p") == ""
        assert m.PyRelayor_Picorra_InitUploadToNewAlbumSession(obj, "c", ["/p/1.jpg"], 1) == 0
        assert m.PyRelayor_Picorra_InitUploadToExistingAlbumSession(obj, 7, ["/p/1.jpg"], 1) == 0
        assert m.PyRelayor_Picorra_StartUpload(obj) == 1
        assert m.PyRelayor_Uninitialize(obj) == 1
    finally:
        m.delete_PyRelayor(obj)


def test_neither_module_takes_the_others_objects(modules):
    disc, old = modules
    a, b = disc.new_PyRelayor(), old.new_PyRelayor()
    try:
        with pytest.raises(TypeError):
            old.PyRelayor_GetDiscInfo(a, 0)
        with pytest.raises(TypeError):
            disc.PyRelayor_GetDiscInfo(b, 0)
    finally:
        disc.delete_PyRelayor(a)
        old.delete_PyRelayor(b)


# ---- requests and their answers ---------------------------------------------------

def drive_reply(drive_type, name, result):
    return message(3, ints(drive_type) + text_field(name) + ints(result))


@pytest.mark.parametrize("reply, expected", [
    (drive_reply(7, "Ext", 0), ("DRIVE UNKNOWN", "Ext")),
    (drive_reply(5, "MOVIES (E:)", 1), ("DRIVE CDROM", "MOVIES (E:)")),
    (drive_reply(5, "Ext", -1), ("No DRIVE INFO", "")),
    (drive_reply(2, "n" * 300, 0), ("DRIVE FIXED", "n" * 259)),
], ids=["type 7", "result above 0", "result -1", "300-character name"])
def test_drive_info(connect, agent, modules, reply, expected):
    obj, _ = connect()
    agent.queue(3, reply)
    assert modules[0].PyRelayor_GetDriveInfo(obj, 4) == expected
    assert agent.requests() == [bytes.fromhex("03000000080000000300000004000000")]


@pytest.mark.parametrize("code, disc, older", [
    (9, "DISC EMPTY", "DISC EMPTY"),
    (10, "DISC DVD_AUDIO", "DISC EMPTY"),
    (14, "DISC EMPTY", "DISC EMPTY"),
    (6, "DISC DVD_VIDEO", "DISC DVD_VIDEO"),
    (11, "DISC WMV HDDVD", "DISC WMV HDDVD"),
    (-3, "DISC EMPTY", "DISC EMPTY"),
])
def test_disc_texts_of_both_modules(connect, agent, modules, code, disc, older):
    disc_module, old_module = modules
    a, _ = connect(disc_module)
    b, _ = connect(old_module)
    agent.reply(22, message(22, ints(code, 0)))
    assert disc_module.PyRelayor_GetDiscInfo(a, 5) == disc
    assert old_module.PyRelayor_GetDiscInfo(b, 5) == older
    assert agent.requests() == [message(22, ints(5))] * 2


def test_failed_disc_result_is_no_disc_info(connect, agent, modules):
    obj, _ = connect()
    agent.queue(22, message(22, ints(10, E_FAIL)))
    assert modules[0].PyRelayor_GetDiscInfo(obj, 5) == "No DISC INFO"


@pytest.mark.parametrize("reply", [message(22, ints(6, 0), length=20000), message(22, ints(6, 0), length=-1)],
                         ids=["20000", "-1"])
def test_a_bad_reply_ends_the_connection(connect, agent, modules, reply):
    m = modules[0]
    obj, _ = connect()
    agent.queue(22, reply)
    assert m.PyRelayor_GetDiscInfo(obj, 5) == "No DISC INFO"
    agent.clear()
    assert m.PyRelayor_GetDriveInfo(obj, 4) == ("No DRIVE INFO", "")
    assert m.PyRelayor_GetDiscInfo(obj, 5) == "No DISC INFO"
    assert agent.requests() == []  # failed at once, nothing sent


def test_video_upload_is_one_message_of_six_texts(connect, agent, modules):
    obj, _ = connect()
    assert modules[0].PyRelayor_YouTube_Upload(obj, "T", "D", "G", "22", "private", "/v/a.mp4") == 1
    (sent,) = agent.requests()
    assert len(sent) == 6156
    assert (int_at(sent, 0), int_at(sent, 4), int_at(sent, 8)) == (9, 6148, 9)
    assert [text_at(sent, 12 + 1024 * i) for i in range(6)] == ["T", "D", "G", "22", "private", "/v/a.mp4"]


@pytest.mark.parametrize("result, answer", [(0, 1), (1, 1), (E_FAIL, 0)])
def test_results_of_the_text_requests(connect, agent, modules, result, answer):
    m = modules[0]
    obj, _ = connect()
    for event_id in (8, 9, 14, 15):
        agent.reply(event_id, message(event_id, ints(result)))
    assert m.PyRelayor_YouTube_Login(obj, "user", "pw") == answer
    assert m.PyRelayor_YouTube_Upload(obj, "T", "D", "G", "22", "private", "/v/a.mp4") == answer
    assert m.PyRelayor_Picorra_SetAuthCode(obj, "code") == answer
    assert m.PyRelayor_Picorra_SetSmartServer(obj, "server") == answer
    assert [int_at(r, 0) for r in agent.requests()] == [8, 9, 14, 15]


def test_photo_login_sends_four_texts_and_returns_the_code_whatever_the_result(connect, agent, modules):
    obj, _ = connect()
    agent.queue(16, message(16, text_field("AUTH-1") + ints(E_FAIL)))
    assert modules[0].PyRelayor_Picorra_Login(obj, "https://e", "login", "me@x", "pw1") == "AUTH-1"
    (sent,) = agent.requests()
    assert len(sent) == 6168
    assert (int_at(sent, 0), int_at(sent, 4), int_at(sent, 8)) == (16, 6160, 16)
    assert [text_at(sent, offset) for offset in (12, 1036, 2060, 3084)] == ["https://e", "login", "me@x", "pw1"]
    assert sent[4108:6156] == bytes(2048)  # empty partner id and mobile number
    assert sent[6156:] == bytes(12)  # reserved, subscriber id 0, second number 0


def test_text_answers(connect, agent, modules):
    m = modules[0]
    obj, _ = connect()
    agent.queue(6, message(6, text_field("22") + ints(0)))
    agent.queue(6, message(6, text_field("23") + ints(E_FAIL)))
    agent.queue(7, message(7, text_field("Music") + ints(0)))
    agent.queue(12, message(12, text_field("CODE") + ints(E_FAIL)))
    agent.queue(13, message(13, text_field("srv") + ints(E_NOTIMPL)))
    agent.queue(4, message(4, ints(1, 0)))
    agent.queue(5, message(5, ints(17, 0)))
    assert m.PyRelayor_YouTube_GetCategoryID(obj, 0) == "22"
    assert m.PyRelayor_YouTube_GetCategoryID(obj, 1) == ""  # failed result: no text
    assert m.PyRelayor_YouTube_GetCategoryName(obj, 0) == "Music"
    assert m.PyRelayor_Picorra_GetAuthCode(obj) == "CODE"  # whatever the result
    assert m.PyRelayor_Picorra_GetSmartServer(obj) == "srv"
    assert m.PyRelayor_YouTube_GetUploading(obj) == 1
    assert m.PyRelayor_YouTube_GetCategoryCount(obj) == 17
    assert m.PyRelayor_Picorra_StartUpload(obj) == 1
    assert 20 not in [int_at(r, 0) for r in agent.requests()]  # StartUpload sends nothing


def album_reply(album_id, name, result=0):
    return message(18, ints(album_id) + text_field(name, 1024) + ints(result))


def test_albums_skip_ids_of_zero_and_failed_indexes(connect, agent, modules):
    obj, _ = connect()
    agent.queue(17, message(17, ints(4, 0)))
    for reply in (album_reply(11, "Trip"), album_reply(0, "Nothing"), album_reply(12, "Home"),
                  album_reply(13, "Failed", E_FAIL)):
        agent.queue(18, reply)
    assert modules[0].PyRelayor_Picorra_GetAlbums(obj, 2) == [{"Id": 11, "Name": "Trip"}, {"Id": 12, "Name": "Home"}]
    sent = agent.requests()
    assert sent[0] == message(17, text_field("") + text_field("") + ints(2))
    assert sent[1:] == [message(18, ints(i)) for i in range(4)]


def test_a_failed_album_count_sends_no_index_request(connect, agent, modules):
    obj, _ = connect()
    agent.queue(17, message(17, ints(3, E_FAIL)))
    assert modules[0].PyRelayor_Picorra_GetAlbums(obj, 1) == []
    assert [int_at(r, 0) for r in agent.requests()] == [17]


@pytest.mark.parametrize("files, count, inserted", [
    (["/p/1.jpg", "/p/2.jpg"], 1, ["/p/1.jpg"]),
    (("/p/1.jpg", "/p/2.jpg"), 5, ["/p/1.jpg", "/p/2.jpg"]),
    (["/p/1.jpg", b"/p/2.jpg"], 1, ["/p/1.jpg"]),  # only the items to be sent are checked
    (["/p/1.jpg"], -1, []),
])
def test_upload_sessions_insert_the_first_count_files(connect, agent, modules, files, count, inserted):
    m = modules[0]
    obj, _ = connect()
    assert m.PyRelayor_Picorra_InitUploadToNewAlbumSession(obj, "Trip", files, count) == 1
    assert m.PyRelayor_Picorra_InitUploadToExistingAlbumSession(obj, 42, files, count) == 1
    expected = [message(19, text_field(f)) for f in inserted]
    assert agent.requests() == (expected + [message(10, text_field("Trip"))] +
                                expected + [message(11, ints(42))])


def test_a_failed_session_answers_0(connect, agent, modules):
    obj, _ = connect()
    agent.queue(19, message(19, ints(E_FAIL)))  # not checked
    agent.queue(10, message(10, ints(E_FAIL)))
    assert modules[0].PyRelayor_Picorra_InitUploadToNewAlbumSession(obj, "Trip", ["/p/1.jpg"], 1) == 0


@pytest.mark.parametrize("call, error", [
    (lambda m, o: m.PyRelayor_Picorra_InitUploadToNewAlbumSession(o, "c", ["/p/1.jpg", b"/p/2.jpg"], 2),
     "Unicode string expected"),
    (lambda m, o: m.PyRelayor_Picorra_InitUploadToExistingAlbumSession(o, 1, "/p/1.jpg", 1), "list or tuple"),
    (lambda m, o: m.PyRelayor_Picorra_InitUploadToNewAlbumSession(o, b"c", ["/p/1.jpg"], 1),
     "Unicode string expected"),
    (lambda m, o: m.PyRelayor_YouTube_Login(o, b"user", "pw"), "Unicode string expected"),
    (lambda m, o: m.PyRelayor_Picorra_Login(o, "e", "a", None, "p"), "Unicode string expected"),
], ids=["bytes item", "str as the list", "bytes caption", "bytes user", "None email"])
def test_bad_texts_raise_and_send_nothing(connect, agent, modules, call, error):
    m = modules[0]
    obj, _ = connect()
    with pytest.raises(TypeError, match=error):
        call(m, obj)
    assert agent.requests() == []


@pytest.mark.parametrize("call, error", [
    (lambda m, o: m.PyRelayor_GetDiscInfo(o, 2 ** 31), OverflowError),
    (lambda m, o: m.PyRelayor_GetDriveInfo(o, -2 ** 31 - 1), OverflowError),
    (lambda m, o: m.PyRelayor_Picorra_GetAlbums(o, "1"), TypeError),
    (lambda m, o: m.PyRelayor_ZMCAgent_OnDeviceChange(o, "0x8000", 4, 0), TypeError),
    (lambda m, o: m.PyRelayor_ZMCAgent_OnUSBPrinterChange(o, 2 ** 40), OverflowError),
])
def test_integers_follow_the_interpreters_conversion(connect, agent, modules, call, error):
    m = modules[0]
    obj, events = connect()
    with pytest.raises(error):
        call(m, obj)
    assert agent.requests() == [] and events == []


# ---- events -------------------------------------------------------------------------

def test_device_arrival_is_answered_and_delivered(connect, agent):
    _, events = connect()
    event = bytes.fromhex("030000001000000003000000008000000400000000000000")
    assert agent.event(event) == [bytes.fromhex("01000000080000000100000000000000")]
    assert events == [("DEVICE CHANGED", "DEVICE ARRIVAL", 4)]


@pytest.mark.parametrize("event, calls", [
    (message(3, ints(0x8004, 2, 0)), [("DEVICE CHANGED", "DEVICE REMOVE COMPLETE", 2)]),
    (message(3, ints(0x8006, 5, 1)), [("DEVICE CHANGED", "MEDIA ARRIVAL", 5)]),
    (message(3, ints(0x8006, 5, -1)), [("DEVICE CHANGED", "MEDIA REMOVAL", 5)]),
    (message(3, ints(0x8006, 5, 0)), []),
    (message(3, ints(0x8001, 5, 1)), []),
    (message(4, ints(0x8000)), [("USB PRINTER CHANGED", "USB PRINTER ARRIVAL")]),
    (message(4, ints(0x8004)), [("USB PRINTER CHANGED", "USB PRINTER REMOVE COMPLETE")]),
    (message(5, ints(3)), [("YOU TUBE", "UPLOAD SUCCEED")]),
    (message(5, ints(2)), [("YOU TUBE", "FAIL")]),
    (message(5, ints(5)), []),
    (message(6, ints(3, 40)), [("PICORRA", "UPLOAD SUCCEED", 40)]),
    (message(6, ints(4, 100)), [("PICORRA", "UPLOAD COMPLETED", 100)]),
    (message(6, ints(5, 1)), []),
    (message(2, ints(1)), []),
])
def test_events_and_their_calls(connect, agent, event, calls):
    _, events = connect()
    assert agent.event(event) == [ANSWER_0]
    assert events == calls


def test_events_reach_both_modules(connect, agent, modules):
    _, disc_events = connect(modules[0])
    _, old_events = connect(modules[1])
    assert agent.event(message(3, ints(0x8000, 4, 0))) == [ANSWER_0, ANSWER_0]
    assert disc_events == old_events == [("DEVICE CHANGED", "DEVICE ARRIVAL", 4)]


def test_without_a_callable_events_are_answered_and_nothing_called(connect, agent, modules):
    obj, events = connect()
    modules[0].PyRelayor_SetCallback(obj, None)
    assert agent.event(message(3, ints(0x8000, 4, 0))) == [ANSWER_0]
    assert events == []


def test_a_wrong_event_body_closes_the_callback_pipe_only(connect, agent, modules):
    obj, events = connect()
    assert agent.event(message(5, ints(3))[:8] + ints(6, 3)) == [None]
    assert agent.event(message(5, ints(3))) == [None]
    assert events == []
    agent.queue(22, message(22, ints(6, 0)))
    assert modules[0].PyRelayor_GetDiscInfo(obj, 5) == "DISC DVD_VIDEO"


def test_script_functions_make_the_event_calls_on_the_calling_thread(modules):
    m = modules[0]
    obj = m.new_PyRelayor()
    events = []
    m.PyRelayor_SetCallback(obj, lambda *a: events.append(a))
    try:
        assert m.PyRelayor_ZMCAgent_OnDummy(obj, 1) == 0
        assert m.PyRelayor_ZMCAgent_OnDeviceChange(obj, 0x8006, 3, -1) == 0
        assert m.PyRelayor_ZMCAgent_OnUSBPrinterChange(obj, 0x8004) == 0
        assert m.PyRelayor_ZMCAgent_OnYouTubeStatusChange(obj, 0) == 0
        assert m.PyRelayor_ZMCAgent_OnPicorraStatusChange(obj, 1, 7) == 0
    finally:
        m.delete_PyRelayor(obj)
    assert events == [("DEVICE CHANGED", "MEDIA REMOVAL", 3),
                      ("USB PRINTER CHANGED", "USB PRINTER REMOVE COMPLETE"),
                      ("YOU TUBE", "LOGIN"), ("PICORRA", "UPLOAD START", 7)]


# ---- starting and connecting ----------------------------------------------------------

@pytest.mark.parametrize("index, program", [(0, "Traylen"), (1, "Mobrel")])
def test_initialize_starts_the_agent_from_the_folder_above_in_its_own_session(modules, agent, staged, record,
                                                                               index, program):
    m = modules[index]
    obj = m.new_PyRelayor()
    try:
        assert m.PyRelayor_Initialize(obj) == 1  # Agent.ini of the copy names the double's pipe
        started, session, pid = record().split()
        assert started == os.path.join(staged, program)
        assert session == pid and int(session) != os.getsid(0)
    finally:
        m.delete_PyRelayor(obj)


@pytest.mark.parametrize("product", [None, ""], ids=["no Agent.ini", "no ApplicationName"])
def test_without_a_product_word_nothing_connects(modules, agent, agent_ini, product):
    m = modules[0]
    agent_ini(product)
    obj = m.new_PyRelayor()
    try:
        assert m.PyRelayor_Initialize(obj) == 0
        assert m.PyRelayor_GetDiscInfo(obj, 5) == "No DISC INFO"
    finally:
        m.delete_PyRelayor(obj)
    assert agent.requests() == []


def test_log_lines_of_the_start_and_no_secret_in_them(run_python, tmp_path):
    copy = ra.make_staged_copy(STAGE_DIR, str(tmp_path / "stage"))
    os.remove(os.path.join(copy, "Traylen"))
    log = tmp_path / "debug.txt"
    lines = run_child(run_python, copy, """
        x = d.new_PyRelayor()
        print("init", d.PyRelayor_Initialize(x))
        agent.queue(16, ra.message(16, ra.text_field("AC-SECRET-4") + ra.ints(0)))
        d.PyRelayor_Picorra_Login(x, "e", "a", "me@x", "PW-SECRET-1")
        d.PyRelayor_YouTube_Login(x, "u", "PW-SECRET-2")
        d.PyRelayor_Picorra_SetAuthCode(x, "AC-SECRET-3")
        ra.write_agent_ini({copy!r}, None)
        print("no ini", d.PyRelayor_Initialize(x))
        d.delete_PyRelayor(x)
    """.format(copy=copy), prelude="""
        import PySettingsSeed as S
        S.SeedMachineDword(r"Software\\Ardentis\\Media\\DVD", "DumpMsg", 1)
    """, env={"LUMIDISC_DEBUG_OUTPUT": str(log)})
    assert "init 1" in lines and "no ini 0" in lines
    text = log.read_text(errors="replace")
    assert text.count("[PyRelayor][InitConnectionToZMCAgent] Launch ZMCAgent Fail") == 2
    assert text.count("[CMediaLibrary][InitConnection] Connect to Server success") == 1
    assert text.count("[CMediaLibrary][InitConnection] Connect to Server Fail") == 1
    # One connection in all: without Agent.ini nothing was tried.
    assert text.count("[CPipeClient][InitConnection]") == 1
    assert "SECRET" not in text


# ---- handlers that stop or delete, and waits that must not hang ----------------------------

PRINTER = "ra.message(4, ra.ints(0x8000))"


def test_second_initialize_while_a_handler_runs(run_python, staged):
    lines = run_child(run_python, staged, """
        x = d.new_PyRelayor()
        inside = threading.Event()
        seen = []
        def handler(*a):
            seen.append(a)
            inside.set()
            time.sleep(0.2)
        d.PyRelayor_SetCallback(x, handler)
        assert d.PyRelayor_Initialize(x) == 1 and agent.wait_callbacks(1) == 1
        agent.send("event " + {printer}.hex())
        assert inside.wait(30)
        print("again", d.PyRelayor_Initialize(x))
        agent.result()
        assert agent.wait_callbacks(2) == 2
        print("answers", ra.parse_answers(agent.command("event " + {printer}.hex())) == [None, ra.ANSWER_0])
        print("seen", len(seen))
        d.delete_PyRelayor(x)
    """.format(printer=PRINTER))
    assert lines[:3] == ["again 1", "answers True", "seen 2"]


@pytest.mark.parametrize("action, after", [
    ("seen.append(d.PyRelayor_Uninitialize(x))", [None]),
    ("seen.append(d.PyRelayor_Initialize(x))", [None, "ANSWER_0"]),
    ("d.delete_PyRelayor(x)", [None]),
], ids=["Uninitialize", "Initialize", "delete_PyRelayor"])
def test_a_handler_stops_or_deletes_its_own_object(run_python, staged, action, after):
    lines = run_child(run_python, staged, """
        x = d.new_PyRelayor()
        seen = []
        def handler(*a):
            seen.append(a)
            if len(seen) == 1:
                {action}
        d.PyRelayor_SetCallback(x, handler)
        assert d.PyRelayor_Initialize(x) == 1 and agent.wait_callbacks(1) == 1
        print("first", ra.parse_answers(agent.command("event " + {printer}.hex())) == [ra.ANSWER_0])
        agent.wait_callbacks({count})
        answers = ra.parse_answers(agent.command("event " + {printer}.hex()))
        print("second", ["ANSWER_0" if a == ra.ANSWER_0 else a for a in answers])
        print("seen", seen)
        if "delete" not in {action!r}:
            print("disc", d.PyRelayor_GetDiscInfo(x, 5))
            d.delete_PyRelayor(x)
    """.format(action=action, printer=PRINTER, count=len(after)))
    event = ("USB PRINTER CHANGED", "USB PRINTER ARRIVAL")
    assert lines[0] == "first True"
    assert lines[1] == "second %r" % after
    if action.startswith("seen.append(d.PyRelayor_Uninitialize"):
        assert lines[2] == "seen %r" % [event, 1]
        assert lines[3] == "disc No DISC INFO"
    elif action.startswith("seen.append(d.PyRelayor_Initialize"):
        assert lines[2] == "seen %r" % [event, 1, event]
        assert lines[3] == "disc DISC EMPTY"
    else:
        assert lines[2] == "seen %r" % [event]


def test_a_handler_dropping_the_last_reference(run_python, staged):
    lines = run_child(run_python, staged, """
        import PyRelayorDisc
        seen = []
        class Holder:
            def __init__(self):
                self.o = PyRelayorDisc.PyRelayor()
                self.o.SetCallback(self.handle)
            def handle(self, *a):
                seen.append(a)
                d.PyRelayor_SetCallback(self.o, None)  # the callable held the last reference
        h = Holder()
        assert h.o.Initialize() == 1 and agent.wait_callbacks(1) == 1
        del h
        print("first", ra.parse_answers(agent.command("event " + {printer}.hex())) == [ra.ANSWER_0])
        print("second", ra.parse_answers(agent.command("event " + {printer}.hex())))
        print("seen", len(seen))
    """.format(printer=PRINTER))
    assert lines[:3] == ["first True", "second [None]", "seen 1"]


def test_deleting_waits_for_a_handler_that_stopped_its_client(run_python, staged):
    lines = run_child(run_python, staged, """
        x = d.new_PyRelayor()
        inside = threading.Event()
        seen = []
        def handler(*a):
            seen.append(d.PyRelayor_Uninitialize(x))
            inside.set()
            time.sleep(0.3)
            seen.append("handler done")
        d.PyRelayor_SetCallback(x, handler)
        assert d.PyRelayor_Initialize(x) == 1 and agent.wait_callbacks(1) == 1
        agent.send("event " + {printer}.hex())
        assert inside.wait(30)
        d.delete_PyRelayor(x)
        seen.append("deleted")
        print("answers", ra.parse_answers(agent.result()) == [ra.ANSWER_0])
        print("seen", seen)
    """.format(printer=PRINTER))
    assert lines[:2] == ["answers True", "seen [1, 'handler done', 'deleted']"]


def test_interpreter_exit_waits_for_a_running_handler(run_python, staged):
    lines = run_child(run_python, staged, """
        x = d.new_PyRelayor()
        inside = threading.Event()
        def handler(*a):
            inside.set()
            time.sleep(0.3)
            print("handler done", flush=True)
        d.PyRelayor_SetCallback(x, handler)
        assert d.PyRelayor_Initialize(x) == 1 and agent.wait_callbacks(1) == 1
        agent.send("event " + {printer}.hex())
        assert inside.wait(30)
    """.format(printer=PRINTER), close_agent=False)
    assert lines[:2] == ["done", "handler done"]
