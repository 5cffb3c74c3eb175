"""`cmake --install` writes the staged tree, file for file and byte for byte.

The one file that differs is the agent's systemd unit: each tree's unit
starts the Traylen of that tree, so its ExecStart names the install prefix
given at install time (never the prefix chosen at configure time).
"""
import os
import stat
import subprocess

BUILD_DIR = os.environ.get("LUMI_BUILD_DIR", "")
STAGE_DIR = os.environ.get("LUMI_STAGE_DIR", "")
CMAKE = os.environ.get("LUMI_CMAKE", "cmake")
UNIT = "traylen.service"


def listing(top):
    """Relative path -> (kind, executable) of everything below `top`."""
    entries = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            kind = "link" if stat.S_ISLNK(mode) else "dir" if stat.S_ISDIR(mode) else "file"
            entries[os.path.relpath(path, top)] = (kind, bool(mode & stat.S_IXUSR))
    return entries


def read(path):
    with open(path, "rb") as f:
        return f.read()


def install(prefix):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", str(prefix)], env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


def test_install_writes_the_staged_tree(tmp_path):
    assert BUILD_DIR and STAGE_DIR, "LUMI_BUILD_DIR and LUMI_STAGE_DIR must name the build"
    prefix = tmp_path / "prefix"
    install(prefix)

    staged, installed = listing(STAGE_DIR), listing(prefix)
    assert installed == staged
    for path, (kind, _) in staged.items():
        if kind == "file" and path != UNIT:
            assert read(prefix / path) == read(os.path.join(STAGE_DIR, path)), path

    # The unit is the same but for the Traylen it starts: its own tree's.
    def unit_lines(top):
        return read(os.path.join(top, UNIT)).decode().splitlines()

    staged_unit, installed_unit = unit_lines(STAGE_DIR), unit_lines(prefix)
    assert f"ExecStart={STAGE_DIR}/Traylen" in staged_unit
    assert f"ExecStart={prefix}/Traylen" in installed_unit
    assert [l for l in staged_unit if not l.startswith("ExecStart=")] == \
        [l for l in installed_unit if not l.startswith("ExecStart=")]
