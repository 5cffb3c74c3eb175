"""The agent client modules' test set-up: a copy of the staged tree whose
agent programs are recorders, the client tests' agent double as a program,
and the protocol's messages built by offset.

Usable from pytest and from child interpreters (run_python): the child
imports this file by path (RELAYOR_TEST_DIR) and needs no pytest.
"""
import os
import select
import shutil
import struct
import subprocess
import sys

E_FAIL = -2147467259  # 0x80004005 as an int32
E_NOTIMPL = -2147467263  # 0x80004001

RELAYOR_FILES = ("_PyRelayorDisc.so", "_PyRelayor.so", "PyRelayorDisc.py", "PyRelayor.py")

# "Traylen" and "Mobrel": each start writes "<program path> <session> <pid>"
# to the FIFO that $RELAYOR_RECORD names (nothing when it is unset).
RECORDER = """#!/bin/sh
[ -n "$RELAYOR_RECORD" ] || exit 0
set -- $(cat /proc/$$/stat)
printf '%s %s %s\\n' "$0" "$6" "$1" > "$RELAYOR_RECORD"
"""


def make_staged_copy(stage_dir, target):
    """Copies the platform library and the two modules into `target` (Lib/
    below it), adds the recorders and an Agent.ini naming "Lumidisc"."""
    os.makedirs(os.path.join(target, "Lib"), exist_ok=True)
    shutil.copy2(os.path.join(stage_dir, "liblumiplatform.so"), target)
    for name in RELAYOR_FILES:
        shutil.copy2(os.path.join(stage_dir, "Lib", name), os.path.join(target, "Lib", name))
    for program in ("Traylen", "Mobrel"):
        path = os.path.join(target, program)
        with open(path, "w") as f:
            f.write(RECORDER)
        os.chmod(path, 0o755)
    write_agent_ini(target, "Lumidisc")
    return target


def write_agent_ini(folder, product):
    path = os.path.join(folder, "Agent.ini")
    if product is None:
        if os.path.exists(path):
            os.remove(path)
        return
    with open(path, "w") as f:
        f.write("[General]\nApplicationName=%s\n" % product)


# ---- messages ------------------------------------------------------------------

def text_field(text, chars=512):
    data = text.encode("utf-16-le")[: (chars - 1) * 2]
    return data + b"\0" * (chars * 2 - len(data))


def message(event_id, body_after_id, length=None):
    """Header {id, length} and a body that starts with the id."""
    body = struct.pack("<i", event_id) + body_after_id
    return struct.pack("<ii", event_id, len(body) if length is None else length) + body


def ints(*values):
    return struct.pack("<%di" % len(values), *values)


def int_at(data, offset):
    return struct.unpack_from("<i", data, offset)[0]


def text_at(data, offset, chars=512):
    raw = data[offset: offset + chars * 2]
    return raw.decode("utf-16-le").split("\0", 1)[0]


ANSWER_0 = message(1, ints(0))  # the answer to an event: {1, 8} {1, 0}


class AgentDoubleProcess:
    """The relayor_agent_double program under the current $LUMIDISC_ROOT."""

    def __init__(self, build_dir=None):
        build_dir = build_dir or os.environ["LUMI_BUILD_DIR"]
        program = os.path.join(build_dir, "tests", "bin", "relayor_agent_double")
        self._process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                         bufsize=1)
        try:
            line = self._line(20)
        except BaseException:
            self._end()
            raise
        if line != "ready":
            self._end()
            raise AssertionError("the agent double did not start: %r" % line)

    def _end(self):
        """Kills the double and reaps it: a failed test leaves none behind."""
        self._process.kill()
        self._process.wait()

    def _line(self, limit_s=60):
        ready, _, _ = select.select([self._process.stdout], [], [], limit_s)
        if not ready:
            raise TimeoutError("the agent double did not answer")
        return self._process.stdout.readline().rstrip("\n")

    def send(self, command):
        """Writes a command without waiting for its line (see `result`)."""
        self._process.stdin.write(command + "\n")
        self._process.stdin.flush()

    def result(self, limit_s=60):
        return self._line(limit_s)

    def command(self, command):
        self.send(command)
        return self.result()

    def queue(self, event_id, data):
        assert self.command("queue %d %s" % (event_id, data.hex())) == "ok"

    def reply(self, event_id, data):
        assert self.command("reply %d %s" % (event_id, data.hex())) == "ok"

    def event(self, data):
        """Sends an event to every callback pipe held; each answer's bytes, or
        None where the client answered nothing."""
        return parse_answers(self.command("event " + data.hex()))

    def requests(self):
        words = self.command("requests").split()
        assert words[0] == "requests"
        return [bytes.fromhex(w) for w in words[1:]]

    def clear(self):
        assert self.command("clear") == "ok"

    def wait_callbacks(self, count):
        return int(self.command("callbacks %d" % count).split()[1])

    def close(self):
        """Ends the double (end of its input); one that does not end within
        60 s fails the test and is killed."""
        self._process.stdin.close()
        try:
            self._process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self._end()
            raise AssertionError("the agent double did not end within 60 s of its input's end")


def parse_answers(line):
    words = line.split()
    assert words[0] == "answers", line
    return [None if w == "-" else bytes.fromhex(w) for w in words[1:]]


def import_from(folder):
    """Imports the two modules (and their shadows) from a staged copy."""
    lib = os.path.join(folder, "Lib")
    if lib not in sys.path:
        sys.path.insert(0, lib)
    import _PyRelayorDisc
    import _PyRelayor
    import PyRelayorDisc  # noqa: F401  registers the class: a dropped proxy deletes its object
    import PyRelayor  # noqa: F401
    assert os.path.dirname(_PyRelayorDisc.__file__) == lib, _PyRelayorDisc.__file__
    return _PyRelayorDisc, _PyRelayor
