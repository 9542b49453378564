#!/usr/bin/env python3
"""korvane: the code generator of this project tree.

    python3 korvane/korvane_cli.py generate --rom GAME.sfc [options]
    python3 korvane/korvane_cli.py info --rom GAME.sfc [--json]

`generate` reads the ROM's internal header, checks the ROM against the
expected digests, and writes the game module's sources into the output
directory (default "src/gen" under the project root). This generator works at
tier 0: it translates nothing, so the module's frame entry is the
interpreter-driven frame and every guest instruction runs in the 65816
interpreter floor; its dispatch and work-RAM guard tables are empty.

The module is written into a temporary directory beside the output directory
and moved into place with a rename, the marker file last, so a failed or
interrupted run never leaves a half-written module behind.

Exit codes: 0 success, 2 bad command line, 3 the ROM failed verification
(truncated, no usable header, wrong digest or internal checksum), 1 any other
failure (a missing or unreadable file among them). With --json-progress every message goes to standard
output as one JSON object per line:

    {"event":"phase","phase":NAME,"pct":FRACTION,"message":TEXT}
    {"event":"log","message":TEXT}
    {"event":"error","message":TEXT}  (with "reason":"bad-checksum" when only
                                       the internal checksum stood in the way)

Standard library only.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import stat
import sys
import tempfile
import zlib

GENERATOR_VERSION = "0.1.0"
TIER = 0

# What marks a directory as the root of a project tree.
GENERATOR_SCRIPT = "korvane/korvane_cli.py"
MARKER_CONFIG = "ozmar/bank00.cfg"

DEFAULT_CFG_DIR = "ozmar"
DEFAULT_OUT_DIR = "src/gen"
# Written last: its presence means the module in the directory is complete.
MARKER_FILE = "dispatch_v2.c"
MODULE_SOURCE = "game_module.cpp"
TITLE_RECORD = "title.ini"

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_VERIFY = 3

COPIER_HEADER = 512
MAX_TITLE_RECORD_BYTES = 64 * 1024
MAX_ROM_BYTES = 16 * 1024 * 1024  # 128 Mbit, the largest map any cartridge uses
MIN_ROM_BYTES = 0x8000

# The map types of the runtime's cartridge (CartMapType).
MAP_LOROM = 1
MAP_HIROM = 2
MAP_GSU = 3
MAP_CX4 = 4
MAP_DSP1_LOROM = 5
MAP_DSP1_HIROM = 6
MAP_SA1 = 7
MAP_SDD1 = 8

MAP_ENUM = {
    MAP_LOROM: "CART_MAP_LOROM",
    MAP_HIROM: "CART_MAP_HIROM",
    MAP_GSU: "CART_MAP_GSU",
    MAP_CX4: "CART_MAP_CX4",
    MAP_DSP1_LOROM: "CART_MAP_DSP1_LOROM",
    MAP_DSP1_HIROM: "CART_MAP_DSP1_HIROM",
    MAP_SA1: "CART_MAP_SA1",
    MAP_SDD1: "CART_MAP_SDD1",
}
MAP_NAMES = {
    MAP_LOROM: "LoROM",
    MAP_HIROM: "HiROM",
    MAP_GSU: "SuperFX",
    MAP_CX4: "Cx4",
    MAP_DSP1_LOROM: "DSP-1 LoROM",
    MAP_DSP1_HIROM: "DSP-1 HiROM",
    MAP_SA1: "SA-1",
    MAP_SDD1: "S-DD1",
}

# Header byte $FFD9. The word is what the launcher shows in parentheses.
REGIONS = {
    0x00: ("Japan", "jpn", False),
    0x01: ("USA", "usa", False),
    0x02: ("Europe", "eur", True),
    0x03: ("Sweden", "swe", True),
    0x04: ("Finland", "fin", True),
    0x05: ("Denmark", "dnk", True),
    0x06: ("France", "fra", True),
    0x07: ("Netherlands", "nld", True),
    0x08: ("Spain", "esp", True),
    0x09: ("Germany", "deu", True),
    0x0A: ("Italy", "ita", True),
    0x0B: ("China", "chn", True),
    0x0C: ("Indonesia", "idn", True),
    0x0D: ("Korea", "kor", False),
    0x0E: ("World", "wld", False),
    0x0F: ("Canada", "can", False),
    0x10: ("Brazil", "bra", False),
    0x11: ("Australia", "aus", True),
}

# Where the 64-byte header block ($xxC0-$xxFF) can sit in the image, and the
# map-mode bytes that agree with each place.
HEADER_CANDIDATES = (
    ("lorom", 0x007FC0, (0x20, 0x30, 0x22, 0x32, 0x23, 0x33)),
    ("hirom", 0x00FFC0, (0x21, 0x31, 0x35, 0x3A, 0x2A)),
    ("exhirom", 0x40FFC0, (0x25, 0x35)),
)


class RomError(Exception):
    """The ROM failed verification (exit code 3). reason names a refusal the
    caller may lift ("bad-checksum": --allow-bad-checksum generates anyway)."""

    def __init__(self, message, reason=None):
        super().__init__(message)
        self.reason = reason


class GenerateError(Exception):
    """Any other failure of a run (exit code 1)."""


# ---------------------------------------------------------------------------
# Progress and messages


class Reporter:
    """Writes progress either as JSON lines on stdout or as plain text."""

    def __init__(self, json_progress, stream=None, err_stream=None):
        self.json_progress = json_progress
        self.stream = stream if stream is not None else sys.stdout
        self.err_stream = err_stream if err_stream is not None else sys.stderr

    def _emit(self, obj):
        # Compact separators: the reader wants "name":"value" with no space.
        self.stream.write(json.dumps(obj, separators=(",", ":"), ensure_ascii=False) + "\n")
        self.stream.flush()

    def phase(self, name, pct, message):
        if self.json_progress:
            self._emit({"event": "phase", "phase": name, "pct": round(float(pct), 3), "message": message})
        else:
            self.err_stream.write("korvane: %s\n" % message)

    def log(self, message):
        if self.json_progress:
            self._emit({"event": "log", "message": message})
        else:
            self.err_stream.write("korvane: %s\n" % message)

    def error(self, message, reason=None):
        if self.json_progress:
            event = {"event": "error", "message": message}
            if reason:
                event["reason"] = reason
            self._emit(event)
        self.err_stream.write("korvane: error: %s\n" % message)
        self.err_stream.flush()


# ---------------------------------------------------------------------------
# Project tree


def is_project_root(directory):
    return (os.path.isfile(os.path.join(directory, GENERATOR_SCRIPT))
            and os.path.isfile(os.path.join(directory, MARKER_CONFIG)))


def find_project_root(start):
    """The nearest directory at or above start that holds both markers."""
    path = os.path.abspath(start)
    for _ in range(8):
        if is_project_root(path):
            return path
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return None


def read_cfg_dir(directory):
    """Reads the generator's per-bank configuration files (*.cfg): INI-like
    "[section]" and "key = value" lines, "#" or ";" comments. Returns
    {file name: {section: {key: value}}}; a line that is none of these is an
    error naming the file and line."""
    result = {}
    if not os.path.isdir(directory):
        return result
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".cfg"):
            continue
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            continue
        sections = {}
        current = sections.setdefault("", {})
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            for number, raw in enumerate(f, 1):
                line = raw.strip()
                if not line or line[0] in "#;":
                    continue
                if line.startswith("[") and line.endswith("]"):
                    current = sections.setdefault(line[1:-1].strip(), {})
                    continue
                if "=" not in line:
                    raise GenerateError("%s:%d: expected \"key = value\"" % (path, number))
                key, value = line.split("=", 1)
                current[key.strip()] = value.strip()
        result[name] = sections
    return result


# ---------------------------------------------------------------------------
# ROM image and header


def strip_copier_header(data):
    """A file whose size is 512 more than a multiple of 1,024 carries a copier
    header in front of the image."""
    if len(data) % 1024 == COPIER_HEADER:
        return data[COPIER_HEADER:], True
    return data, False


def rom_checksum(image):
    """16-bit sum of the image as the console sees it: a size that is not a
    power of two has its tail mirrored up to the next power of two."""
    size = len(image)
    if size == 0:
        return 0
    pow2 = 1
    while pow2 < size:
        pow2 <<= 1
    if pow2 == size:
        return sum(image) & 0xFFFF
    base = pow2 >> 1
    tail = image[base:]
    total = sum(image[:base])
    repeats, rest = divmod(base, len(tail))
    total += sum(tail) * repeats + sum(tail[:rest])
    return total & 0xFFFF


def _u16(data, offset):
    return data[offset] | (data[offset + 1] << 8)


def _score_header(image, offset, map_bytes, checksum):
    """How much the 64 bytes at offset look like a real internal header."""
    h = image[offset:offset + 0x40]
    score = 0
    map_mode = h[0x15]
    comp = _u16(h, 0x1C)
    csum = _u16(h, 0x1E)
    if (comp ^ csum) == 0xFFFF:
        score += 4
        if csum == checksum:
            score += 8
    if map_mode in map_bytes:
        score += 3
    elif (map_mode & 0xE0) == 0x20:
        score += 1
    reset = _u16(h, 0x3C)
    if reset >= 0x8000:
        score += 3
    else:
        score -= 4
    title = h[0x00:0x15]
    if all(0x20 <= b < 0x7F for b in title):
        score += 2
    if 0x07 <= h[0x17] <= 0x0D:
        score += 1
    if h[0x18] <= 0x08:
        score += 1
    if h[0x19] <= 0x14:
        score += 1
    if h[0x1A] in (0x33, 0x01):
        score += 1
    return score


def parse_header(data, name="ROM"):
    """Reads a ROM file's bytes: strips a copier header, finds the internal
    header, and decides the map type, battery-RAM size, chips and region.
    Raises RomError when the image cannot be what it claims."""
    if len(data) == 0:
        raise RomError("%s is empty" % name)
    image, copier = strip_copier_header(data)
    if len(image) < MIN_ROM_BYTES:
        # Nothing this short is a ROM, cut short or not: a text file, a save,
        # a patch picked by mistake.
        raise RomError("%s is not a SNES ROM: at %d bytes it is shorter than any SNES ROM (at least %d bytes)"
                       % (name, len(data), MIN_ROM_BYTES))
    if len(image) > MAX_ROM_BYTES:
        raise RomError("%s is %d bytes: larger than any SNES cartridge (%d bytes)" % (name, len(data), MAX_ROM_BYTES))
    if len(image) % 1024 != 0:
        raise RomError("%s is %d bytes: not a whole number of kilobytes, the file is truncated or damaged"
                       % (name, len(data)))
    checksum = rom_checksum(image)

    best = None
    for kind, offset, map_bytes in HEADER_CANDIDATES:
        if offset + 0x40 > len(image):
            continue
        score = _score_header(image, offset, map_bytes, checksum)
        if best is None or score > best[0]:
            best = (score, kind, offset)
    if best is None or best[0] < 6:
        raise RomError("%s has no usable internal header (not a SNES ROM, or damaged)" % name)
    score, kind, offset = best
    h = image[offset:offset + 0x40]

    title = bytes(h[0x00:0x15]).decode("ascii", errors="replace")
    title = "".join(c if 0x20 <= ord(c) < 0x7F else " " for c in title).strip()
    map_mode = h[0x15]
    chip = h[0x16]
    rom_size_code = h[0x17]
    sram_code = h[0x18]
    region_code = h[0x19]
    version = h[0x1B]
    comp = _u16(h, 0x1C)
    csum = _u16(h, 0x1E)

    # Map type: coprocessors first, then where the header was found.
    chips = []
    if map_mode == 0x23 or chip in (0x34, 0x35):
        map_type = MAP_SA1
        chips.append("SA-1")
    elif chip in (0x43, 0x45) or map_mode == 0x32:
        map_type = MAP_SDD1
        chips.append("S-DD1")
    elif 0x13 <= chip <= 0x1A:
        map_type = MAP_GSU
        chips.append("SuperFX")
    elif chip == 0xF3 and map_mode in (0x20, 0x30):
        map_type = MAP_CX4
        chips.append("Cx4")
    elif 0x03 <= chip <= 0x05:
        map_type = MAP_DSP1_LOROM if kind == "lorom" else MAP_DSP1_HIROM
        chips.append("DSP-1")
    else:
        map_type = MAP_LOROM if kind == "lorom" else MAP_HIROM

    # A coprocessor the runtime does not have (OBC1, S-RTC, SPC7110, ST01x,
    # ...): the module still maps the ROM, but the game may not run.
    warnings = []
    if (chip & 0x0F) >= 0x03 and not chips:
        warnings.append("the cartridge has a coprocessor this runtime does not emulate (chip byte $%02X)" % chip)

    # Battery RAM: 1 KB << n, 0 for none. A SuperFX cartridge's work RAM is
    # named by the expansion-RAM byte of the extended header ($FFBD) when the
    # old byte says none.
    sram_size = (1024 << sram_code) if 0 < sram_code <= 0x0A else 0
    if map_type == MAP_GSU:
        expansion = image[offset - 0x03] if h[0x1A] == 0x33 else 0
        gsu_ram = (1024 << expansion) if 0 < expansion <= 0x0A else 0
        sram_size = max(sram_size, gsu_ram) or 0x8000

    declared = (1024 << rom_size_code) if 0 < rom_size_code <= 0x0E else 0
    if declared and len(image) * 2 <= declared:
        raise RomError("%s is %d bytes but its header declares %d: the file is truncated"
                       % (name, len(image), declared))

    region, region_tag, pal = REGIONS.get(region_code, ("Unknown", "unk", False))
    return {
        "image": image,
        "copier_header": copier,
        "header_offset": offset,
        "header_kind": kind,
        "header_score": score,
        "title": title,
        "map_mode": map_mode,
        "chip": chip,
        "chips": chips,
        "warnings": warnings,
        "map_type": map_type,
        "sram_size": sram_size,
        "rom_size": len(image),
        "declared_size": declared,
        "region_code": region_code,
        "region": region,
        "region_tag": region_tag,
        "pal": pal,
        "version": version,
        "checksum_header": csum,
        "checksum_complement": comp,
        "checksum_computed": checksum,
        "checksum_ok": csum == checksum and (comp ^ csum) == 0xFFFF,
        "sha256": hashlib.sha256(image).hexdigest(),
        "crc32": "%08x" % (zlib.crc32(image) & 0xFFFFFFFF),
    }


def normalise_sha256(text):
    t = text.strip().lower()
    if not re.fullmatch(r"[0-9a-f]{64}", t):
        raise ValueError("expected 64 hex digits, got %r" % text)
    return t


def normalise_crc32(text):
    t = text.strip().lower()
    if t.startswith("0x"):
        t = t[2:]
    if not re.fullmatch(r"[0-9a-f]{1,8}", t):
        raise ValueError("expected up to 8 hex digits, got %r" % text)
    return t.rjust(8, "0")


def verify_digests(info, expected_sha256, expected_crc32):
    """Both digests cover the image without its copier header."""
    if expected_sha256 and info["sha256"] != expected_sha256:
        raise RomError("SHA-256 %s does not match the expected %s (wrong dump or modified ROM)"
                       % (info["sha256"], expected_sha256))
    if expected_crc32 and info["crc32"] != expected_crc32:
        raise RomError("CRC-32 %s does not match the expected %s (wrong dump or modified ROM)"
                       % (info["crc32"], expected_crc32))


# ---------------------------------------------------------------------------
# Title record


# Title records kept in the project tree. A ROM whose SHA-256 one of them
# names is built with that record whether or not --title-ini names it, so the
# same ROM gets the same title values (and the same save folder) whichever
# road started the generator: run.sh with or without the ROM's path, the
# launcher's "Generate & rebuild", or a command typed by hand.
KNOWN_TITLE_RECORDS = ("demo/title.ini",)

TITLE_KEYS = ("display_name", "region", "rom_file_name", "rom_sha256", "rom_crc32", "title_id",
              "version", "save_dir", "sram_path", "slug", "save_prefix", "player_count")
# The host features a title record switches on or off ("1" or "0"), with the
# value a record that leaves one out gets. The in-game launcher (Ctrl+L,
# Select+L3) is a feature of the host, so every title has it unless its
# record says otherwise.
TITLE_FLAGS = (("ingame_launcher", "1"),)
DEFAULT_SAVE_DIR = "saves"


class FileTooLarge(Exception):
    """A file larger than its reader takes; size is its size as far as it was
    seen (the measured size, or the limit + 1 when it grew while read)."""

    def __init__(self, size):
        Exception.__init__(self, size)
        self.size = size


def read_bounded(path, limit):
    """The bytes of the regular file at path, at most limit of them. The size
    is measured on the opened file before anything is read, so a file that is
    too large costs nothing; the read stops one byte past the limit should the
    file grow meanwhile. A FIFO or device is refused without waiting on it.
    Raises FileTooLarge, or OSError (IsADirectoryError for a folder)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(21, "Is a directory", path)
        if not stat.S_ISREG(st.st_mode):
            raise OSError(0, "not a regular file", path)
        if st.st_size > limit:
            raise FileTooLarge(st.st_size)
        os.set_blocking(fd, True)
        chunks = []
        total = 0
        while total <= limit:
            chunk = os.read(fd, min(1 << 20, limit + 1 - total))
            if not chunk:
                break
            chunks.append(chunk)
            total += len(chunk)
        if total > limit:
            raise FileTooLarge(total)
        return b"".join(chunks)
    finally:
        os.close(fd)


