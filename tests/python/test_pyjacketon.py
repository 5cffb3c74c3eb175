"""_PyJacketon against the disc identification SDK double.

The module loads the SDK's three libraries from its own folder, so it is
loaded here from a folder that holds a copy of it beside three links to
the double (one file: one loaded copy, one state).
"""
import atexit
import ctypes
import importlib.machinery
import importlib.util
import os
import re
import shutil
import stat
import subprocess
import tempfile
import threading

import pytest

from conftest import MODULE_DIR, STAGE_DIR, TEST_LIB_DIR, require_module
from doubles import Recorder, pump_until
from test_pypictavo import BLUE, png

SDK_NAMES = ("GNSDK_SDKMANAGER.so", "GNSDK_VIDEOID.so", "GNSDK_LINK.so")
DOUBLE = os.path.join(TEST_LIB_DIR, "jacketon", "gnsdk_double.so")
BUILD_DIR = os.environ.get("LUMI_BUILD_DIR", "")
THINTOC_SEEDS = os.path.join(os.path.dirname(__file__), "..", "modules", "PyJacketon", "thintoc", "fuzz", "seeds")
SETTINGS_KEY = r"HKEY_LOCAL_MACHINE\Software\Ardentis\Media\DVD"
CLIENT_ID, CLIENT_TAG = "1234567", "0123456789ABCDEF0123456789ABCDEF"
NOT_FOUND = 0x10840003

# The debug output is switched at load, from the settings of the root the
# module loads under; switched off again once it is loaded, for the modules
# other suites load under the same root.
SEED = require_module("PySettingsSeed")
SEED.SeedMachineDword(r"Software\Ardentis\Media\DVD", "DumpMsg", 1)
P = require_module("_PyPictavo")

_FOLDER = tempfile.mkdtemp(prefix="jacketon.")
atexit.register(shutil.rmtree, _FOLDER, True)
# A copy, not a link: the module finds its folder through its resolved path.
shutil.copy(os.path.join(MODULE_DIR, "_PyJacketon.so"), os.path.join(_FOLDER, "_PyJacketon.so"))
for name in SDK_NAMES:
    os.symlink(DOUBLE, os.path.join(_FOLDER, name))
# The module finds the platform libraries already loaded.
for library in ("liblumiplatform.so", "liblumi_imaging.so"):
    ctypes.CDLL(os.path.join(STAGE_DIR, library))
_loader = importlib.machinery.ExtensionFileLoader("_PyJacketon", os.path.join(_FOLDER, "_PyJacketon.so"))
_spec = importlib.util.spec_from_loader("_PyJacketon", _loader)
J = importlib.util.module_from_spec(_spec)
_loader.exec_module(J)
SEED.SeedMachineDword(r"Software\Ardentis\Media\DVD", "DumpMsg", 0)

gnsdk = ctypes.CDLL(DOUBLE)
gnsdk.GnsdkDouble_Fail.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
gnsdk.GnsdkDouble_SetUser.argtypes = [ctypes.c_char_p]
gnsdk.GnsdkDouble_SetAnswer.argtypes = [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p]
gnsdk.GnsdkDouble_AddCredit.argtypes = [ctypes.c_char_p] * 4
gnsdk.GnsdkDouble_SetCover.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32]
gnsdk.GnsdkDouble_Hold.argtypes = [ctypes.c_char_p]
for _name in ("GnsdkDouble_TakeLog", "GnsdkDouble_LastToc"):
    getattr(gnsdk, _name).argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    getattr(gnsdk, _name).restype = ctypes.c_size_t

LISTS = [  # type, region, descriptor, file
    ("list_type_genres_video", "list_region_us", "list_desc_detailed", "genre_list.txt"),
    ("list_type_ratings", "null", "null", "ratings_list.txt"),
    ("list_type_ratingtypes", "null", "null", "ratingtype_list.txt"),
    ("list_type_featuretypes", "null", "null", "featuretype_list.txt"),
    ("list_type_mediatypes", "null", "null", "mediatype_list.txt"),
    ("list_type_videoregions", "null", "null", "dvdregion_list.txt"),
    ("list_type_videotypes", "null", "null", "videotype_list.txt"),
    ("list_type_contributors", "null", "null", "contributors_list.txt"),
]
INIT_EVENT = ("DVDCOVER_INITGNSDK_COMPLETE", 0, 0)
QUERY_EVENT = ("DVD_COVER_QUERY_COMPLETE", 0, 0)


