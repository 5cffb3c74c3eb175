# The entry script the build packs into Presentation/version.kc. Until the
# user interface scripts replace it, it shows the engine at work the way the
# script layer's player binding drives it: Playvex.so loaded through ctypes,
# its exports and its primary interface called by slot, a media file opened,
# its media type, duration and time code read from the information adapter,
# then the engine closed and released.
#
# The media file to open is named by LUMIDISC_DEMO_MEDIA (scripts/run sets
# it from its command line; Lumivo hands the scripts only its own words).
# Without one, a 3-second MPEG-2 program stream is made with ffmpeg in the
# run root.
# A file the engine cannot open prints the open's failure code and ends the
# process with status 1.
import ctypes
import os
import subprocess
import sys

HRESULT = ctypes.c_int32

# Slots of the primary interface and of the information adapter, counted
# as this ABI lays them out: the virtual destructor takes the first two.
ENGINE_OPEN, ENGINE_CLOSE, ENGINE_GET_MEDIA_TYPE, ENGINE_GET_INTERFACE = 2, 3, 4, 82
INFO_GET_TOTAL_TITLE_TIME, INFO_GET_DURATION = 32, 37
INTERFACE_MEDIA_INFO = 5

MEDIA_TYPES = {
    0: "nothing open", 1: "DVD", 2: "DVD (second navigator)", 3: "DVD (third navigator)",
    4: "DVD (fourth navigator)", 17: "CD+G", 18: "private player", 33: "private player",
    34: "media file", 49: "BD-RE", 50: "BD-ROM", 51: "HD DVD", 52: "AVCHD", 53: "video-media disc",
}


class Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]


# TIME_FORMAT_MEDIA_TIME: positions in 100-nanosecond units.
MEDIA_TIME = Guid(0x7B785574, 0x8C82, 0x11CF, (ctypes.c_uint8 * 8)(0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6))


class TimeCode(ctypes.Structure):
    _fields_ = [("hours", ctypes.c_uint8), ("minutes", ctypes.c_uint8), ("seconds", ctypes.c_uint8),
                ("frames", ctypes.c_uint8)]


def slot(obj, index, restype, *argtypes):
    """The method in slot `index` of the object's table, bound to the object."""
    table = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    function = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(table[index])
    return lambda *args: function(obj, *args)


def code(result):
    return "0x%08X" % (result & 0xFFFFFFFF)


def default_media(root):
    path = os.path.join(root, "demonstration.mpg")
    if not os.path.exists(path):
        os.makedirs(root, exist_ok=True)
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                        "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", path], check=True)
    return path


def show(info):
    duration = ctypes.c_longlong(0)
    result = slot(info, INFO_GET_DURATION, HRESULT, ctypes.POINTER(ctypes.c_longlong),
                  ctypes.POINTER(Guid))(ctypes.byref(duration), ctypes.byref(MEDIA_TIME))
    if result >= 0:
        print("duration: %.3f s" % (duration.value / 1e7))
    else:
        print("duration: not given (%s)" % code(result))
    time, flags = TimeCode(), ctypes.c_uint32(0)
    result = slot(info, INFO_GET_TOTAL_TITLE_TIME, HRESULT, ctypes.POINTER(TimeCode),
                  ctypes.POINTER(ctypes.c_uint32))(ctypes.byref(time), ctypes.byref(flags))
    if result >= 0:
        print("time code: %d:%02d:%02d f%d (flags %d)" % (time.hours, time.minutes, time.seconds, time.frames,
                                                          flags.value))
    else:
        print("time code: not given (%s)" % code(result))


def main():
    folder = os.path.dirname(os.path.realpath("/proc/self/exe"))
    playvex = ctypes.CDLL(os.path.join(folder, "Playvex.so"))
    playvex.GetMultiMMAPI.restype = ctypes.c_void_p
    playvex.ReleaseMultiMMAPI.argtypes = [ctypes.c_void_p]
    playvex.ReleaseMultiMMAPI.restype = ctypes.c_int32
    root = os.environ.get("LUMIDISC_ROOT") or os.path.join(os.path.expanduser("~"), ".local", "share", "lumidisc")
    path = os.environ.get("LUMIDISC_DEMO_MEDIA") or default_media(root)

    engine = playvex.GetMultiMMAPI()
    if not engine:
        print("Playvex made no engine")
        return 1
    try:
        print("opening %s" % path)
        result = slot(engine, ENGINE_OPEN, HRESULT, ctypes.c_char_p)(os.fsencode(path))
        if result < 0:
            print("open failed: %s" % code(result))
            return 1
        media_type, subtype = ctypes.c_int32(0), ctypes.c_int32(0)
        slot(engine, ENGINE_GET_MEDIA_TYPE, HRESULT, ctypes.POINTER(ctypes.c_int32),
             ctypes.POINTER(ctypes.c_int32))(ctypes.byref(media_type), ctypes.byref(subtype))
        print("media type: %d (%s), subtype %d" % (media_type.value, MEDIA_TYPES.get(media_type.value, "other"),
                                                   subtype.value))
        info = slot(engine, ENGINE_GET_INTERFACE, ctypes.c_void_p, ctypes.c_int32)(INTERFACE_MEDIA_INFO)
        if info:
            show(info)
        else:
            print("no information adapter")
        slot(engine, ENGINE_CLOSE, HRESULT)()
        return 0
    finally:
        playvex.ReleaseMultiMMAPI(engine)


status = main()
if hasattr(sys.stdout, "flush"):
    sys.stdout.flush()
if status:
    sys.exit(status)
