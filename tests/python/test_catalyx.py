"""The media library module _PyCatalyx on its SQLite stand-in."""
import os
import shutil
import sqlite3
import struct
import subprocess
import threading

import pytest

from conftest import MODULE_DIR, STAGE_DIR, require_module

cat = require_module("_PyCatalyx")

WAIT = 30  # seconds at most for the library's own thread


class Events:
    """Collects the events the library's threads deliver."""

    def __init__(self):
        self.items = []
        self.lock = threading.Condition()

    def __call__(self, *args):
        with self.lock:
            self.items.append(args)
            self.lock.notify_all()

    def wait_for(self, predicate):
        with self.lock:
            assert self.lock.wait_for(lambda: any(predicate(e) for e in self.items), WAIT), self.items
            return [e for e in self.items if predicate(e)]

    def scan_done(self):
        return self.wait_for(lambda e: e[0] == "Scan Folder" and e[1] in ("FileListReady", "FileListNotReady"))

    def of(self, *head):
        with self.lock:
            return [e for e in self.items if e[:len(head)] == head]

    def clear(self):
        with self.lock:
            self.items.clear()


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


@pytest.fixture(scope="session")
def media_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("media")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "2", "-metadata", "title=Clip One",
           str(folder / "a.mp4"))
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-metadata", "artist=Ann", "-metadata",
           "album=Blue", "-metadata", "genre=Rock", str(folder / "b.mp3"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1", str(folder / "c.jpg"))
    return folder


@pytest.fixture
def media(media_files, tmp_path):
    folder = tmp_path / "Media"
    shutil.copytree(media_files, folder)
    return folder


@pytest.fixture
def lib(lumi_root, monkeypatch):
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    events = Events()
    obj = cat.new_PyCatalyx()
    assert cat.PyCatalyx_Init(obj, events, 0) == 1
    yield obj, events
    cat.delete_PyCatalyx(obj)


def database_path(root):
    return os.path.join(str(root), "AppData", "Local", "Mirelon", "MediaLibrary", "MediaDatabase.db")


def write_rows(root, table, rows):
    """Writes rows straight into the stand-in's database; returns their ids."""
    with sqlite3.connect(database_path(root), timeout=10) as db:
        ids = []
        for row in rows:
            names = ", ".join(row)
            marks = ", ".join("?" for _ in row)
            ids.append(db.execute(f"INSERT INTO {table} ({names}) VALUES ({marks})", list(row.values())).lastrowid)
        return ids


def scan(obj, events, folder):
    events.clear()
    assert cat.PyCatalyx_ScanFolderEx(obj, str(folder), 1) == 1
    return events.scan_done()


def test_scan_sends_committed_then_lists_counts_and_dicts(lib, media):
    obj, events = lib
    assert scan(obj, events, media)[0][1] == "FileListReady"
    (committed,) = events.of("Scan Folder", "Committed")
    _, _, count, types, ids, context, years, months, days = committed
    # Sorted by path: a.mp4 (video), b.mp3 (music), c.jpg (picture); fresh files are from today.
    assert (count, types, days) == (3, "4,2,1", "0,0,0")
    assert len(ids.split(",")) == len(years.split(",")) == len(months.split(",")) == 3
    paths = [str(media / n) for n in ("a.mp4", "b.mp3", "c.jpg")]
    assert cat.PyCatalyx_GetPathListByContext(obj, context) == paths
    assert cat.PyCatalyx_GetPathListByContext(obj, context, 1) == [paths[1]]
    assert cat.PyCatalyx_GetPathListByContext(obj, context, 5) == []
    assert cat.PyCatalyx_GetPathListByContext(obj, context, -2) == []
    assert cat.PyCatalyx_GetAlbumArtListByContext(obj, context) == ["", "", ""]
    assert cat.PyCatalyx_CleanUpContext(obj, context) == 1
    assert cat.PyCatalyx_GetPathListByContext(obj, context) == []

    pictures = cat.PyCatalyx_GetIDListByQueryCmd(obj, -1, cat.PyBrowseAllPhotoSortByMediaDate)
    assert [p["mediaFullPath"] for p in pictures] == [paths[2]]
    videos = cat.PyCatalyx_GetIDListByQueryCmd(obj, -1, cat.PyBrowseAllVideoSortByTitle)
    assert [v["mediaFullPath"] for v in videos] == [paths[0]]
    # Path columns compare whatever the case; the real spelling comes back.
    by_path = cat.PyCatalyx_GetIDListByPathlist(obj, -1, [paths[1].upper()])
    assert by_path == [{"type": "file", "id": by_path[0]["id"], "mediaFullPath": paths[1]}]
    for command in (cat.PyPhotoAll, cat.PyVideoAll, cat.PyMusicAll, cat.PyMusicAllGenre):
        assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, command, 0, 0) == 1, command
    assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, cat.PyVideoSpecificFolder, 0, 0, str(media).lower()) == 1
    assert cat.PyCatalyx_QueryAllPhotoFolders(obj) == [str(media)]
    assert cat.PyCatalyx_QueryAllVideoFolders(obj) == [str(media)]
    genres = cat.PyCatalyx_GetTypeListByQueryCmd(obj, -1, cat.PyBrowseAllMusicSortByGenre)
    assert genres == [{"RecordType": 2, "name": "Rock", "count": 1}]
    video = cat.PyCatalyx_GetMoreInfoByQueryCmd(obj, -1, 1, paths[0])
    assert video["mediaDuration"] == 2 and video["mediaSize"] == os.path.getsize(paths[0])
    assert video["mediaName"] == "a.mp4"
    music = cat.PyCatalyx_GetMoreInfoByQueryCmd(obj, -1, 2, paths[1].lower())
    assert (music["artist"], music["album"], music["genre"], music["duration"]) == ("Ann", "Blue", "Rock", "00:03")
    picture = cat.PyCatalyx_GetMoreInfoByQueryCmd(obj, -1, 0, paths[2])
    assert (picture["resolutionX"], picture["resolutionY"], picture["format"]) == ("32", "24", "JPG")
    assert cat.PyCatalyx_QueryThumbNailByFilePathEx(obj, paths[2]) == {}  # no thumbnails are made