def _read(function):
    buffer = ctypes.create_string_buffer(1 << 20)
    function(buffer, len(buffer))
    return buffer.value.decode()


def take_log():
    """The recorded calls, handle numbers left out ("client#3" -> "client")."""
    text = re.sub(r"#\d+", "", _read(gnsdk.GnsdkDouble_TakeLog))
    return text.split(";") if text else []


def entries(log):
    return [call.split("(", 1)[0] for call in log]


class Cover:
    """One PyJacketon, deleted exactly once."""

    def __init__(self, folder, logging=None):
        self.obj = J.new_PyJacketon(folder) if logging is None else J.new_PyJacketon(folder, logging)
        self.events = Recorder()
        J.PyJacketon_SetCallback(self.obj, self.events)

    def delete(self):
        if self.obj is not None:
            J.delete_PyJacketon(self.obj)
            self.obj = None

    def __getattr__(self, name):
        function = getattr(J, "PyJacketon_" + name)
        return lambda *args: function(self.obj, *args)


@pytest.fixture
def sdk():
    gnsdk.GnsdkDouble_Reset()
    yield gnsdk
    gnsdk.GnsdkDouble_Release()


@pytest.fixture
def data(tmp_path):
    folder = tmp_path / "data"
    folder.mkdir()
    return folder


@pytest.fixture
def debug(tmp_path, monkeypatch):
    sink = tmp_path / "debug.txt"
    monkeypatch.setenv("LUMIDISC_DEBUG_OUTPUT", str(sink))
    return lambda: sink.read_text(errors="replace") if sink.exists() else ""


@pytest.fixture
def credentials(lumi_root):
    lumireg = os.path.join(STAGE_DIR, "lumireg")
    for name, value in (("GracenoteClientId", CLIENT_ID), ("GracenoteClientTag", CLIENT_TAG)):
        subprocess.run([lumireg, "set", SETTINGS_KEY, name, "REG_SZ", value], check=True,
                       env=dict(os.environ, LUMIDISC_ROOT=str(lumi_root)))


@pytest.fixture
def cover(sdk, data, credentials):
    """An object whose SDK start succeeded, with the start's calls taken."""
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 1
    take_log()
    yield owned
    owned.delete()


def start_calls(data, logging, user_calls):
    calls = ["gnsdk_sdkmanager_initialize()", "gnsdk_sdkmanager_logging_register_package(193,QX Brisola DVD)"]
    if logging:
        calls.append(f"gnsdk_sdkmanager_logging_enable({data}/GraceNote.log,254,3,4278190080,0,1)")
    calls += ["gnsdk_videoid_initialize(manager)", "gnsdk_link_initialize(manager)",
              f"gnsdk_sdkmanager_client_create({CLIENT_ID},{CLIENT_TAG},2.1)"] + user_calls
    for list_type, region, descriptor, _ in LISTS:
        calls += [f"gnsdk_sdkmanager_list_retrieve({list_type},eng,{region},{descriptor},client,user,null)",
                  "gnsdk_sdkmanager_list_serialize(list)", f"gnsdk_sdkmanager_string_free(list:{list_type})"]
    return calls + ["gnsdk_videoid_query_create(client,user,null)", "gnsdk_link_query_create(client,user,null)"]


NEW_USER = ["gnsdk_sdkmanager_user_register_new(client,null)", "gnsdk_sdkmanager_user_serialize(user)",
            "gnsdk_sdkmanager_string_free(user-text)"]


@pytest.mark.parametrize("logging", [None, 0, 1])
def test_start_calls_the_sdk_in_order_and_writes_its_files(sdk, data, credentials, debug, logging):
    owned = Cover(str(data), logging)
    assert owned.InitGNSDK() == 1
    assert take_log() == start_calls(data, logging, NEW_USER)
    assert (data / "user.txt").read_bytes() == b"user-text"
    assert stat.S_IMODE((data / "user.txt").stat().st_mode) == 0o600
    for list_type, _, _, file in LISTS:
        assert (data / file).read_bytes() == f"list:{list_type}".encode()
        assert stat.S_IMODE((data / file).stat().st_mode) == 0o644
    owned.delete()
    output = debug()
    assert "InitGNSDK Succeed!" in output
    assert CLIENT_ID not in output and CLIENT_TAG not in output


