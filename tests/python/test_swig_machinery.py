"""The SWIG machinery: module shape and the shared text typemaps."""
import os
import re
import subprocess

import pytest

from conftest import TEST_LIB_DIR, require_module

probe = require_module("PySwigProbe")
low = require_module("_PySwigProbe")

NOT_TEXT = [b"bytes", None, 7, 1.5, ["list"], bytearray(b"x")]


@pytest.mark.parametrize("method", ["Echo", "EchoString", "EchoUtf8", "EchoUtf8String", "Units", "Bytes"])
@pytest.mark.parametrize("value", NOT_TEXT, ids=repr)
def test_non_text_argument_raises_unicode_string_expected(method, value):
    with pytest.raises(TypeError) as raised:
        getattr(probe.TextProbe(), method)(value)
    assert str(raised.value) == "Unicode string expected"


def test_second_text_argument_is_checked_too():
    with pytest.raises(TypeError, match="^Unicode string expected$"):
        probe.TextProbe().Join("a", b"b", 1)
    assert probe.TextProbe().Join("\u00e9", "\u6771", 2) == "\u00e9\u6771\u00e9\u6771"


@pytest.mark.parametrize("text", ["", "plain", "Gr\u00fc\u00dfe", "\u6771\u4eac", "\U0001F3B5 note"])
def test_text_round_trips(text):
    p = probe.TextProbe()
    assert p.Echo(text) == text
    assert p.EchoString(text) == text
    assert p.EchoUtf8(text) == text
    assert p.EchoUtf8String(text) == text


def test_text_crosses_as_utf16_and_utf8_units():
    p = probe.TextProbe()
    # U+1F3B5 is one surrogate pair in UTF-16 and four bytes in UTF-8.
    assert p.Units("\U0001F3B5") == 2
    assert p.Units("\u00fc") == 1
    assert p.Bytes("\u00fc") == 2
    assert p.Bytes("\U0001F3B5") == 4


def test_wide_text_out():
    assert probe.TextProbe().Fixed() == "Gr\u00fc\u00dfe \u6771\u4eac \U0001F3B5"


def test_wrappers_are_flattened_class_method_functions():
    for name in ("TextProbe_Echo", "TextProbe_EchoUtf8", "TextProbe_Join", "new_TextProbe", "delete_TextProbe"):
        assert callable(getattr(low, name)), name
    obj = low.new_TextProbe()
    assert low.TextProbe_Echo(obj, "x\u00e9") == "x\u00e9"
    low.delete_TextProbe(obj)


def _dynamic(path, *args):
    return subprocess.run(["readelf", "--wide", *args, path], check=True, capture_output=True,
                          text=True).stdout


def test_extension_exports_only_its_init_and_links_no_libpython():
    path = os.path.join(TEST_LIB_DIR, "_PySwigProbe.so")
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", _dynamic(path, "-d"))
    assert not [lib for lib in needed if lib.startswith("libpython")]
    exported = set()
    for line in _dynamic(path, "--dyn-syms").splitlines():
        cols = line.split()
        # Num Value Size Type Bind Vis Ndx Name
        if len(cols) >= 8 and cols[4] in ("GLOBAL", "WEAK") and cols[6] != "UND" and cols[3] in ("FUNC", "OBJECT"):
            exported.add(cols[7].split("@")[0])
    exported = {s for s in exported if not s.startswith("__")}
    assert exported == {"PyInit__PySwigProbe"}