def test_rescan_reports_only_changes(lib, media):
    obj, events = lib
    scan(obj, events, media)
    picture_id = cat.PyCatalyx_QueryMediaFileID(obj, str(media / "c.jpg"), 1)
    assert picture_id > 0
    os.remove(media / "c.jpg")
    with open(media / "b.mp3", "ab") as f:
        f.write(b"\0" * 16)
    scan(obj, events, media)
    assert events.of("Scan Folder", "Committed") == []
    (updated,) = events.of("Scan Folder", "Updated")
    assert updated[2:4] == (1, "2")
    (deleted,) = events.of("Scan Folder", "Deleted")
    assert deleted[2:5] == (1, "1", str(picture_id))
    assert cat.PyCatalyx_QueryMediaFileID(obj, str(media / "c.jpg"), 1) == 0


def test_pause_holds_and_abort_ends_a_scan(lib, media):
    obj, events = lib
    assert cat.PyCatalyx_PauseScanInterestItems(obj) == 1
    assert cat.PyCatalyx_ScanFolderEx(obj, str(media), 1) == 1
    assert cat.PyCatalyx_AbortThreadScanFolderEx(obj, 0, 0) == 1
    assert cat.PyCatalyx_ResumeScanInterestItems(obj) == 1
    assert events.scan_done()[0][1] == "FileListNotReady"
    assert events.of("Scan Folder", "Committed") == []
    # Resumed and not aborted, the next scan runs through.
    assert scan(obj, events, media)[0][1] == "FileListReady"
    assert events.of("Scan Folder", "Committed")[0][2] == 3


def test_insert_update_rating_and_delete_round_trip(lib):
    obj, _ = lib
    first = {"RecordType": 1, "mediaFullPath": "/p/One.jpg", "mediaName": "One.jpg", "title": "one",
             "mediaDate": 134431488000000000, "mediaSize": 5368709120}
    second = {"RecordType": 1, "mediaFullPath": "/p/Two.jpg", "mediaName": "Two.jpg", "title": "two"}
    assert cat.PyCatalyx_Insert(obj, [first, second]) == 1
    one = cat.PyCatalyx_QueryMediaFileID(obj, "/P/ONE.JPG", 1)
    two = cat.PyCatalyx_QueryMediaFileID(obj, "/p/two.jpg", 1)
    assert one > 0 and two > 0 and one != two
    titles = cat.PyCatalyx_QueryRecordListByIDlist(obj, cat.PyBrowsePhotoSimpleInfoByID, f"{one},{two}")
    assert sorted((d["id"], d["title"]) for d in titles) == sorted([(one, "one"), (two, "two")])
    # The whole 64-bit size.
    assert cat.PyCatalyx_GetMoreInfoByQueryCmd(obj, -1, 0, "/p/one.jpg")["mediaSize"] == 5368709120

    assert cat.PyCatalyx_Update(obj, {"RecordType": 1, "_id": one, "title": "renamed"}) == 1
    assert cat.PyCatalyx_Update(obj, {"RecordType": 1, "_id": one, "title": 7}) == 0  # wrong type
    assert cat.PyCatalyx_SetMediaRating(obj, f"{one}, {two}", 1, 5) == 1
    info = {d["id"]: d for d in cat.PyCatalyx_QueryRecordListByIDlist(obj, cat.PyBrowsePhotoInfoByID, f"{one},{two}")}
    assert info[one]["mediaRating"] == info[two]["mediaRating"] == 5
    assert cat.PyCatalyx_QueryRecordListByIDlist(obj, 43, str(one))[0]["title"] == "renamed"

    assert cat.PyCatalyx_SetMediaRating(obj, "999", 1, 3) == 1  # nothing matched
    assert cat.PyCatalyx_Delete(obj, {"RecordType": 1, "_id": two}) == 1
    assert cat.PyCatalyx_DeleteMediaFiles(obj, str(one), 1) == 1
    assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, cat.PyPhotoAll, 0, 0) == 0