def read_title_ini(path):
    """The title record: a [title] section of "key = value" lines, UTF-8 text.
    Anything else is refused with the file and line it was found on."""
    try:
        data = read_bounded(path, MAX_TITLE_RECORD_BYTES)
    except FileTooLarge as e:
        raise GenerateError("%s: at %d bytes it is larger than a title record can be (at most %d bytes)"
                            % (path, e.size, MAX_TITLE_RECORD_BYTES))
    except OSError as e:
        raise GenerateError("cannot read the title record %s: %s" % (path, e.strerror or e))
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    values = {}
    section = None
    for number, raw_bytes in enumerate(data.split(b"\n"), 1):
        try:
            raw = raw_bytes.decode("utf-8")
        except UnicodeDecodeError as e:
            raise GenerateError("%s:%d: not UTF-8 text (byte 0x%02X at column %d)"
                                % (path, number, raw_bytes[e.start], e.start + 1))
        if "\x00" in raw:
            raise GenerateError("%s:%d: the line holds a NUL byte" % (path, number))
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip()
            continue
        if "=" not in line:
            raise GenerateError("%s:%d: expected \"key = value\"" % (path, number))
        key, value = line.split("=", 1)
        if section == "title":
            values[key.strip()] = value.strip()
    if not values.get("display_name"):
        raise GenerateError("%s: the [title] section has no display_name" % path)
    return values


