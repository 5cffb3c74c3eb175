"""_PyQuillon against the programme-guide server double."""
import ctypes
import struct

import pytest

from conftest import require_module
from doubles import load_double

PyQuillon = require_module("_PyQuillon")
guide = load_double("ProgramGuideDouble.so")
guide.ProgramGuideDouble_SetAnswers.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
guide.ProgramGuideDouble_SetRecord.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
guide.ProgramGuideDouble_Register.argtypes = [ctypes.c_bool]
guide.ProgramGuideDouble_Register.restype = ctypes.c_bool
E_FAIL = -2147467259
RECORD_SIZE = 26180

NUMBERS = {"Is_Bilingual": 4, "Is_Dolby": 12, "Is_Encrypted": 16, "Is_LiveProgram": 24, "Is_Monochrome": 28,
           "Is_RepeatProgram": 32, "Is_Subtitle": 44, "Is_WideScreen": 48, "Is_Episode": 52, "Channel": 56,
           "StartTime": 60, "EndTime": 64}
TEXTS = {"Actor": 580, "Category": 1092, "ChannelName": 2116, "Sequel": 3140, "EpisodeTitle": 3652,
         "Genre": 4164, "ShortInfo": 5700, "LongInfo": 11844, "Title": 23620}
KEY_ORDER = ["Title", "ChannelName", "Channel", "StartTime", "EndTime", "ShortInfo", "LongInfo", "Category",
             "Genre", "Is_Subtitle", "Is_Encrypted", "Is_WideScreen", "Is_LiveProgram", "Is_RepeatProgram",
             "Is_Monochrome", "Is_Dolby", "Is_Bilingual", "Is_Episode", "EpisodeTitle", "Sequel", "Actor"]


def record(numbers, texts):
    data = bytearray(RECORD_SIZE)
    for key, value in numbers.items():
        struct.pack_into("<i", data, NUMBERS[key], value)
    for key, value in texts.items():
        encoded = value.encode("utf-16-le")
        data[TEXTS[key]:TEXTS[key] + len(encoded)] = encoded
    return bytes(data)


def set_guide(open_result=0, count_result=0, count=1, info=0, data=None):
    guide.ProgramGuideDouble_SetAnswers(open_result, count_result, count, info)
    data = data if data is not None else bytes(RECORD_SIZE)
    guide.ProgramGuideDouble_SetRecord(data, len(data))


def take_log():
    buffer = ctypes.create_string_buffer(4096)
    guide.ProgramGuideDouble_TakeLog(buffer, len(buffer))
    return buffer.value.decode()


@pytest.fixture
def quillon():
    assert guide.ProgramGuideDouble_Register(True)
    obj = PyQuillon.new_PyQuillon()
    take_log()
    yield obj
    PyQuillon.delete_PyQuillon(obj)


def test_full_record_gives_the_21_keys_in_order(quillon):
    numbers = {"Is_Bilingual": 1, "Is_Dolby": 2, "Is_Encrypted": 0, "Is_LiveProgram": -1, "Is_Monochrome": 0,
               "Is_RepeatProgram": 1, "Is_Subtitle": 1, "Is_WideScreen": 0, "Is_Episode": 1, "Channel": 42,
               "StartTime": -5, "EndTime": 2147483647}
    texts = {"Actor": "A. Actor", "Category": "Drama", "ChannelName": "Canal \u00e9", "Sequel": "2",
             "EpisodeTitle": "Pilot", "Genre": "Mystery", "ShortInfo": "Short", "LongInfo": "Long " * 100,
             "Title": "Le Titre \U0001F3AC"}
    set_guide(data=record(numbers, texts))
    result = PyQuillon.PyQuillon_QueryEPGData(quillon, "C:\\TV\\show.dvr-ms")
    assert list(result) == KEY_ORDER
    expected = dict(texts)
    expected.update({k: v for k, v in numbers.items() if not k.startswith("Is_")})
    expected.update({k: v != 0 for k, v in numbers.items() if k.startswith("Is_")})
    assert result == expected
    assert result["Is_Dolby"] is True and result["Is_Encrypted"] is False
    # The handle and selector go in as -1 and 123 and come back as the server set them (7, 9).
    assert take_log() == ("Open(C:\\TV\\show.dvr-ms,0,-1,1,123,0,0,0,0,0,1);Count(7,9);"
                          "Info(7,0,9,0,0,26180);Close(7,0)")


@pytest.mark.parametrize("answers, log", [
    (dict(count=0), "Count(7,9);Close(7,0)"),
    (dict(count_result=E_FAIL), "Count(7,9);Close(7,0)"),
    (dict(info=E_FAIL), "Count(7,9);Info(7,0,9,0,0,26180);Close(7,0)"),
    (dict(open_result=E_FAIL), ""),
])
def test_nothing_read_gives_empty_dict_and_closes_after_a_successful_open(quillon, answers, log):
    set_guide(**answers)
    assert PyQuillon.PyQuillon_QueryEPGData(quillon, "f") == {}
    assert take_log() == ("Open(f,0,-1,1,123,0,0,0,0,0,1);" + log).rstrip(";")


def test_unterminated_texts_stay_inside_their_fields(quillon):
    # Title fills its 1280 characters up to the record's end; Sequel fills
    # its 256 and runs into EpisodeTitle.
    texts = {"Title": "T" * 1280, "Sequel": "S" * 256, "EpisodeTitle": "E"}
    set_guide(data=record({}, texts))
    result = PyQuillon.PyQuillon_QueryEPGData(quillon, "f")
    assert result["Title"] == "T" * 1280
    assert result["Sequel"] == "S" * 256
    assert result["EpisodeTitle"] == "E"


def test_delete_releases_the_server():
    assert guide.ProgramGuideDouble_Register(True)
    alive = guide.ProgramGuideDouble_Alive()
    obj = PyQuillon.new_PyQuillon()
    assert guide.ProgramGuideDouble_Alive() == alive + 1
    PyQuillon.delete_PyQuillon(obj)
    assert guide.ProgramGuideDouble_Alive() == alive


def test_no_class_registered_logs_and_answers_empty(run_python, tmp_path):
    log = tmp_path / "debug.txt"
    code = ("import ctypes, os, PySettingsSeed as S\n"
            "S.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 1)\n"
            "d = ctypes.CDLL(os.path.join(os.environ['LUMI_TEST_LIB_DIR'], 'ProgramGuideDouble.so'))\n"
            "d.ProgramGuideDouble_Register(False)\n"
            "import _PyQuillon as Q\n"
            "o = Q.new_PyQuillon()\n"
            "print(Q.PyQuillon_QueryEPGData(o, 'x'))\n"
            "Q.delete_PyQuillon(o)\n")
    done = run_python(code, env={"LUMIDISC_DEBUG_OUTPUT": str(log)})
    assert done.returncode == 0, done.stderr
    assert done.stdout == "{}\n"
    assert log.read_text() == "PyQuillon : Fail to create Quillon interface !!\n"


@pytest.mark.parametrize("path", [b"bytes", None, 3])
def test_path_must_be_str(quillon, path):
    with pytest.raises(TypeError, match="Unicode string expected"):
        PyQuillon.PyQuillon_QueryEPGData(quillon, path)
    assert take_log() == ""


def test_wrong_object_is_a_type_error():
    with pytest.raises(TypeError):
        PyQuillon.PyQuillon_QueryEPGData(object(), "f")