@pytest.mark.parametrize("items", [
    [{"RecordType": 1, "mediaFullPath": "/p/a.jpg"}, "not a dict"],
    [{"RecordType": 1, "mediaFullPath": "/p/a.jpg"}, {"RecordType": 0}],  # no record of type 0
    [{"RecordType": 1, "mediaFullPath": "/p/a.jpg"}, {"RecordType": 1, "mediaSize": "big"}],
    "neither dict nor list",
])
def test_bad_insert_writes_nothing(lib, items):
    obj, _ = lib
    assert cat.PyCatalyx_Insert(obj, items) == 0
    assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, cat.PyPhotoAll, 0, 0) == 0


def test_rows_written_by_hand_give_texts_and_sizes(lib, lumi_root):
    obj, _ = lib
    ids = write_rows(lumi_root, "MusicInfo", [
        {"mediaFullPath": "/m/long.mp3", "mediaName": "long.mp3", "mediaDuration": 3725 * 10**7},
        {"mediaFullPath": "/m/short.mp3", "mediaName": "short.mp3", "mediaDuration": 65 * 10**7},
    ])
    music = {d["id"]: d for d in cat.PyCatalyx_QueryRecordListByIDlist(obj, 50, f"{ids[0]},{ids[1]}")}
    assert (music[ids[0]]["duration"], music[ids[1]]["duration"]) == ("01:02:05", "01:05")
    write_rows(lumi_root, "VideoInfo", [{"mediaFullPath": "/v/Big.mpg", "mediaName": "Big.mpg",
                                         "mediaSize": 5368709120}])
    assert cat.PyCatalyx_GetMoreInfoByQueryCmd(obj, -1, 1, "/v/big.MPG")["mediaSize"] == 5368709120
    # 2026-12-31 12:00, local wall-clock time as pictures keep it.
    (pid,) = write_rows(lumi_root, "PictureInfo", [{"mediaFullPath": "/p/nye.jpg",
                                                     "mediaDate": 134431488000000000 + 12 * 36000000000}])
    assert cat.PyCatalyx_QueryRecordListByIDlist(obj, 42, str(pid))[0]["mediaDate"] == "12/31/26"


def test_id_lists_take_nothing_but_ids(lib, lumi_root):
    obj, _ = lib
    ids = write_rows(lumi_root, "PictureInfo", [{"mediaFullPath": f"/p/{n}.jpg"} for n in range(6)])
    for bad in ("0) OR (1=1", "1; DELETE FROM PictureInfo", "1 OR 1", ""):
        assert cat.PyCatalyx_QueryRecordListByIDlist(obj, 45, bad) == []
        assert cat.PyCatalyx_DeleteMediaFiles(obj, bad, 1) == 0
        assert cat.PyCatalyx_SetMediaRating(obj, bad, 1, 4) == 0
    assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, cat.PyPhotoAll, 0, 0) == 6
    wanted = f"{ids[3]},{ids[5]}"
    assert sorted(d["id"] for d in cat.PyCatalyx_QueryRecordListByIDlist(obj, 45, wanted)) == [ids[3], ids[5]]
    assert cat.PyCatalyx_DeleteMediaFiles(obj, wanted, 1) == 1
    assert cat.PyCatalyx_GetCountByQueryCmd(obj, -1, cat.PyPhotoAll, 0, 0) == 4