def known_title_record(root, sha256, reporter):
    """The project's own title record for the ROM with this digest, or None."""
    for name in KNOWN_TITLE_RECORDS:
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            continue
        try:
            values = read_title_ini(path)
            if values.get("rom_sha256") and normalise_sha256(values["rom_sha256"]) == sha256:
                return path, values
        except (GenerateError, ValueError) as e:
            reporter.log("note: the title record %s is passed over: %s" % (name, e))
    return None


def slugify(text):
    s = re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:40].strip("-")
    return s or "game"


def valid_save_dir(text):
    """A relative directory under "saves" made of plain names."""
    parts = text.split("/")
    return (parts[0] == DEFAULT_SAVE_DIR and len(text) < 96
            and all(re.fullmatch(r"[A-Za-z0-9._-]+", p) and p not in (".", "..") for p in parts))


def title_from_rom(info, rom_path):
    """Title values for a ROM that comes without a record of its own."""
    display = " ".join(w.capitalize() if w.isupper() else w for w in info["title"].split()) or "Game"
    slug = slugify(info["title"])
    # Each title keeps its battery save and slots in a directory of its own,
    # so that two games built in the same tree never share a save file.
    save_dir = "%s/%s" % (DEFAULT_SAVE_DIR, slug)
    return {
        "display_name": display,
        "region": info["region"],
        "rom_file_name": os.path.basename(rom_path),
        "rom_sha256": info["sha256"],
        "rom_crc32": info["crc32"],
        "title_id": "%s-%s" % (slug, info["region_tag"]),
        "version": GENERATOR_VERSION,
        "save_dir": save_dir,
        "sram_path": "%s/save.srm" % save_dir,
        "slug": slug,
        "save_prefix": "save",
        "player_count": "2",
    }