@pytest.mark.parametrize("content, user_calls, kept", [
    (b"\nold-user\n", NEW_USER, b"user-text"),  # empty first line: a new user, the file rewritten
    (b"", NEW_USER, b"user-text"),
    (b"saved-user\r\nrest", ["gnsdk_sdkmanager_user_deserialize(saved-user,null)"], b"saved-user\r\nrest"),
    (b"x" * 1500, [f"gnsdk_sdkmanager_user_deserialize({'x' * 1023},null)"], b"x" * 1500),
])
def test_the_user_file(sdk, data, credentials, content, user_calls, kept):
    (data / "user.txt").write_bytes(content)
    os.chmod(data / "user.txt", 0o666)
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 1
    log = take_log()
    assert log[5:5 + len(user_calls)] == user_calls
    assert (data / "user.txt").read_bytes() == kept
    if user_calls == NEW_USER:
        assert stat.S_IMODE((data / "user.txt").stat().st_mode) == 0o600
    owned.delete()


def test_a_user_that_does_not_deserialize_is_registered_anew(sdk, data, credentials):
    (data / "user.txt").write_bytes(b"stale\n")
    sdk.GnsdkDouble_Fail(b"gnsdk_sdkmanager_user_deserialize", 0x90000001)
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 1
    assert take_log()[5:9] == ["gnsdk_sdkmanager_user_deserialize(stale,null)"] + NEW_USER
    assert (data / "user.txt").read_bytes() == b"user-text"
    owned.delete()


@pytest.mark.parametrize("updated", [0, 1])
def test_a_saved_list_is_read_and_updated(sdk, data, credentials, updated):
    (data / "ratings_list.txt").write_bytes(b"list:saved-ratings\0ignored")
    sdk.GnsdkDouble_SetListUpdated(updated)
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 1
    log = take_log()
    at = log.index("gnsdk_sdkmanager_list_deserialize(list:saved-ratings)")
    assert log[at + 1] == "gnsdk_sdkmanager_list_update(list,client,user,null)"
    rewritten = log[at + 2:at + 4] == ["gnsdk_sdkmanager_list_serialize(list)",
                                      "gnsdk_sdkmanager_string_free(list:saved-ratings)"]
    assert rewritten == bool(updated)
    expected = b"list:saved-ratings" if updated else b"list:saved-ratings\0ignored"
    assert (data / "ratings_list.txt").read_bytes() == expected
    owned.delete()


def test_lists_that_cannot_be_read_stay_unloaded(sdk, data, credentials, debug):
    (data / "genre_list.txt").mkdir()
    (data / "ratings_list.txt").write_bytes(b"")  # a first download that failed
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 1
    log = take_log()
    assert not [call for call in log if "list_type_genres_video" in call]
    assert "gnsdk_sdkmanager_list_deserialize()" in log
    assert f"Can't open file {data}/genre_list.txt" in debug()
    assert owned.UnInitGNSDK() == 1
    releases = [call for call in take_log() if call.startswith("gnsdk_sdkmanager_list_release")]
    assert releases == ["gnsdk_sdkmanager_list_release(list:list_type_contributors)"]
    owned.delete()


def test_paths_past_259_characters_start_nothing(sdk, tmp_path, credentials):
    # tmp_path + "/" + name + "/contributors_list.txt": 259 characters, then 260.
    fitting = 259 - len(str(tmp_path)) - 1 - len("/contributors_list.txt")
    folder = tmp_path / ("d" * fitting)
    folder.mkdir()
    owned = Cover(str(folder))
    assert owned.InitGNSDK() == 1  # "/contributors_list.txt" just fits
    owned.delete()
    longer = tmp_path / ("e" * (fitting + 1))
    longer.mkdir()
    take_log()
    owned = Cover(str(longer))
    assert owned.InitGNSDK() == 0
    assert take_log() == []
    assert list(longer.iterdir()) == []
    owned.delete()


@pytest.mark.parametrize("replacement, message", [
    (None, "cannot load GNSDK_LINK.dll"),
    # Found by the name rule (case-insensitive), without the link entries.
    ("liblumiplatform.so", "gnsdk_link_initialize not found in GNSDK_LINK.dll"),
])
def test_a_missing_library_or_entry_fails_the_start(sdk, data, credentials, debug, replacement, message):
    link = os.path.join(_FOLDER, "GNSDK_LINK.so")
    stand_in = os.path.join(_FOLDER, "gnsdk_link.so")
    os.unlink(link)
    try:
        if replacement:
            os.symlink(os.path.join(STAGE_DIR, replacement), stand_in)
        owned = Cover(str(data))
        assert owned.InitGNSDK() == 0
        assert take_log() == []
        assert message in debug()
    finally:
        if os.path.lexists(stand_in):
            os.unlink(stand_in)
        os.symlink(DOUBLE, link)
    # Nothing stayed half-loaded: the same object starts now.
    assert owned.InitGNSDK() == 1
    owned.delete()