def test_long_quoted_text_matches_nothing_extra(lib, lumi_root):
    obj, _ = lib
    write_rows(lumi_root, "MusicInfo", [{"mediaFullPath": "/m/x.mp3", "album": "A", "mediaAlbumArtist": "B"}])
    text1 = "a" * 5999 + "'"
    (entry,) = cat.PyCatalyx_GetTypeListByQueryCmd(obj, -1, 7, 0, 1, 0, 0, text1, " OR 1=1 --")
    assert entry["count"] == 0
    (entry,) = cat.PyCatalyx_GetTypeListByQueryCmd(obj, -1, 7, 0, 1, 0, 0, "A", "B")
    assert entry["count"] == 1


@pytest.mark.parametrize("call", [
    lambda o: cat.PyCatalyx_MonitorFolder(o, b"/tmp"),
    lambda o: cat.PyCatalyx_ScanFolderEx(o, None, 1),
    lambda o: cat.PyCatalyx_GetMoreInfoByQueryCmd(o, -1, 1, 5),
    lambda o: cat.PyCatalyx_ScanInterestItems(o, ["/a", b"/b"], 2),
    lambda o: cat.PyCatalyx_GetIDListByPathlist(o, -1, ["/a", 3]),
    lambda o: cat.PyCatalyx_CreateiTunesPlaylist(o, "list", ["a", None]),
], ids=["bytes folder", "None folder", "int path", "bytes entry", "int entry", "None name"])
def test_non_text_arguments_raise(lib, call):
    with pytest.raises(TypeError, match="^Unicode string expected$"):
        call(lib[0])


def test_bad_counts_and_numbers(lib):
    obj, _ = lib
    assert cat.PyCatalyx_ScanInterestItems(obj, ["/a"] * 1025, 1025) == 0
    assert cat.PyCatalyx_ScanInterestItems(obj, ["/a"], 2) == 0
    assert cat.PyCatalyx_ScanInterestItems(obj, ["/a"], -1) == 0
    assert cat.PyCatalyx_CreateiTunesPlaylist(obj, "list", ["a"] * 1025) == 0
    with pytest.raises(OverflowError):
        cat.PyCatalyx_GetITunesPlaylistByIndex(obj, 2**40)
    with pytest.raises(TypeError):
        cat.PyCatalyx_GetCountByQueryCmd(obj, -1, 56, "zero", 0)
    # No iTunes here: its operations fail.
    assert cat.PyCatalyx_GetITunesPlaylistCount(obj) == -1
    assert cat.PyCatalyx_GetITunesMusicCountInPlaylist(obj, 0) == -1
    assert cat.PyCatalyx_GetMusicInfoByCount(obj, 0, 0, 5) == []
    assert cat.PyCatalyx_CreateiTunesPlaylist(obj, "list", ["a"]) == 0
    assert cat.PyCatalyx_LaunchiTunes(obj) == 0


def scan_block(sub_event, items, claimed=None):
    """A scan block as bytes, its items after it."""
    block = struct.pack("<i1036si4xQ", sub_event, b"", len(items) if claimed is None else claimed, 0)
    for record_type, record_id, path, date in items:
        block += struct.pack("<ii1024sq1024s", record_type, record_id, path.encode("utf-16-le"), date, b"")
    return block


def test_script_fed_blocks_are_checked(lib):
    obj, events = lib
    one = [(1, 7, "/p/a.jpg", 0)]
    assert len(scan_block(3, one)) == 1056 + 2064
    assert cat.PyCatalyx_ScanFolderCallback(obj, 1, scan_block(3, one, claimed=2), 0, None) == 0
    assert cat.PyCatalyx_ScanFolderCallback(obj, 1, b"\3\0\0\0", 0, None) == 0
    assert cat.PyCatalyx_ServiceCallback(obj, 1, 2, 0, b"\0" * 100) == 0
    assert events.of("Scan Folder") == [] and events.of("Monitor") == []
    assert cat.PyCatalyx_ScanFolderCallback(obj, 1, scan_block(3, one), 0, None) == 1
    (event,) = events.of("Scan Folder", "Committed")
    assert event[2:5] == (1, "1", "7") and event[6:] == ("-1", "-1", "-1")
    assert cat.PyCatalyx_GetPathListByContext(obj, event[5]) == ["/p/a.jpg"]
    # A negative count counts as none.
    assert cat.PyCatalyx_ScanFolderCallback(obj, 1, scan_block(6, [], claimed=-4), 0, None) == 1
    assert events.of("Scan Folder", "Deleted")[0][2:5] == (0, "", "")