def complete_title(values, info, rom_path):
    """Fills the keys a record may leave out from the ROM."""
    derived = title_from_rom(info, rom_path)
    out = dict(values)
    if out.get("slug"):
        out["slug"] = slugify(out["slug"])
    for key in TITLE_KEYS:
        if not out.get(key):
            out[key] = derived[key]
    if not valid_save_dir(out["save_dir"]):
        raise GenerateError("save_dir %r must be \"saves\" or a directory below it" % out["save_dir"])
    for key, default in TITLE_FLAGS:
        value = out.get(key) or default
        if value not in ("0", "1"):
            raise GenerateError("%s = %r must be 0 or 1" % (key, value))
        out[key] = value
    return out


def format_title_ini(values, info):
    lines = [
        "; Title record of the generated game module (written by korvane_cli.py).",
        "; The build reads it to fill the program's title descriptor.",
        "[title]",
    ]
    for key in TITLE_KEYS:
        lines.append("%s = %s" % (key, _ini_value(values.get(key, ""))))
    for key, default in TITLE_FLAGS:
        lines.append("%s = %s" % (key, values.get(key, default)))
    lines += [
        "",
        "[rom]",
        "title = %s" % _ini_value(info["title"]),
        "map_type = %s" % MAP_NAMES[info["map_type"]],
        "sram_size = %d" % info["sram_size"],
        "rom_size = %d" % info["rom_size"],
        "chips = %s" % (", ".join(info["chips"]) or "none"),
        "region_code = %d" % info["region_code"],
        "",
    ]
    return "\n".join(lines)


