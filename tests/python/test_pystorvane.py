"""_PyStorvane against the storage manager library double."""
import ctypes
import datetime
import os

import pytest

from conftest import require_module
from doubles import double_path, load_double

S = require_module("_PyStorvane")
LIBRARY = double_path("StorageManagerDouble.so")
store = load_double("StorageManagerDouble.so")
store.StorageDouble_Reset.argtypes = [ctypes.c_int32] * 3
store.StorageDouble_AddOrganization.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
store.StorageDouble_AddEntry.argtypes = [ctypes.c_bool, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                         ctypes.c_size_t, ctypes.c_int64, ctypes.c_int64]
GIB = 1 << 30


def filetime(*when):
    delta = datetime.datetime(*when) - datetime.datetime(1601, 1, 1)
    return (delta.days * 86400 + delta.seconds) * 10**7


def utf16(text):
    return text.encode("utf-16-le"), len(text)


def add_org(org_id):
    store.StorageDouble_AddOrganization(*utf16(org_id))


def add_disc(disc_id, size=0, title="", modified=0, shared=False):
    store.StorageDouble_AddEntry(shared, *utf16(disc_id), *utf16(title), modified, size)


def take_log():
    buffer = ctypes.create_string_buffer(65536)
    store.StorageDouble_TakeLog(buffer, len(buffer))
    return buffer.value.decode()


def items(obj):
    return [S.PyStorvane_GetData(obj, i) for i in range(S.PyStorvane_GetDataCount(obj))]


@pytest.fixture
def storvane():
    store.StorageDouble_Reset(0, 0, 0)
    obj = S.new_PyStorvane(LIBRARY)
    yield obj
    S.delete_PyStorvane(obj)


def two_organisations():
    add_org("ORG-A")
    add_disc("", 10)
    add_disc("DISC-A1", 11, "Title A1")
    add_disc("DISC-A2", 12)
    add_disc("R1", 5, shared=True)
    add_org("ORG-B")
    add_disc("DISC-B1", 5 * GIB)


def test_listing_two_organisations(storvane):
    two_organisations()
    take_log()
    assert S.PyStorvane_SetLocation(storvane, "D:\\BUDA") == 1
    assert items(storvane) == [{"ItemName": "DISC-A1", "Size": 11}, {"ItemName": "DISC-A2", "Size": 12},
                               {"ItemName": "DISC-B1", "Size": 5 * GIB}]
    assert take_log() == "Folder(D:\\BUDA);Count;Shared(ORG-A,R1)"
    assert S.PyStorvane_GetData(storvane, 3) == {}
    assert S.PyStorvane_GetData(storvane, -1) == {}


def test_refresh_lists_the_kept_folder_again(storvane):
    two_organisations()
    folder = "".join(["E:\\", "store"])
    assert S.PyStorvane_SetLocation(storvane, folder) == 1
    del folder
    add_disc("DISC-B2", 1)
    take_log()
    assert S.PyStorvane_Refresh(storvane) == 1
    assert take_log().startswith("Folder(E:\\store);Count")
    assert [i["ItemName"] for i in items(storvane)] == ["DISC-A1", "DISC-A2", "DISC-B1", "DISC-B2"]


def test_deleting_item_0_twice_deletes_the_listed_discs():
    store.StorageDouble_Reset(0, 0, 0)
    add_org("ORG")
    for name in ("A", "B", "C"):
        add_disc(name, 1)
    obj = S.new_PyStorvane(LIBRARY)
    assert S.PyStorvane_SetLocation(obj, "F:\\") == 1
    take_log()
    assert S.PyStorvane_DeleteData(obj, 0) == 1
    assert [i["ItemName"] for i in items(obj)] == ["B", "C"]
    assert S.PyStorvane_DeleteData(obj, 0) == 1
    assert take_log() == "Delete(ORG,A);Delete(ORG,B)"
    assert S.PyStorvane_Refresh(obj) == 1
    assert [i["ItemName"] for i in items(obj)] == ["C"]
    S.delete_PyStorvane(obj)


def test_failed_or_outside_delete_keeps_the_list(storvane):
    two_organisations()
    S.PyStorvane_SetLocation(storvane, "F:\\")
    take_log()
    assert S.PyStorvane_DeleteData(storvane, 3) == 0
    assert S.PyStorvane_DeleteData(storvane, -1) == 0
    assert take_log() == ""
    store.StorageDouble_Reset(0, 0, 5)
    assert S.PyStorvane_DeleteData(storvane, 1) == 0
    assert take_log() == "Delete(ORG-A,DISC-A2)"
    assert S.PyStorvane_GetDataCount(storvane) == 3


def test_delete_all_returns_0_and_empties_the_list(storvane):
    two_organisations()
    add_org("ORG-C")
    S.PyStorvane_SetLocation(storvane, "F:\\")
    take_log()
    assert S.PyStorvane_DeleteAllData(storvane) == 0
    assert S.PyStorvane_GetDataCount(storvane) == 0
    # Every organisation, although the store drops each from its list.
    assert take_log() == "Count;DeleteOrg(ORG-A);DeleteOrg(ORG-B);DeleteOrg(ORG-C)"