def copy_module(folder, with_ini):
    folder.mkdir()
    for name in ("_PyCatalyx.so", "PyCatalyx.py", "QVMediaLibrary.so"):
        shutil.copy(os.path.join(MODULE_DIR, name), folder / name)
    # The modules find the platform library one folder up, as in the tree.
    os.symlink(os.path.join(STAGE_DIR, "liblumiplatform.so"), folder.parent / "liblumiplatform.so")
    if with_ini:
        (folder / "DllPath.ini").write_text("[Path]\nOther.dll=Other.dll\n")


PROBE = """
import sys
sys.path.insert(0, sys.argv[1] if len(sys.argv) > 1 else '')
import _PyCatalyx as c
o = c.new_PyCatalyx()
print(c.PyCatalyx_Init(o, print, 0), c.PyCatalyx_GetIDListByQueryCmd(o, -1, 31),
      c.PyCatalyx_GetCountByQueryCmd(o, -1, 56, 0, 0), c.PyCatalyx_GetMoreInfoByQueryCmd(o, -1, 0, 'x'),
      c.PyCatalyx_QueryVideoYearList(o), c.PyCatalyx_GetITunesPlaylistCount(o), c.PyCatalyx_ScanFolderEx(o, '/', 1))
c.delete_PyCatalyx(o)
"""


@pytest.mark.parametrize("with_ini", [False, True], ids=["no ini", "no entry"])
def test_without_the_library_everything_is_empty(tmp_path, run_python, with_ini):
    folder = tmp_path / "Lib"
    copy_module(folder, with_ini)
    result = run_python(PROBE.replace("sys.argv[1] if len(sys.argv) > 1 else ''", repr(str(folder))))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "0 [] 0 {} [] -1 0"


def test_damaged_database_gives_empty_results_and_stays(lumi_root, run_python):
    path = database_path(lumi_root)
    os.makedirs(os.path.dirname(path))
    garbage = b"not a database" * 100
    with open(path, "wb") as f:
        f.write(garbage)
    result = run_python(PROBE.replace("sys.argv[1] if len(sys.argv) > 1 else ''", repr(MODULE_DIR)))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "1 [] 0 {} [] -1 0"
    with open(path, "rb") as f:
        assert f.read() == garbage


def test_id_list_queries_are_traced_and_events_announced(run_python, tmp_path):
    output = tmp_path / "debug.txt"
    code = ("import PySettingsSeed as S\n"
            "S.SeedMachineDword(r'Software\\Mirelon\\tessel', 'trace', 1)\n"
            "S.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 1)\n"
            "import _PyCatalyx as c\n"
            "o = c.new_PyCatalyx()\n"
            "assert c.PyCatalyx_Init(o, print, 0) == 1\n"
            "c.PyCatalyx_QueryRecordListByIDlist(o, 45, ' 3, 5')\n"
            "c.PyCatalyx_QueryRecordListByIDlist(o, 45, '0) OR (1=1')\n"
            "c.delete_PyCatalyx(o)\n")
    result = run_python(code, env={"LUMIDISC_DEBUG_OUTPUT": str(output)})
    assert result.returncode == 0, result.stderr
    text = output.read_text(errors="replace")
    assert "SELECT _id, mediaFullPath FROM PictureInfo WHERE _id IN (3,5)" in text
    assert "1=1" not in text
    assert "[PyCatalyx][Query] Pass" in text


def test_file_added_to_a_monitored_folder(lib, media, tmp_path):
    obj, events = lib
    assert cat.PyCatalyx_MonitorFolder(obj, str(media)) == 1
    assert cat.PyCatalyx_MonitorFolder(obj, str(tmp_path / "missing")) == 0
    staged = tmp_path / "staged.jpg"
    shutil.copy(media / "c.jpg", staged)
    os.rename(staged, media / "new.jpg")  # arrives whole
    (added,) = events.wait_for(lambda e: e[:2] == ("Monitor", "Added"))
    new_id = cat.PyCatalyx_QueryMediaFileID(obj, str(media / "new.jpg"), 1)
    # The row is written before the event goes out.
    assert new_id > 0
    assert added[2:5] == ("Picture", new_id, str(media / "new.jpg"))
    assert added[8] == 0  # days: written just now
    os.remove(media / "new.jpg")
    events.wait_for(lambda e: e[:2] == ("Monitor", "Deleted"))
    assert cat.PyCatalyx_QueryMediaFileID(obj, str(media / "new.jpg"), 1) == 0
    assert cat.PyCatalyx_DiscardFolder(obj, str(media)) == 1