def _ini_value(text):
    # One line, no control characters.
    return re.sub(r"[\x00-\x1f\x7f]", " ", str(text)).strip()


# ---------------------------------------------------------------------------
# Module sources


def c_string(text):
    """A C/C++ string literal holding text (UTF-8), safe for any input."""
    out = ['"']
    for b in str(text).encode("utf-8"):
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped: no trigraphs
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def c_comment(text):
    return re.sub(r"[^\x20-\x7e]", "?", str(text)).replace("*/", "* /")


def module_source(info, title):
    map_enum = MAP_ENUM[info["map_type"]]
    firmware = ""
    cfg_firmware = ""
    if info["map_type"] in (MAP_DSP1_LOROM, MAP_DSP1_HIROM):
        firmware = FIRMWARE_LOADER
        cfg_firmware = ('    static std::vector<uint8_t> s_dsp1;\n'
                        '    if (module_load_firmware("KORVANE_DSP1_ROM", k_dsp1_names, 8192, s_dsp1, "DSP-1")) {\n'
                        '        cfg.dsp1_firmware = s_dsp1.data();\n'
                        '        cfg.dsp1_firmware_size = s_dsp1.size();\n'
                        '    }\n')
    elif info["map_type"] == MAP_CX4:
        firmware = FIRMWARE_LOADER
        cfg_firmware = ('    static std::vector<uint8_t> s_cx4;\n'
                        '    if (module_load_firmware("KORVANE_CX4_ROM", k_cx4_names, 3072, s_cx4, "Cx4")) {\n'
                        '        cfg.cx4_firmware = s_cx4.data();\n'
                        '        cfg.cx4_firmware_size = s_cx4.size();\n'
                        '    }\n')
    save_dir = ""
    if title["save_dir"] != DEFAULT_SAVE_DIR:
        save_dir = ("    // Saves of this title live apart from other titles built in the same tree.\n"
                    "    std::snprintf(g_save_dir, sizeof g_save_dir, \"%%s\", %s);\n" % c_string(title["save_dir"]))
    return MODULE_TEMPLATE.format(
        title_comment=c_comment(title["display_name"]),
        rom_title=c_comment(info["title"]),
        sha256=info["sha256"],
        version=GENERATOR_VERSION,
        map_name=MAP_NAMES[info["map_type"]],
        map_enum=map_enum,
        sram_size=info["sram_size"],
        rom_size=info["rom_size"],
        slug=c_string(title["slug"]),
        save_prefix=c_string(title["save_prefix"]),
        firmware=firmware,
        cfg_firmware=cfg_firmware,
        save_dir=save_dir,
    )