def test_organisation_count_failure_lists_nothing(storvane):
    two_organisations()
    S.PyStorvane_SetLocation(storvane, "F:\\")
    store.StorageDouble_Reset(0, 7, 0)
    two_organisations()
    assert S.PyStorvane_SetLocation(storvane, "G:\\") == 0
    assert S.PyStorvane_GetDataCount(storvane) == 0


def test_unterminated_identifier_stays_in_its_field(storvane):
    add_org("O" * 520)
    add_disc("I" * 520, 1, "T" * 260, modified=filetime(2026, 1, 2, 3, 4, 5))
    assert S.PyStorvane_SetLocation(storvane, "F:\\") == 1
    assert items(storvane) == [{"ItemName": "I" * 520, "Size": 1}]
    take_log()
    assert S.PyStorvane_DeleteData(storvane, 0) == 1
    assert take_log() == f"Delete({'O' * 520},{'I' * 520})"


@pytest.mark.parametrize("path", ["", "C:\\missing\\QVBUMgr.dll", "libc.so.6"])
def test_bad_library_gives_minus_1_0_and_empty(path):
    obj = S.new_PyStorvane(path)
    assert S.PyStorvane_GetDataCount(obj) == -1
    assert S.PyStorvane_SetLocation(obj, "F:\\") == 0
    assert S.PyStorvane_Refresh(obj) == 0
    assert S.PyStorvane_DeleteData(obj, 0) == 0
    assert S.PyStorvane_DeleteAllData(obj) == 0
    assert S.PyStorvane_GetData(obj, 0) == {}
    S.delete_PyStorvane(obj)


def test_manager_that_fails_creation_is_not_ready():
    store.StorageDouble_Reset(1, 0, 0)
    obj = S.new_PyStorvane(LIBRARY)
    assert S.PyStorvane_GetDataCount(obj) == -1
    S.delete_PyStorvane(obj)


def test_data_item_fields():
    item = S.new_CDataItem()
    assert (S.CDataItem_sItemName_get(item), S.CDataItem_nSize_get(item)) == ("", 0)
    S.CDataItem_sItemName_set(item, "Disque \u00e9")
    S.CDataItem_nSize_set(item, -2**31)
    S.CDataItem_OrgIndex_set(item, 3)
    S.CDataItem_DiscIndex_set(item, 2**31 - 1)
    assert S.CDataItem_sItemName_get(item) == "Disque \u00e9"
    assert (S.CDataItem_nSize_get(item), S.CDataItem_OrgIndex_get(item), S.CDataItem_DiscIndex_get(item)) == (
        -2**31, 3, 2**31 - 1)
    with pytest.raises(OverflowError):
        S.CDataItem_nSize_set(item, 2**31)
    with pytest.raises(TypeError, match="Unicode string expected"):
        S.CDataItem_sItemName_set(item, b"bytes")
    S.delete_CDataItem(item)


@pytest.mark.parametrize("call, error", [
    (lambda o: S.new_PyStorvane(b"lib"), "Unicode string expected"),
    (lambda o: S.PyStorvane_SetLocation(o, None), "Unicode string expected"),
    (lambda o: S.PyStorvane_DeleteData(o, 2**31), OverflowError),
    (lambda o: S.PyStorvane_GetData(object(), 0), TypeError),
])
def test_bad_arguments(storvane, call, error):
    two_organisations()
    take_log()
    if isinstance(error, str):
        with pytest.raises(TypeError, match=error):
            call(storvane)
    else:
        with pytest.raises(error):
            call(storvane)
    assert take_log() == ""


def test_log_dates_are_local_time(run_python, tmp_path):
    log = tmp_path / "debug.txt"
    code = ("import ctypes, os, PySettingsSeed as P\n"
            "P.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 1)\n"
            "lib = os.path.join(os.environ['LUMI_TEST_LIB_DIR'], 'StorageManagerDouble.so')\n"
            "d = ctypes.CDLL(lib)\n"
            "d.StorageDouble_AddOrganization(b'O\\0', 1)\n"
            f"d.StorageDouble_AddEntry(False, b'D\\0', 1, b'T\\0', 1, ctypes.c_int64({filetime(2026, 12, 31, 20)}),"
            f" ctypes.c_int64({5 * GIB}))\n"
            "import _PyStorvane as S\n"
            "o = S.new_PyStorvane(lib)\n"
            "print(S.PyStorvane_SetLocation(o, 'F:\\\\'))\n"
            "S.delete_PyStorvane(o)\n")
    done = run_python(code, env={"LUMIDISC_DEBUG_OUTPUT": str(log), "TZ": "<+09>-9"})
    assert done.returncode == 0, done.stderr
    assert done.stdout == "1\n"
    assert log.read_text() == ("Number of Disc ID from O  = 1\n\n"
                               "[O][D] Title name => T\n\n"
                               "[O][D] Last modified date => 2027 01 01  05:00:00\n\n"
                               "[O][D] size = 5368709120 bytes\n\n"
                               "Number of Shared Resource from O  = 0\n\n")