def test_failures_from_step_two_on_release_what_was_made(sdk, data, credentials):
    sdk.GnsdkDouble_Fail(b"gnsdk_sdkmanager_client_create", 0x90000001)
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 0
    assert entries(take_log()) == [
        "gnsdk_sdkmanager_initialize", "gnsdk_sdkmanager_logging_register_package", "gnsdk_videoid_initialize",
        "gnsdk_link_initialize", "gnsdk_sdkmanager_client_create",
        "gnsdk_videoid_shutdown", "gnsdk_link_shutdown", "gnsdk_sdkmanager_shutdown"]
    assert owned.UnInitGNSDK() == 1
    assert take_log() == []
    owned.delete()
    sdk.GnsdkDouble_Fail(b"gnsdk_sdkmanager_initialize", 0x90000001)
    owned = Cover(str(data))
    assert owned.InitGNSDK() == 0
    assert take_log() == ["gnsdk_sdkmanager_initialize()"]
    owned.delete()


def test_uninit_releases_in_order_once(cover):
    assert cover.UnInitGNSDK() == 1
    assert take_log() == [
        "gnsdk_sdkmanager_user_release(user)", "gnsdk_sdkmanager_client_release(client)",
        "gnsdk_videoid_query_release(videoid_query)", "gnsdk_link_query_options_clear(link_query)",
        "gnsdk_sdkmanager_list_release(list:list_type_genres_video)",
        "gnsdk_sdkmanager_list_release(list:list_type_ratings)",
        "gnsdk_sdkmanager_list_release(list:list_type_contributors)",
        "gnsdk_videoid_shutdown()", "gnsdk_link_shutdown()", "gnsdk_sdkmanager_shutdown()"]
    assert cover.UnInitGNSDK() == 1
    assert take_log() == []
    cover.delete()
    assert take_log() == []


def test_delete_uninitialises(cover):
    cover.delete()
    assert entries(take_log())[-1] == "gnsdk_sdkmanager_shutdown"


def dvd_folder(tmp_path, seed="dvd-authored"):
    with open(os.path.join(THINTOC_SEEDS, seed), "rb") as f:
        parts = f.read()[1:].split(b"\n@@\n")
    root = tmp_path / "disc"
    (root / "VIDEO_TS").mkdir(parents=True)
    for name, part in zip(("VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"), parts):
        (root / "VIDEO_TS" / name).write_bytes(part)
    return str(root)


def bd_folder(tmp_path):
    with open(os.path.join(THINTOC_SEEDS, "mpls-simple"), "rb") as f:
        playlist = f.read()[1:]
    root = tmp_path / "bd"
    (root / "BDMV" / "PLAYLIST").mkdir(parents=True)
    (root / "BDMV" / "PLAYLIST" / "00000.mpls").write_bytes(playlist)
    return str(root)


def generator_text(root, kind):
    result = subprocess.run([os.path.join(BUILD_DIR, "tests", "bin", "thintoc_print"), root, kind],
                            capture_output=True, check=True)
    return result.stdout.decode()


def query(owned):
    """Runs the query worker and pumps until its event."""
    before = len(owned.events.calls)
    assert owned.QueryDVDInfo() == 1
    pump_until(lambda: len(owned.events.calls) > before)
    assert owned.events.calls[-1] == QUERY_EVENT


def test_the_table_of_contents_goes_to_the_query_as_generated(sdk, data, credentials, tmp_path):
    dvd, bd = dvd_folder(tmp_path), bd_folder(tmp_path)
    owned = Cover(str(data))
    assert owned.QueryDVDTOC(dvd, "DVD") == 0  # the generator runs only after the start
    assert owned.InitGNSDK() == 1
    for root, kind, generated in ((dvd, "DVD", "dvd"), (dvd, "bd", "dvd"), (dvd, "BD ", "dvd"),
                                  (bd, "BD", "bd")):
        assert owned.QueryDVDTOC(root, kind) == 1
        query(owned)
        assert _read(sdk.GnsdkDouble_LastToc) == generator_text(root, generated)
    assert owned.QueryDVDTOC(dvd, "BD") == 0  # a DVD folder holds no playlists
    assert owned.QueryDVDTOC(str(tmp_path / "none"), "DVD") == 0
    owned.delete()