MODULE_TEMPLATE = """\
// Game module for {title_comment} ("{rom_title}"), written by
// korvane/korvane_cli.py {version} from the ROM image with SHA-256
// {sha256}.
// Run the generator again instead of editing this file.
//
// Tier 0: nothing of the guest program is translated. The frame entry is the
// interpreter-driven frame, so every guest instruction runs in the 65816
// interpreter floor, and the dispatch and work-RAM guard tables are empty.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/bounded_read.h"
#include "runtime/dispatch.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/state/savestate.h"

namespace {{

// Cartridge as the ROM header describes it: {map_name}, {sram_size} bytes of battery RAM.
constexpr uint8_t k_map_type = {map_enum};
constexpr uint32_t k_sram_size = {sram_size}u;
constexpr uint32_t k_rom_size = {rom_size}u;

// No translated bodies and no work-RAM snapshots. The guard table holds the
// sentinel row that no 24-bit address matches.
const AotFunctionEntry k_aot_table[1] = {{}};
const RamGuardEntry k_ram_guard_table[1] = {{{{0xFFFFFFFFu, 0u, 0u}}}};
{firmware}
}}  // namespace

GameInfo g_module_game_info = {{
    /* slug */ {slug},
    /* reserved_a */ nullptr,
    /* frame_entry */ interp_run_frame,
    /* render_pass */ snes_render_frame,
    /* reserved_b */ nullptr,
    /* save_prefix */ {save_prefix},
    /* state_ext_write */ interp_frame_state_write,
    /* state_ext_read */ interp_frame_state_read,
    /* post_load */ nullptr,
    /* interp_restart */ interp_reset_pc,
    /* reset_hook */ nullptr,
    /* tier2_default */ 0,
    /* min_state_version */ 0,
    /* runahead_ext_size */ nullptr,
    /* runahead_ext_write */ nullptr,
    /* runahead_ext_read */ nullptr,
    /* variant_id */ nullptr,
    /* state_validator */ nullptr,
    /* state_io_allowed */ nullptr,
    /* input_filter */ nullptr,
    /* post_frame */ nullptr,
}};

SnesMachine* SnesInit(const uint8_t* rom, uint32_t size)
{{
    if (size != k_rom_size)
        std::fprintf(stderr, "[module] ROM is %u bytes; this module was generated for %u bytes\\n", size, k_rom_size);
    g_aot_table = k_aot_table;
    g_aot_table_count = 0;
    g_ram_guard_table = k_ram_guard_table;
    g_ram_guard_table_count = 0;
{save_dir}
    SnesModuleConfig cfg = {{}};
    cfg.map_type = k_map_type;
    cfg.sram_size = k_sram_size;
{cfg_firmware}    return snes_module_create_machine(rom, size, &cfg);
}}
"""

FIRMWARE_LOADER = """
const char* const k_dsp1_names[] = {"dsp1b.rom", "dsp1.rom", nullptr};
const char* const k_cx4_names[] = {"cx4.rom", nullptr};

// Firmware images come from the file the variable names, else the first of
// the names found in the working directory. A missing image is not an error:
// the coprocessor then runs without it. An image is measured before it is
// read (a larger file is refused unread, a FIFO without waiting on it).
bool module_load_firmware(const char* env, const char* const* names, size_t max_bytes, std::vector<uint8_t>& out,
                          const char* chip)
{
    const char* path = std::getenv(env);
    const bool named = path && *path;
    BoundedRead info = {};
    size_t n = 0;
    uint8_t* data = nullptr;
    if (named) {
        data = bounded_read_file(path, max_bytes, &n, &info);
    } else {
        for (int i = 0; names[i]; i++) {
            path = names[i];
            data = bounded_read_file(path, max_bytes, &n, &info);
            if (data || info.status != BOUNDED_READ_CANNOT_OPEN || info.err != ENOENT) break;
        }
    }
    if (!data) {
        if (named || info.status != BOUNDED_READ_CANNOT_OPEN || info.err != ENOENT) {
            char problem[160];
            bounded_read_problem(&info, problem, sizeof problem);
            std::fprintf(stderr, "[module] %s firmware %s: the file %s\\n", chip, path, problem);
        }
        return false;
    }
    if (n == 0) {
        std::fprintf(stderr, "[module] %s firmware %s: the file is empty\\n", chip, path);
        std::free(data);
        return false;
    }
    out.assign(data, data + n);
    std::free(data);
    std::fprintf(stderr, "[module] %s firmware: %s (%zu bytes)\\n", chip, path, n);
    return true;
}
"""


def marker_source(info, title):
    return MARKER_TEMPLATE.format(
        title_comment=c_comment(title["display_name"]),
        version=GENERATOR_VERSION,
        tier=TIER,
        sha256=c_string(info["sha256"]),
        crc32=c_string(info["crc32"]),
    )


MARKER_TEMPLATE = """\
/* Generation record of the game module for {title_comment}, written last by
 * korvane/korvane_cli.py {version}: while this file exists, the module in this
 * directory is complete. */
const char korvane_module_rom_sha256[] = {sha256};
const char korvane_module_rom_crc32[] = {crc32};
const unsigned korvane_module_tier = {tier}u;
"""


# ---------------------------------------------------------------------------
# Writing the module


def _fsync_dir(path):
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)


def _write_file(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())


def module_files(info, title):
    """The module's files in write order; the marker comes last."""
    return [
        (TITLE_RECORD, format_title_ini(title, info)),
        (MODULE_SOURCE, module_source(info, title)),
        (MARKER_FILE, marker_source(info, title)),
    ]


def module_is_current(out_dir, files):
    for name, text in files:
        path = os.path.join(out_dir, name)
        try:
            with open(path, "r", encoding="utf-8", newline="") as f:
                if f.read() != text:
                    return False
        except OSError:
            return False
    extra = set(os.listdir(out_dir)) - {name for name, _ in files}
    return not extra


