"""_PyPictavo: scaled loads, pixel strings, JPEG in memory, sources by file
and by "http://", and picture metadata."""
import http.server
import os
import pathlib
import shutil
import struct
import subprocess
import threading
import zlib

import pytest

from conftest import require_module

P = require_module("_PyPictavo")

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)


def png(width, rows, alpha=False):
    """A PNG whose rows come from `rows(y)`: a list of (colour, run) pairs."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = bytearray()
    cache = {}
    for y in range(len(rows) if isinstance(rows, list) else rows[0]):
        spec = rows[y] if isinstance(rows, list) else rows[1](y)
        key = tuple(spec)
        if key not in cache:
            line = bytearray(b"\0")
            for colour, run in spec:
                line += bytes(colour) * run
            cache[key] = bytes(line)
        raw += cache[key]
    header = struct.pack(">IIBBBBB", width, len(rows) if isinstance(rows, list) else rows[0], 8,
                         6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 1))
            + chunk(b"IEND", b""))


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def pixel(pixels, width, x, y):
    """(R, G, B, A) of a B, G, R, A pixel string."""
    b, g, r, a = pixels[(y * width + x) * 4:(y * width + x) * 4 + 4]
    return (r, g, b, a)


def loaded(path, box, expanded=True, method=None):
    o = P.new_PyPictavo(path, box[0], box[1])
    (method or (P.PyPictavo_LoadImageExpanded if expanded else P.PyPictavo_LoadImage))(o)
    return o


def test_expanded_loads_fill_the_box_and_cut_the_overflow(tmp_path):
    # 4000 x 3000, left quarter red: u = 0.2, drawn 800 x 600 at x -200.
    wide = write(tmp_path, "wide.png", png(4000, (3000, lambda y: [(RED, 1000), (GREEN, 3000)])))
    o = loaded(wide, (400, 600))
    assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == (400, 600)
    pixels = P.PyPictavo_ToString(o)
    assert isinstance(pixels, bytes) and len(pixels) == 960000
    assert pixel(pixels, 400, 10, 10) == GREEN + (255,)
    P.delete_PyPictavo(o)
    # 1000 x 4000: u = 0.5, y offset (500 - 2000) / 8 = -187: row 10 is
    # source row 394, green.
    tall = write(tmp_path, "tall.png", png(1000, (4000, lambda y: [(RED if y < 200 else GREEN if y < 1000 else BLUE, 1000)])))
    o = loaded(tall, (500, 500))
    pixels = P.PyPictavo_ToString(o)
    assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == (500, 500)
    assert pixel(pixels, 500, 250, 10) == GREEN + (255,)
    assert pixel(pixels, 500, 250, 499)[:3] == BLUE
    P.delete_PyPictavo(o)


def test_fits_truncate_to_zero_without_pixels_and_small_pictures_stay(tmp_path):
    line = write(tmp_path, "line.png", png(10000, [[(RED, 10000)]]))
    o = loaded(line, (100, 100), expanded=False)
    assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == (100, 0)
    assert P.PyPictavo_ToString(o) is None
    assert P.CompressJPG(P.PyPictavo_GetBitmap(o)) is None
    P.delete_PyPictavo(o)
    dot = write(tmp_path, "dot.png", png(1, [[((10, 20, 30, 40), 1)]], alpha=True))
    for load in (P.PyPictavo_LoadImage, P.PyPictavo_LoadImageExpanded, P.PyPictavo_LoadThumbnail):
        o = loaded(dot, (400, 400), method=load)
        assert P.PyPictavo_ToString(o) == b"\x1e\x14\x0a\x28"
        assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == (1, 1)
        P.delete_PyPictavo(o)


def test_load_image_from_string_fits_and_encodes():
    strip = png(1000, [[(RED, 1000)]] * 5)
    pixels, w, h, kind = P.LoadImageFromString(strip, 100, 100, 0)
    assert (len(pixels), w, h, kind) == (400, 100, 1, "ARGB")
    assert pixel(pixels, 100, 50, 0) == RED + (255,)
    jpeg, w, h, kind = P.LoadImageFromString(bytearray(strip), 100, 100, 1)
    assert jpeg[:3] == b"\xff\xd8\xff" and (w, h, kind) == (100, 1, "jpg")
    assert P.LoadImageFromString(memoryview(strip), 0, 100, 7) == (None, 0, 0, "")
    with pytest.raises(TypeError):
        P.LoadImageFromString(strip.decode("latin-1"), 100, 100, 0)
    with pytest.raises(TypeError):
        P.LoadImageFromString(strip, 100, 100, "yes")
    with pytest.raises(TypeError):
        P.DeCompressJPG("text")
    assert P.DeCompressJPG(jpeg)[:4] != b""
    assert len(P.DeCompressJPG(jpeg)) == 400


@pytest.mark.parametrize("path, video", [("a.MPG", 1), ("a.mp", 1), ("noext", 1), ("a.jpg", 0), ("d.x/clip", 1)])
def test_is_video_is_a_substring_test_of_the_extension(path, video):
    o = P.new_PyPictavo(path, 10, 10)
    assert P.PyPictavo_IsVideo(o) == video
    P.delete_PyPictavo(o)


def test_texts_must_be_str():
    for call in (lambda: P.new_PyPictavo(b"a.png", 1, 1), lambda: P.LoadImageFromFile(b"a.png", 1, 1, 0),
                 lambda: P.GetImageMetaData(None), lambda: P.GetBitmapByFile(3)):
        with pytest.raises(TypeError, match="Unicode string expected"):
            call()


def test_bad_sources_leave_the_object_unchanged(tmp_path):
    good = png(64, (64, lambda y: [((y * 3 % 256, 7, 9), 64)]))
    cut = good[:100]
    sources = {
        "empty": write(tmp_path, "empty.png", b""),
        "text": write(tmp_path, "text.png", b"hello\n"),
        "cut": write(tmp_path, "cut.png", cut),
        "postscript": write(tmp_path, "page.ps", b"%!PS-Adobe-3.0\n/x { (/etc/passwd) } def showpage\n"),
        "svg": write(tmp_path, "pic.svg", b"<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"),
        "folder": str(tmp_path),
        "missing": str(tmp_path / "missing.png"),
    }
    dot = write(tmp_path, "dot.png", png(2, [[(RED, 2)]]))
    for name, path in sources.items():
        o = loaded(dot, (10, 10))
        before = P.PyPictavo_ToString(o)
        broken = P.new_PyPictavo(path, 10, 10)
        for load in (P.PyPictavo_LoadImage, P.PyPictavo_LoadImageExpanded, P.PyPictavo_LoadThumbnail):
            assert load(broken) is None
        assert P.PyPictavo_ToString(broken) is None, name
        assert P.PyPictavo_GetBitmap(broken) is None, name
        assert P.LoadImageFromFile(path, 10, 10, 0) == (None, 0, 0, ""), name
        assert P.GetBitmapByFile(path) is None, name
        # Metadata reads only the header: a cut file still gives its size.
        assert P.GetImageMetaData(path) == ({"_ImageSize": (64, 64)} if name == "cut" else None), name
        assert P.PyPictavo_ToString(o) == before
        P.delete_PyPictavo(broken)
        P.delete_PyPictavo(o)
    for data in (b"", cut, b"%!PS-Adobe-3.0\nshowpage\n", b"<svg/>"):
        assert P.DeCompressJPG(data) is None
        assert P.LoadImageFromString(data, 10, 10, 1) == (None, 0, 0, "")


def test_bitmaps_an_object_holds_survive_a_script_free(tmp_path):
    dot = write(tmp_path, "dot.png", png(2, [[(RED, 2)]]))
    o = loaded(dot, (10, 10))
    held = P.PyPictavo_GetBitmap(o)
    P.PyPictavo_FreeBitmap(o, held)           # still the object's: nothing happens
    assert P.PyPictavo_ToString(o) is not None
    mine = P.PyPictavo_DetachBitmap(o)
    assert P.PyPictavo_ToString(o) is None
    assert P.CompressJPG(mine)[:2] == b"\xff\xd8"
    P.PyPictavo_FreeBitmap(o, mine)
    P.PyPictavo_FreeBitmap(o, None)
    other = P.GetBitmapByFile(dot)
    assert P.CompressJPG(other)[:2] == b"\xff\xd8"
    P.PyPictavo_FreeBitmap(o, other)
    assert P.PyPictavo_freeBitmap(o) == 1
    P.delete_PyPictavo(o)


class _Server:
    def __init__(self, body, cut=None):
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:cut] if cut else body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/pic.png" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def test_http_pictures_load_and_other_schemes_are_files(monkeypatch):
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        monkeypatch.delenv(name, raising=False)
    picture = png(4, [[(GREEN, 4)]] * 2)
    server = _Server(picture)
    try:
        o = P.new_PyPictavo(server.url, 100, 100)
        P.PyPictavo_LoadImage(o)
        assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == (4, 2)
        assert pixel(P.PyPictavo_ToString(o), 4, 3, 1) == GREEN + (255,)
        P.delete_PyPictavo(o)
        for url in (server.url.replace("http://", "HTTP://"), server.url.replace("http://", "https://")):
            o = P.new_PyPictavo(url, 100, 100)
            P.PyPictavo_LoadImage(o)
            assert P.PyPictavo_ToString(o) is None
            P.delete_PyPictavo(o)
    finally:
        server.close()
    server = _Server(png(64, (64, lambda y: [((y, 1, 2), 64)])), cut=100)
    try:
        o = P.new_PyPictavo(server.url, 100, 100)
        P.PyPictavo_LoadImage(o)
        assert P.PyPictavo_ToString(o) is None
        P.delete_PyPictavo(o)
    finally:
        server.close()


# Metadata ------------------------------------------------------------------

def exiv2(*args):
    return subprocess.run(["exiv2", "-q", *args], capture_output=True, text=True, check=False).stdout


def photo(tmp_path, name, commands):
    """A JPEG made by the module, with EXIF set by the exiv2 tool."""
    jpeg = P.LoadImageFromString(png(8, [[(RED, 8)]] * 6), 100, 100, 1)[0]
    path = write(tmp_path, name, jpeg)
    subprocess.run(["exiv2", "-q", *[a for c in commands for a in ("-M", c)], "mo", path], check=True)
    return path


def test_metadata_reads_typed_values_and_unknown_tags(tmp_path):
    path = photo(tmp_path, "photo.jpg", [
        "set Exif.GPSInfo.GPSLatitudeRef Ascii N",
        "set Exif.Image.Orientation Short 6",
        "set Exif.Image.XResolution Rational 72/1",
        "set Exif.Photo.SubjectArea Short 3",
        "set Exif.Photo.ExposureTime Short 5",
    ])
    meta = P.GetImageMetaData(path)
    assert meta["GpsLatitudeRef"] == "N"
    assert meta["Orientation"] == 6
    assert meta["XResolution"] == (72, 1)
    assert meta["_ImageSize"] == (8, 6)
    assert meta["unknown:37396,3"] == b"\x03\x00"
    assert "ExifExposureTime" not in meta
    assert not [k for k in meta if k.startswith("unknown:33434")]


def test_orientation_reads_signed_and_writes_back_unsigned(tmp_path):
    path = photo(tmp_path, "o.jpg", ["set Exif.Image.Orientation Short 65535"])
    meta = P.GetImageMetaData(path)
    assert meta["Orientation"] == -1
    bitmap = P.GetBitmapByFile(path)
    out = str(tmp_path / "back.jpg")
    assert P.SaveImageWithExif(out, meta, bitmap) == 1
    assert "65535" in exiv2("-Pkv", "-g", "Exif.Image.Orientation", out)
    owner = P.new_PyPictavo("unused.png", 1, 1)
    P.PyPictavo_FreeBitmap(owner, bitmap)
    P.delete_PyPictavo(owner)


SAVE_DICT = ("{'ImageWidth': 5, 'ThumbnailData': b'x', 'Orientation': 3, '_ImageSize': (1, 1),"
             " 'unknown:37396,3': b'\\x01\\x00', 'unknown:abc': b'x', 'GpsLatitudeRef': 'N'}")


def test_saving_a_dict_first_in_a_fresh_process(run_python, tmp_path):
    out = tmp_path / "saved.jpg"
    debug = tmp_path / "debug.txt"
    source = write(tmp_path, "src.png", png(4, [[(BLUE, 4)]] * 4))
    code = ("import PySettingsSeed as S\n"
            "S.SeedMachineDword(r'Software\\Ardentis\\Media\\DVD', 'DumpMsg', 1)\n"
            "import _PyPictavo as P\n"
            f"b = P.GetBitmapByFile({source!r})\n"
            f"print(P.SaveImageWithExif({str(out)!r}, {SAVE_DICT}, b))\n"
            "owner = P.new_PyPictavo('unused.png', 1, 1)\n"
            "P.PyPictavo_FreeBitmap(owner, b)\n"
            "P.delete_PyPictavo(owner)\n")
    result = run_python(code, env={"LUMIDISC_DEBUG_OUTPUT": str(debug)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "1"
    listing = exiv2("-Pkycv", str(out))
    fields = {line.split()[0]: line.split()[1:] for line in listing.splitlines() if line.strip()}
    assert fields["Exif.Image.Orientation"] == ["Short", "1", "3"]
    assert fields["Exif.Photo.SubjectArea"] == ["Short", "1", "1"]
    assert fields["Exif.GPSInfo.GPSLatitudeRef"][:2] == ["Ascii", "2"]
    assert "ImageWidth" not in listing
    assert debug.read_text(errors="replace").count("bad exif info") == 3


def test_a_photo_dict_saved_onto_a_scaled_bitmap_reads_back(tmp_path):
    path = photo(tmp_path, "p.jpg", [
        "set Exif.Image.Make Ascii Maker", "set Exif.Image.Orientation Short 8",
        "set Exif.Photo.FNumber Rational 28/10", "set Exif.GPSInfo.GPSLatitude Rational 1/1 2/1 3/1",
        "set Exif.GPSInfo.GPSLatitudeRef Ascii S", "set Exif.Photo.UserComment Undefined 65 66"])
    meta = P.GetImageMetaData(path)
    o = loaded(path, (4, 4), expanded=False)
    out = str(tmp_path / "scaled.jpg")
    assert P.SaveImageWithExif(out, meta, P.PyPictavo_GetBitmap(o)) == 1
    back = P.GetImageMetaData(out)
    offsets = {"ExifIFD", "GpsIFD", "ExifInterop", "JPEGInterFormat", "JPEGInterLength", "_ImageSize"}
    strip = lambda d: {k: v for k, v in d.items() if k not in offsets and not k.startswith("Thumbnail")}
    assert strip(back) == strip(meta)
    assert back["GpsLatitude"] == [(1, 1), (2, 1), (3, 1)]
    P.delete_PyPictavo(o)


def test_failed_saves_answer_0_and_keep_the_old_file(tmp_path):
    bitmap = P.GetBitmapByFile(write(tmp_path, "s.png", png(2, [[(RED, 2)]])))
    old = write(tmp_path, "old.jpg", b"old bytes")
    assert P.SaveImageWithExif(str(tmp_path / "no" / "such" / "x.jpg"), {}, bitmap) == 0
    assert P.SaveImageWithExif(old, [], bitmap) == 0
    with open(old, "rb") as f:
        assert f.read() == b"old bytes"
    assert P.SaveImageWithExif(old, {"Orientation": 2}, bitmap) == 1
    owner = P.new_PyPictavo("unused.png", 1, 1)
    P.PyPictavo_FreeBitmap(owner, bitmap)
    P.delete_PyPictavo(owner)


def test_a_save_into_a_read_only_folder_answers_0_and_keeps_the_old_file(as_ordinary_user):
    def check(home):
        folder = os.path.join(home, "photos")
        os.mkdir(folder)
        bitmap = P.GetBitmapByFile(write(pathlib.Path(folder), "s.png", png(2, [[(RED, 2)]])))
        old = write(pathlib.Path(folder), "old.jpg", b"old bytes")
        os.chmod(folder, 0o500)
        try:
            assert P.SaveImageWithExif(old, {}, bitmap) == 0
            assert P.SaveImageWithExif(os.path.join(folder, "new.jpg"), {}, bitmap) == 0
        finally:
            os.chmod(folder, 0o700)
        with open(old, "rb") as f:
            assert f.read() == b"old bytes"
        assert sorted(os.listdir(folder)) == ["old.jpg", "s.png"]
        owner = P.new_PyPictavo("unused.png", 1, 1)
        P.PyPictavo_FreeBitmap(owner, bitmap)
        P.delete_PyPictavo(owner)

    as_ordinary_user(check)


# Video thumbnails --------------------------------------------------------------

def make_video(path, width=320, height=240):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size={width}x{height}:rate=25:duration=2", "-c:v", "mpeg1video", str(path)],
                   check=True)
    return str(path)


@pytest.mark.parametrize("box, size", [((400, 400), (181, 135)), ((100, 100), (100, 74))])
def test_video_thumbnails_fit_the_box(tmp_path, box, size):
    video = make_video(tmp_path / "Clip.MPG")
    o = P.new_PyPictavo(video, *box)
    P.PyPictavo_LoadThumbnail(o)
    assert (P.PyPictavo_GetWidth(o), P.PyPictavo_GetHeight(o)) == size
    assert len(P.PyPictavo_ToString(o)) == size[0] * size[1] * 4
    P.delete_PyPictavo(o)


def test_shared_cache_thumbnails_go_to_the_user_cache(tmp_path, lumi_root):
    video = make_video(tmp_path / "a.mpg")
    o = P.new_PyPictavo(video, 400, 400, 1)
    P.PyPictavo_LoadThumbnail(o)
    assert P.PyPictavo_GetWidth(o) == 181
    P.delete_PyPictavo(o)
    assert len(os.listdir(lumi_root / "cache" / "thumbnails" / "large")) == 1
    assert not (tmp_path / ".sh_thumbnails").exists()