def jpeg(width, height):
    picture = png(width, [[(BLUE, width)]] * height)
    data, w, h, kind = P.LoadImageFromString(picture, width, height, 1)
    assert (w, h, kind) == (width, height, "jpg")
    return data


@pytest.fixture
def queried(cover, tmp_path):
    assert cover.QueryDVDTOC(dvd_folder(tmp_path), "DVD") == 1
    return cover


def test_query_results_title_synopsis_credits_and_cover(sdk, queried):
    assert (queried.GetDVDTitle(), queried.GetDVDSynopsis(), queried.GetCreditStrings()) == ("UnKnown", "UnKnown", "empty")
    assert queried.GetDVDCoverSize() == (0, 0)
    assert queried.GetDVDCoverBitmap() is None
    sdk.GnsdkDouble_SetAnswer(1, 1, b"The Film", b"A story.")
    sdk.GnsdkDouble_AddCredit(b"N", b"D", b"P", b"R")
    sdk.GnsdkDouble_AddCredit(b"N2", None, None, None)
    sdk.GnsdkDouble_AddCredit(None, b"D3", b"P3", b"R3")
    picture = jpeg(40, 30)
    sdk.GnsdkDouble_SetCover(picture, len(picture), 0)
    query(queried)
    assert queried.GetDVDTitle() == "The Film"
    assert queried.GetDVDSynopsis() == "A story."
    assert queried.GetCreditStrings() == ["N - D (P) - R", "N2", ""]
    assert queried.GetDVDCoverSize() == (40, 30)
    bitmap = queried.GetDVDCoverBitmap()
    compressed = P.CompressJPG(bitmap)
    assert compressed[:2] == b"\xff\xd8"
    # The object still owns its cover: a script's free leaves it alone.
    owner = P.new_PyPictavo("unused.png", 1, 1)
    P.PyPictavo_FreeBitmap(owner, bitmap)
    P.delete_PyPictavo(owner)
    assert P.CompressJPG(queried.GetDVDCoverBitmap()) == compressed
    log = take_log()
    assert "gnsdk_videoid_query_resolve" not in entries(log)
    assert "gnsdk_link_query_option_set(link_query,gnsdk_link_imagesize,medium)" in log
    assert "gnsdk_link_query_content_retrieve(link_query,1,1)" in log
    assert queried.FreeDVDCoverBitmap() == 1
    assert queried.GetDVDCoverSize() == (0, 0)


def test_a_match_that_is_not_exact_is_resolved(sdk, queried):
    sdk.GnsdkDouble_SetAnswer(2, 1, b"Resolved", None)
    query(queried)
    log = take_log()
    resolve = [call for call in log if call.startswith("gnsdk_videoid_query_resolve")]
    assert resolve == ["gnsdk_videoid_query_resolve(videoid_query,response,0)"]
    assert queried.GetDVDTitle() == "Resolved"


def test_later_queries_that_find_nothing_keep_the_results(sdk, queried):
    sdk.GnsdkDouble_SetAnswer(1, 1, b"Kept", b"Kept story")
    sdk.GnsdkDouble_AddCredit(b"Kept credit", None, None, None)
    picture = jpeg(8, 6)
    sdk.GnsdkDouble_SetCover(picture, len(picture), 0)
    query(queried)
    sdk.GnsdkDouble_SetAnswer(0, 1, b"Other", b"Other story")
    query(queried)
    sdk.GnsdkDouble_SetAnswer(1, 0, b"Other", b"Other story")
    query(queried)
    # A product without title, synopsis or cover art: only the credits go.
    sdk.GnsdkDouble_SetAnswer(1, 1, None, None)
    sdk.GnsdkDouble_SetCover(None, 0, NOT_FOUND)
    assert (queried.GetDVDTitle(), queried.GetDVDSynopsis()) == ("Kept", "Kept story")
    assert queried.GetCreditStrings() == ["Kept credit"]
    query(queried)
    assert (queried.GetDVDTitle(), queried.GetDVDSynopsis(), queried.GetDVDCoverSize()) == ("Kept", "Kept story", (8, 6))
    assert queried.GetCreditStrings() == "empty"