def write_module(out_dir, files, reporter):
    """Writes the files into a fresh directory beside out_dir, then swaps it
    in. An existing module is moved aside first and removed only after the
    new one is in place, so an interrupted run leaves either the old module or
    the new one, never a mix. Returns True when something was written."""
    out_dir = os.path.abspath(out_dir)
    parent = os.path.dirname(out_dir)
    base = os.path.basename(out_dir)
    os.makedirs(parent, exist_ok=True)
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise GenerateError("output path %s exists and is not a directory" % out_dir)
    if os.path.isdir(out_dir):
        foreign = set(os.listdir(out_dir)) - {name for name, _ in files}
        if foreign:
            # Never replace a directory that holds anything but a module.
            raise GenerateError("output directory %s holds files that are not part of a game module (%s); "
                                "refusing to replace it" % (out_dir, ", ".join(sorted(foreign)[:3])))
        if module_is_current(out_dir, files):
            reporter.log("module in %s is up to date" % out_dir)
            return False
    tmp = tempfile.mkdtemp(prefix=".%s.tmp-" % base, dir=parent)
    old = None
    try:
        for name, text in files:
            _write_file(os.path.join(tmp, name), text)
        _fsync_dir(tmp)
        if os.path.isdir(out_dir):
            old = tempfile.mkdtemp(prefix=".%s.old-" % base, dir=parent)
            os.rmdir(old)
            # Drop the old marker first: if anything below fails, what is left
            # under the old name no longer claims to be a complete module.
            marker = os.path.join(out_dir, MARKER_FILE)
            if os.path.isfile(marker):
                os.unlink(marker)
            os.rename(out_dir, old)
        os.rename(tmp, out_dir)
        tmp = None
        _fsync_dir(parent)
    finally:
        if tmp is not None:
            shutil.rmtree(tmp, ignore_errors=True)
        if old is not None:
            if os.path.isdir(out_dir):
                shutil.rmtree(old, ignore_errors=True)
            else:
                # The new module did not arrive: put the old sources back
                # (without their marker, which was removed above).
                try:
                    os.rename(old, out_dir)
                except OSError:
                    pass
    return True


# ---------------------------------------------------------------------------
# Commands


def read_rom_file(path):
    try:
        data = read_bounded(path, MAX_ROM_BYTES + COPIER_HEADER)
    except FileTooLarge as e:
        raise RomError("%s is %d bytes: larger than any SNES cartridge (%d bytes)"
                       % (os.path.basename(path), e.size, MAX_ROM_BYTES))
    except FileNotFoundError:
        raise GenerateError("ROM file %s does not exist" % path)
    except IsADirectoryError:
        raise GenerateError("ROM path %s is a directory" % path)
    except OSError as e:
        raise GenerateError("cannot read ROM file %s: %s" % (path, e.strerror or e))
    return data


def cmd_generate(args, reporter):
    root = args.project_root
    if root:
        root = os.path.abspath(root)
        if not is_project_root(root):
            raise GenerateError("%s is not a project root (needs %s and %s)" % (root, GENERATOR_SCRIPT, MARKER_CONFIG))
    else:
        root = find_project_root(os.getcwd()) or find_project_root(os.path.dirname(os.path.abspath(__file__)))
        if not root:
            raise GenerateError("no project root found (a directory holding %s and %s)"
                                % (GENERATOR_SCRIPT, MARKER_CONFIG))

    def under_root(p):
        return p if os.path.isabs(p) else os.path.join(root, p)

    try:
        expected_sha = normalise_sha256(args.expected_sha256) if args.expected_sha256 else None
        expected_crc = normalise_crc32(args.expected_crc32) if args.expected_crc32 else None
    except ValueError as e:
        raise UsageError(str(e))

    rom_path = args.rom if os.path.isabs(args.rom) else os.path.abspath(args.rom)
    if not os.path.exists(rom_path) and not os.path.isabs(args.rom):
        rom_path = under_root(args.rom)
    out_dir = under_root(args.out_dir)

    reporter.phase("read", 0.05, "Reading %s" % os.path.basename(rom_path))
    data = read_rom_file(rom_path)

    reporter.phase("header", 0.15, "Reading the ROM header")
    info = parse_header(data, os.path.basename(rom_path))
    reporter.log("%s: \"%s\", %s, %d KB ROM, %d KB battery RAM, region %s%s"
                 % (os.path.basename(rom_path), info["title"], MAP_NAMES[info["map_type"]], info["rom_size"] // 1024,
                    info["sram_size"] // 1024, info["region"],
                    ", copier header skipped" if info["copier_header"] else ""))
    if info["pal"]:
        reporter.log("warning: this is a PAL ROM; the machine runs at the NTSC rate")
    for warning in info["warnings"]:
        reporter.log("warning: " + warning)

    reporter.phase("verify", 0.3, "Verifying the ROM")
    title_values = {}
    if args.title_ini:
        title_path = under_root(args.title_ini)
        title_values = read_title_ini(title_path)
        try:
            if not expected_sha and title_values.get("rom_sha256"):
                expected_sha = normalise_sha256(title_values["rom_sha256"])
            if not expected_crc and title_values.get("rom_crc32"):
                expected_crc = normalise_crc32(title_values["rom_crc32"])
        except ValueError as e:
            raise GenerateError("%s: %s" % (title_path, e))
    else:
        known = known_title_record(root, info["sha256"], reporter)
        if known:
            title_path, title_values = known
            reporter.log("title record %s: this ROM's own" % os.path.relpath(title_path, root))
            if not expected_crc and title_values.get("rom_crc32"):
                try:
                    expected_crc = normalise_crc32(title_values["rom_crc32"])
                except ValueError as e:
                    raise GenerateError("%s: %s" % (title_path, e))
    verify_digests(info, expected_sha, expected_crc)
    if expected_sha or expected_crc:
        reporter.log("ROM matches the expected %s" % " and ".join(
            n for n, v in (("SHA-256", expected_sha), ("CRC-32", expected_crc)) if v))
    elif not info["checksum_ok"] and not args.allow_bad_checksum:
        raise RomError("internal checksum $%04X does not match the image ($%04X): the ROM is damaged or modified; "
                       "pass --allow-bad-checksum to generate anyway"
                       % (info["checksum_header"], info["checksum_computed"]), reason="bad-checksum")
    if not info["checksum_ok"] and (expected_sha or expected_crc or args.allow_bad_checksum):
        reporter.log("note: the internal checksum does not match the image")

    reporter.phase("config", 0.45, "Reading the generator configuration")
    cfgs = read_cfg_dir(under_root(args.cfg_dir))
    reporter.log("configuration: %d file(s) in %s%s" % (len(cfgs), args.cfg_dir,
                                                       ", roots from the configuration" if args.cfg_roots else ""))
    if args.funcs_h:
        reporter.log("functions header %s: not used at tier 0 (nothing is translated)" % args.funcs_h)

    try:
        title = complete_title(title_values, info, rom_path)
    except GenerateError as e:
        if not title_values:
            raise
        raise GenerateError("%s: %s" % (title_path, e))
    if not title_values:
        # A ROM without its own record: its digests are its identity.
        title["rom_sha256"] = info["sha256"]
        title["rom_crc32"] = info["crc32"]

    reporter.phase("emit", 0.7, "Writing the game module")
    files = module_files(info, title)
    try:
        written = write_module(out_dir, files, reporter)
    except OSError as e:
        raise GenerateError("cannot write the module into %s: %s" % (out_dir, e.strerror or e))
    reporter.phase("done", 1.0, "Module %s in %s" % ("written" if written else "unchanged", out_dir))
    return EXIT_OK


def cmd_info(args, reporter):
    data = read_rom_file(args.rom)
    info = parse_header(data, os.path.basename(args.rom))
    title = title_from_rom(info, args.rom)
    if args.json:
        out = {k: v for k, v in info.items() if k != "image"}
        out["map_name"] = MAP_NAMES[info["map_type"]]
        out["title_values"] = title
        print(json.dumps(out, indent=2, sort_keys=True))
    else:
        print("title:       %s" % info["title"])
        print("map type:    %s (header at $%06X%s)" % (MAP_NAMES[info["map_type"]], info["header_offset"],
                                                    ", after a copier header" if info["copier_header"] else ""))
        print("ROM:         %d bytes" % info["rom_size"])
        print("battery RAM: %d bytes" % info["sram_size"])
        print("chips:       %s" % (", ".join(info["chips"]) or "none"))
        print("region:      %s" % info["region"])
        for warning in info["warnings"]:
            print("warning:     %s" % warning)
        print("checksum:    $%04X (%s)" % (info["checksum_header"], "ok" if info["checksum_ok"] else
                                          "image sums to $%04X" % info["checksum_computed"]))
        print("SHA-256:     %s" % info["sha256"])
        print("CRC-32:      %s" % info["crc32"])
    return EXIT_OK


class UsageError(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def build_parser():
    p = _Parser(prog="korvane_cli.py", description="Generates the game module of a SNES ROM.")
    sub = p.add_subparsers(dest="command")
    g = sub.add_parser("generate", help="write the game module for a ROM")
    g.add_argument("--rom", required=True, help="the ROM image (.sfc/.smc)")
    g.add_argument("--project-root", help="root of the project tree (default: found from the working directory)")
    g.add_argument("--cfg-dir", default=DEFAULT_CFG_DIR, help="generator configuration directory")
    g.add_argument("--out-dir", default=DEFAULT_OUT_DIR, help="where the module goes")
    g.add_argument("--funcs-h", help="functions header (not used at tier 0)")
    g.add_argument("--cfg-roots", action="store_true", help="take entry points from the configuration")
    g.add_argument("--expected-crc32", help="CRC-32 the ROM must have (8 hex digits)")
    g.add_argument("--expected-sha256", help="SHA-256 the ROM must have (64 hex digits)")
    g.add_argument("--title-ini", help="title record to build with (default: values from the ROM header)")
    g.add_argument("--allow-bad-checksum", action="store_true",
                   help="generate for a ROM whose internal checksum is wrong and no digest is expected")
    g.add_argument("--json-progress", action="store_true", help="progress as JSON lines on stdout")
    i = sub.add_parser("info", help="describe a ROM's header")
    i.add_argument("--rom", required=True)
    i.add_argument("--json", action="store_true")
    return p


def main(argv=None, stdout=None, stderr=None):
    argv = sys.argv[1:] if argv is None else argv
    json_progress = "--json-progress" in argv
    reporter = Reporter(json_progress, stdout, stderr)
    try:
        args = build_parser().parse_args(argv)
        if args.command == "generate":
            return cmd_generate(args, reporter)
        if args.command == "info":
            return cmd_info(args, reporter)
        raise UsageError("a command is required: generate or info")
    except UsageError as e:
        reporter.error("%s (see --help)" % e)
        return EXIT_USAGE
    except RomError as e:
        reporter.error(str(e), e.reason)
        return EXIT_VERIFY
    except GenerateError as e:
        reporter.error(str(e))
        return EXIT_FAILURE
    except OSError as e:
        reporter.error("%s" % e)
        return EXIT_FAILURE


if __name__ == "__main__":
    sys.exit(main())