def test_a_long_title_is_cut(sdk, queried):
    sdk.GnsdkDouble_SetAnswer(1, 1, b"t" * 1100, None)
    query(queried)
    assert queried.GetDVDTitle() == "t" * 1039


@pytest.mark.parametrize("error, reported", [(NOT_FOUND, False), (0x90000001, True)])
def test_missing_cover_art_messages(sdk, queried, debug, error, reported):
    sdk.GnsdkDouble_SetCover(None, 0, error)
    query(queried)
    assert "Cover-Art not found" in debug()
    assert ("gnsdk_link_query_content_retrieve() failed" in debug()) == reported


def test_a_cover_that_does_not_decode_is_no_cover(sdk, queried):
    sdk.GnsdkDouble_SetCover(b"\xff\xd8not a picture", 14, 0)
    query(queried)
    assert queried.GetDVDCoverBitmap() is None
    assert "gnsdk_link_query_content_free(buffer)" in take_log()


def test_a_query_before_the_start_asks_nothing(sdk, data):
    owned = Cover(str(data))
    query(owned)
    assert take_log() == []
    assert owned.GetDVDTitle() == "UnKnown"
    owned.delete()


def test_events_reach_each_objects_own_callable(sdk, data, credentials, tmp_path):
    first, second = Cover(str(data)), Cover(str(data))
    assert first.QueryGNSDK() == 1
    pump_until(lambda: first.events.calls)
    assert second.QueryGNSDK() == 1
    pump_until(lambda: second.events.calls)
    assert first.QueryDVDTOC(dvd_folder(tmp_path), "DVD") == 1
    query(first)
    assert first.events.calls == [INIT_EVENT, QUERY_EVENT]
    assert second.events.calls == [INIT_EVENT]
    assert [type(value) for value in first.events.calls[1]] == [str, int, int]
    second.delete()
    first.delete()


@pytest.mark.parametrize("second_init", ["QueryGNSDK", "InitGNSDK"])
def test_a_second_init_waits_for_a_running_init_worker(sdk, data, credentials, second_init):
    owned = Cover(str(data))
    sdk.GnsdkDouble_Hold(b"gnsdk_sdkmanager_initialize")
    assert owned.QueryGNSDK() == 1
    sdk.GnsdkDouble_WaitHeld()
    calling = threading.Event()
    results = []

    def second():
        calling.set()
        results.append(getattr(owned, second_init)())

    thread = threading.Thread(target=second)
    thread.start()
    calling.wait()
    sdk.GnsdkDouble_Release()
    thread.join()
    assert results == [1]
    pump_until(lambda: len(owned.events.calls) == (2 if second_init == "QueryGNSDK" else 1))
    assert sdk.GnsdkDouble_MaxHeld() == 1
    log = entries(take_log())
    starts = [i for i, entry in enumerate(log) if entry == "gnsdk_sdkmanager_initialize"]
    assert len(starts) == 2
    # The first start ran to its end before the second began.
    assert log[starts[1] - 1] == "gnsdk_link_query_create"
    owned.delete()


def test_the_query_worker_waits_for_a_running_init(sdk, cover, tmp_path):
    assert cover.QueryDVDTOC(dvd_folder(tmp_path), "DVD") == 1
    sdk.GnsdkDouble_Hold(b"gnsdk_sdkmanager_initialize")
    assert cover.QueryGNSDK() == 1
    sdk.GnsdkDouble_WaitHeld()
    assert cover.QueryDVDInfo() == 1
    sdk.GnsdkDouble_Release()
    pump_until(lambda: len(cover.events.calls) == 2)
    assert sorted(cover.events.calls) == sorted([INIT_EVENT, QUERY_EVENT])
    log = entries(take_log())
    # The start's last query handle is made before the query's first call.
    assert log.index("gnsdk_videoid_query_create") < log.index("gnsdk_link_query_options_clear")


@pytest.mark.parametrize("call", [
    lambda owned: J.new_PyJacketon(b"/data"),
    lambda owned: owned.QueryDVDTOC(1, "DVD"),
    lambda owned: owned.QueryDVDTOC("/disc", None),
])
def test_text_arguments_must_be_str(sdk, data, call):
    owned = Cover(str(data))
    with pytest.raises(TypeError, match="Unicode string expected"):
        call(owned)
    owned.delete()


def test_logging_must_be_an_int32(sdk):
    with pytest.raises(OverflowError):
        J.new_PyJacketon("/data", 2**31)
