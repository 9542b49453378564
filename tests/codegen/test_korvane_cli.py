"""Tests of the code generator korvane/korvane_cli.py: header reading, ROM
verification, the progress protocol and the all-or-nothing module write."""

import ast
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE_DIR = os.environ.get("KORVANE_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "korvane"))

import korvane_cli as cli  # noqa: E402


def make_rom(size=0x20000, header=0x7FC0, map_mode=0x20, chip=0x00, rom_code=0x07, sram_code=0x00,
             region=0x01, title=b"TEST CART", fix_checksum=True, reset=0x8000, extended=False, expansion=0):
    """A synthetic ROM image whose only content is an internal header."""
    rom = bytearray(b"\xFF" * size)
    h = header
    rom[h:h + 21] = title.ljust(21, b" ")[:21]
    rom[h + 0x15] = map_mode
    rom[h + 0x16] = chip
    rom[h + 0x17] = rom_code
    rom[h + 0x18] = sram_code
    rom[h + 0x19] = region
    rom[h + 0x1A] = 0x33 if extended else 0x00
    rom[h + 0x1B] = 0x00
    if extended:
        rom[h - 0x03] = expansion
    rom[h + 0x3C] = reset & 0xFF
    rom[h + 0x3D] = reset >> 8
    rom[h + 0x1C:h + 0x20] = b"\xFF\xFF\x00\x00"
    if fix_checksum:
        s = cli.rom_checksum(bytes(rom))
        c = s ^ 0xFFFF
        rom[h + 0x1C] = c & 0xFF
        rom[h + 0x1D] = c >> 8
        rom[h + 0x1E] = s & 0xFF
        rom[h + 0x1F] = s >> 8
    return bytes(rom)


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvane_cli_%s_" % self._testMethodName)
        # A project tree of its own, so nothing lands in the real one.
        self.root = os.path.join(self.tmp, "project")
        os.makedirs(os.path.join(self.root, "korvane"))
        os.makedirs(os.path.join(self.root, "ozmar"))
        shutil.copy(os.path.join(SOURCE_DIR, "korvane", "korvane_cli.py"), os.path.join(self.root, "korvane"))
        shutil.copy(os.path.join(SOURCE_DIR, "ozmar", "bank00.cfg"), os.path.join(self.root, "ozmar"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write_rom(self, data, name="game.sfc"):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_cli(self, *args):
        out, err = io.StringIO(), io.StringIO()
        code = cli.main(list(args), stdout=out, stderr=err)
        return code, out.getvalue(), err.getvalue()

    def generate(self, rom_path, *extra):
        return self.run_cli("generate", "--project-root", self.root, "--rom", rom_path, "--json-progress", *extra)

    def out_dir(self):
        return os.path.join(self.root, "src", "gen")

    def module_texts(self):
        texts = {}
        for name in os.listdir(self.out_dir()):
            with open(os.path.join(self.out_dir(), name)) as f:
                texts[name] = f.read()
        return texts


class HeaderTest(unittest.TestCase):
    def test_map_type_from_header(self):
        cases = [
            # (name, ROM kwargs, map type, sram bytes)
            ("LoROM", dict(), cli.MAP_LOROM, 0),
            ("LoROM FastROM with 8 KB", dict(map_mode=0x30, chip=0x02, sram_code=3), cli.MAP_LOROM, 8192),
            ("HiROM", dict(size=0x40000, header=0xFFC0, map_mode=0x21, rom_code=0x08), cli.MAP_HIROM, 0),
            ("ExHiROM", dict(size=0x600000, header=0x40FFC0, map_mode=0x25, rom_code=0x0D, sram_code=1),
             cli.MAP_HIROM, 2048),
            ("SA-1 by map byte", dict(size=0x100000, map_mode=0x23, chip=0x00, rom_code=0x0A), cli.MAP_SA1, 0),
            ("SA-1 by chip", dict(size=0x100000, map_mode=0x20, chip=0x35, rom_code=0x0A, sram_code=3),
             cli.MAP_SA1, 8192),
            ("S-DD1 by chip", dict(size=0x100000, map_mode=0x20, chip=0x43, rom_code=0x0A), cli.MAP_SDD1, 0),
            ("S-DD1 by map byte", dict(size=0x100000, map_mode=0x32, chip=0x00, rom_code=0x0A), cli.MAP_SDD1, 0),
            ("SuperFX, expansion RAM", dict(size=0x100000, chip=0x15, rom_code=0x0A, extended=True, expansion=5),
             cli.MAP_GSU, 32768),
            ("SuperFX, old header", dict(size=0x100000, chip=0x13, rom_code=0x0A, sram_code=6), cli.MAP_GSU, 65536),
            ("SuperFX, no RAM named", dict(size=0x100000, chip=0x1A, rom_code=0x0A), cli.MAP_GSU, 32768),
            ("DSP-1 LoROM", dict(chip=0x03), cli.MAP_DSP1_LOROM, 0),
            ("DSP-1 HiROM", dict(size=0x40000, header=0xFFC0, map_mode=0x21, chip=0x05, rom_code=0x08, sram_code=1),
             cli.MAP_DSP1_HIROM, 2048),
            ("Cx4", dict(size=0x100000, map_mode=0x20, chip=0xF3, rom_code=0x0A), cli.MAP_CX4, 0),
            ("chip $F3 on HiROM is not Cx4", dict(size=0x40000, header=0xFFC0, map_mode=0x21, chip=0xF3, rom_code=8),
             cli.MAP_HIROM, 0),
        ]
        for name, kwargs, map_type, sram in cases:
            with self.subTest(name):
                info = cli.parse_header(make_rom(**kwargs))
                self.assertEqual(info["map_type"], map_type)
                self.assertEqual(info["sram_size"], sram)
                self.assertTrue(info["checksum_ok"])

    def test_lorom_image_with_a_hirom_sized_file_picks_the_valid_header(self):
        # A 256 KB LoROM image has bytes at $FFC0 too (bank 1's last page);
        # they are code, not a header, and must lose to the real one.
        rom = bytearray(make_rom(size=0x40000, rom_code=0x08, fix_checksum=False))
        rom[0xFFC0:0x10000] = bytes(range(0x40))
        s = cli.rom_checksum(bytes(rom))
        rom[0x7FDC:0x7FE0] = bytes([(s ^ 0xFFFF) & 0xFF, (s ^ 0xFFFF) >> 8, s & 0xFF, s >> 8])
        info = cli.parse_header(bytes(rom))
        self.assertEqual(info["header_kind"], "lorom")
        self.assertTrue(info["checksum_ok"])

    def test_unknown_coprocessor_maps_the_rom_and_warns(self):
        for chip in (0x25, 0x55, 0xF5, 0xF9):
            with self.subTest(chip=chip):
                info = cli.parse_header(make_rom(chip=chip))
                self.assertEqual(info["map_type"], cli.MAP_LOROM)
                self.assertEqual(len(info["warnings"]), 1)
        self.assertEqual(cli.parse_header(make_rom(chip=0x02))["warnings"], [])

    def test_region_and_title(self):
        info = cli.parse_header(make_rom(region=0x02, title=b"MY GAME"))
        self.assertEqual(info["region"], "Europe")
        self.assertTrue(info["pal"])
        self.assertEqual(info["title"], "MY GAME")
        self.assertEqual(cli.parse_header(make_rom(region=0x00))["region"], "Japan")

    def test_copier_header_is_skipped_for_header_and_digests(self):
        plain = make_rom()
        with_copier = b"\x00" * 512 + plain
        a = cli.parse_header(plain)
        b = cli.parse_header(with_copier)
        self.assertFalse(a["copier_header"])
        self.assertTrue(b["copier_header"])
        self.assertEqual(a["sha256"], b["sha256"])
        self.assertEqual(a["crc32"], b["crc32"])
        self.assertEqual(a["sha256"], hashlib.sha256(plain).hexdigest())
        self.assertEqual(a["crc32"], "%08x" % zlib.crc32(plain))

    def test_checksum_mirrors_the_tail_of_an_odd_size(self):
        # 3 MB = 2 MB + 1 MB: the last megabyte counts twice.
        image = bytes([1]) * (2 << 20) + bytes([2]) * (1 << 20)
        self.assertEqual(cli.rom_checksum(image), ((2 << 20) * 1 + (2 << 20) * 2) & 0xFFFF)
        image = bytes([1]) * (1 << 20) + bytes([3]) * (256 << 10)
        self.assertEqual(cli.rom_checksum(image), ((1 << 20) + 3 * (1 << 20)) & 0xFFFF)

    def test_damaged_images_are_refused(self):
        good = make_rom(size=0x40000, rom_code=0x08)
        cases = [
            ("empty", b"", "ROM is empty"),
            # A file this short is no ROM at all, not a ROM cut short.
            ("a text file", b"this is not a rom\r\n",
             "ROM is not a SNES ROM: at 19 bytes it is shorter than any SNES ROM (at least 32768 bytes)"),
            ("shorter than one bank", good[:0x4000], "ROM is not a SNES ROM: at 16384 bytes it is shorter"),
            ("not whole kilobytes", good[:0x20000 + 100], "not a whole number of kilobytes"),
            ("half of the declared size", good[:0x20000], "but its header declares 262144: the file is truncated"),
            ("no header at all", b"\x00" * 0x20000, "has no usable internal header"),
            ("random bytes", bytes((i * 37 + 11) & 0xFF for i in range(0x20000)), "has no usable internal header"),
        ]
        for name, data, says in cases:
            with self.subTest(name):
                with self.assertRaises(cli.RomError) as caught:
                    cli.parse_header(data)
                self.assertIn(says, str(caught.exception))
                if len(data) < cli.MIN_ROM_BYTES:
                    self.assertNotIn("truncated", str(caught.exception))


class GenerateTest(TempDirCase):
    def events(self, out):
        lines = [line for line in out.splitlines() if line]
        for line in lines:
            self.assertTrue(line.startswith("{"), line)
        return [json.loads(line) for line in lines]

    def test_generates_module_title_record_and_marker(self):
        rom = self.write_rom(make_rom(sram_code=3, chip=0x02, title=b"TEST CART"))
        code, out, err = self.generate(rom)
        self.assertEqual(code, 0, err)
        names = sorted(os.listdir(self.out_dir()))
        self.assertEqual(names, sorted([cli.MARKER_FILE, cli.MODULE_SOURCE, cli.TITLE_RECORD]))
        with open(os.path.join(self.out_dir(), cli.MODULE_SOURCE)) as f:
            src = f.read()
        for needle in ("SnesInit", "snes_module_create_machine", "CART_MAP_LOROM", "k_sram_size = 8192u",
                       "interp_run_frame", "snes_render_frame", "g_aot_table_count = 0", "g_ram_guard_table"):
            self.assertIn(needle, src)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["display_name"], "Test Cart")
        self.assertEqual(title["rom_file_name"], "game.sfc")
        self.assertEqual(title["rom_sha256"], hashlib.sha256(make_rom(sram_code=3, chip=0x02)).hexdigest())
        self.assertEqual(title["slug"], "test-cart")
        # No stray temporary directories beside the module.
        self.assertEqual(os.listdir(os.path.join(self.root, "src")), ["gen"])

    def test_progress_is_json_lines_the_driver_can_scan(self):
        rom = self.write_rom(make_rom())
        code, out, _ = self.generate(rom)
        self.assertEqual(code, 0)
        events = self.events(out)
        phases = [e for e in events if e["event"] == "phase"]
        self.assertGreaterEqual(len(phases), 3)
        pcts = [e["pct"] for e in phases]
        self.assertEqual(pcts, sorted(pcts))
        self.assertEqual(pcts[-1], 1.0)
        for line in out.splitlines():
            # The driver finds members by the text "name":"value" without spaces.
            self.assertIn('"event":"', line)
            if '"phase"' in line:
                self.assertRegex(line, r'"pct":\s*[0-9.]+')
        self.assertTrue(any(e["event"] == "log" for e in events))

    def test_verification_failures_exit_3_and_leave_no_module(self):
        good = make_rom()
        bad_checksum = bytearray(good)
        bad_checksum[0x100] ^= 0x55
        cases = [
            ("wrong SHA-256", good, ["--expected-sha256", "00" * 32]),
            ("wrong CRC-32", good, ["--expected-crc32", "deadbeef"]),
            ("truncated", good[:0x10000 + 300], []),
            ("damaged, no digest", bytes(bad_checksum), []),
            ("missing file", None, []),
        ]
        for name, data, extra in cases:
            with self.subTest(name):
                rom = self.write_rom(data) if data is not None else os.path.join(self.tmp, "absent.sfc")
                code, out, err = self.generate(rom, *extra)
                self.assertEqual(code, cli.EXIT_VERIFY if data is not None else cli.EXIT_FAILURE, err)
                self.assertFalse(os.path.exists(self.out_dir()))
                errors = [e for e in self.events(out) if e["event"] == "error"]
                self.assertEqual(len(errors), 1)
                self.assertIn("error:", err)

    def test_files_too_large_or_not_regular_are_refused_before_they_are_read(self):
        # A 2 GB sparse file costs nothing to make; read whole it would cost
        # 2 GB of memory. The child's address space is held to far less, so a
        # reader that reads first and checks after fails here.
        big = os.path.join(self.tmp, "big.sfc")
        with open(big, "wb") as f:
            f.truncate(2 << 30)
        fifo = os.path.join(self.tmp, "pipe.sfc")
        os.mkfifo(fifo)
        title = os.path.join(self.tmp, "title.ini")
        with open(title, "wb") as f:
            f.truncate(2 << 30)
        script = (
            "import resource, sys\n"
            "sys.path.insert(0, %r)\n"
            "import korvane_cli as cli\n"
            "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
            "for path in sys.argv[1:3]:\n"
            "    try:\n"
            "        cli.read_rom_file(path)\n"
            "        print('read', path)\n"
            "    except (cli.RomError, cli.GenerateError) as e:\n"
            "        print('refused', e)\n"
            "try:\n"
            "    cli.read_title_ini(sys.argv[3])\n"
            "    print('read', sys.argv[3])\n"
            "except cli.GenerateError as e:\n"
            "    print('refused', e)\n"
        ) % os.path.join(SOURCE_DIR, "korvane")
        r = subprocess.run([sys.executable, "-c", script, big, fifo, title], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 3, r.stdout)
        self.assertIn("refused big.sfc is 2147483648 bytes: larger than any SNES cartridge (16777216 bytes)", lines[0])
        self.assertIn("refused cannot read ROM file %s: not a regular file" % fifo, lines[1])
        self.assertIn("at 2147483648 bytes it is larger than a title record can be (at most 65536 bytes)", lines[2])

    def test_matching_digests_pass_with_any_case_and_a_copier_header(self):
        image = make_rom()
        rom = self.write_rom(b"\x00" * 512 + image, "game.smc")
        code, _, err = self.generate(rom, "--expected-sha256", hashlib.sha256(image).hexdigest().upper(),
                                     "--expected-crc32", "%08X" % zlib.crc32(image))
        self.assertEqual(code, 0, err)

    def test_bad_checksum_is_accepted_when_a_digest_vouches_for_the_dump(self):
        data = bytearray(make_rom())
        data[0x100] ^= 0x55
        rom = self.write_rom(bytes(data))
        code, _, err = self.generate(rom, "--expected-sha256", hashlib.sha256(bytes(data)).hexdigest())
        self.assertEqual(code, 0, err)
        shutil.rmtree(self.out_dir())
        code, _, err = self.generate(rom, "--allow-bad-checksum")
        self.assertEqual(code, 0, err)
        # Without either, the refusal names its reason for a caller that can
        # offer to generate anyway; no other refusal carries that reason.
        shutil.rmtree(self.out_dir())
        code, out, _ = self.generate(rom)
        self.assertEqual(code, cli.EXIT_VERIFY)
        errors = [json.loads(line) for line in out.splitlines() if '"event":"error"' in line]
        self.assertEqual([e.get("reason") for e in errors], ["bad-checksum"])
        code, out, _ = self.generate(rom, "--expected-sha256", "00" * 32)
        self.assertEqual(code, cli.EXIT_VERIFY)
        self.assertNotIn('"reason"', out)

    def test_a_failed_run_keeps_the_previous_module(self):
        first = self.write_rom(make_rom(title=b"FIRST GAME"), "first.sfc")
        self.assertEqual(self.generate(first)[0], 0)
        before = self.module_texts()
        code, _, _ = self.generate(first, "--expected-crc32", "00000000")
        self.assertEqual(code, cli.EXIT_VERIFY)
        after = self.module_texts()
        self.assertEqual(before, after)

    def test_write_interrupted_midway_leaves_old_module_and_no_temporaries(self):
        first = self.write_rom(make_rom(title=b"FIRST GAME"), "first.sfc")
        self.assertEqual(self.generate(first)[0], 0)
        second = self.write_rom(make_rom(title=b"SECOND GAME"), "second.sfc")
        real = cli._write_file
        calls = []

        def failing(path, text):
            calls.append(path)
            if len(calls) == 2:
                raise OSError(28, "No space left on device")
            real(path, text)

        cli._write_file = failing
        try:
            code, _, err = self.generate(second)
        finally:
            cli._write_file = real
        self.assertEqual(code, cli.EXIT_FAILURE)
        self.assertIn("No space left", err)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["display_name"], "First Game")
        self.assertTrue(os.path.isfile(os.path.join(self.out_dir(), cli.MARKER_FILE)))
        self.assertEqual(os.listdir(os.path.join(self.root, "src")), ["gen"])

    def test_regenerating_replaces_and_unchanged_input_rewrites_nothing(self):
        first = self.write_rom(make_rom(title=b"FIRST GAME"), "first.sfc")
        self.assertEqual(self.generate(first)[0], 0)
        marker = os.path.join(self.out_dir(), cli.MARKER_FILE)
        stamp = os.stat(marker).st_mtime_ns
        code, out, _ = self.generate(first)
        self.assertEqual(code, 0)
        self.assertIn("up to date", out)
        self.assertEqual(os.stat(marker).st_mtime_ns, stamp)
        second = self.write_rom(make_rom(title=b"SECOND GAME", sram_code=1, chip=2), "second.sfc")
        self.assertEqual(self.generate(second)[0], 0)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["display_name"], "Second Game")

    def test_refuses_to_replace_a_directory_that_is_not_a_module(self):
        os.makedirs(self.out_dir())
        keep = os.path.join(self.out_dir(), "notes.txt")
        with open(keep, "w") as f:
            f.write("mine")
        code, _, err = self.generate(self.write_rom(make_rom()))
        self.assertEqual(code, cli.EXIT_FAILURE)
        self.assertIn("refusing", err)
        self.assertTrue(os.path.isfile(keep))

    def test_title_record_supplies_values_and_expected_digests(self):
        image = make_rom(title=b"RAW NAME")
        rom = self.write_rom(image)
        ini = os.path.join(self.tmp, "title.ini")
        with open(ini, "w") as f:
            f.write("[title]\ndisplay_name = Nice \"Name\"\nslug = nice\nsave_prefix = save\n"
                    "rom_sha256 = %s\n" % hashlib.sha256(image).hexdigest())
        code, _, err = self.generate(rom, "--title-ini", ini)
        self.assertEqual(code, 0, err)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["display_name"], 'Nice "Name"')
        self.assertEqual(title["slug"], "nice")
        self.assertEqual(title["rom_file_name"], "game.sfc")
        shutil.rmtree(self.out_dir())
        with open(ini, "a") as f:
            f.write("rom_crc32 = 01234567\n")
        code, _, _ = self.generate(rom, "--title-ini", ini)
        self.assertEqual(code, cli.EXIT_VERIFY)

    def test_the_projects_own_title_record_is_found_by_the_roms_digest(self):
        # The same ROM, with or without --title-ini, gets the same record and
        # so the same save folder; another ROM gets values of its own.
        image = make_rom(title=b"KORVANE DEMO")
        os.makedirs(os.path.join(self.root, "demo"))
        with open(os.path.join(self.root, "demo", "title.ini"), "w") as f:
            f.write("[title]\ndisplay_name = Korvane Demo\nsave_dir = saves\nslug = korvane-demo\n"
                    "rom_sha256 = %s\nrom_crc32 = %08x\n" % (hashlib.sha256(image).hexdigest().upper(),
                                                            zlib.crc32(image)))
        rom = self.write_rom(image, "copy of the demo.sfc")
        records = []
        for extra in ([], ["--title-ini", "demo/title.ini"]):
            with self.subTest(extra=extra):
                code, out, err = self.generate(rom, *extra)
                self.assertEqual(code, 0, err)
                records.append(cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD)))
                with open(os.path.join(self.out_dir(), cli.MODULE_SOURCE)) as f:
                    self.assertNotIn("g_save_dir", f.read())
        self.assertEqual(records[0], records[1])
        self.assertEqual(records[0]["save_dir"], "saves")
        self.assertEqual(records[0]["display_name"], "Korvane Demo")
        other = self.write_rom(make_rom(title=b"KORVANE DEMO", region=0x00))
        code, _, err = self.generate(other)
        self.assertEqual(code, 0, err)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["save_dir"], "saves/korvane-demo")
        # A record the generator cannot read is passed over with a note.
        with open(os.path.join(self.root, "demo", "title.ini"), "wb") as f:
            f.write(b"[title]\ndisplay_name = \xff\n")
        code, out, err = self.generate(rom)
        self.assertEqual(code, 0, err)
        self.assertIn("is passed over", out)

    def test_each_derived_title_saves_in_its_own_directory(self):
        rom = self.write_rom(make_rom(title=b"SOME GAME"))
        self.assertEqual(self.generate(rom)[0], 0)
        title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
        self.assertEqual(title["save_dir"], "saves/some-game")
        self.assertEqual(title["sram_path"], "saves/some-game/save.srm")
        with open(os.path.join(self.out_dir(), cli.MODULE_SOURCE)) as f:
            self.assertIn('g_save_dir, sizeof g_save_dir, "%s", "saves/some-game"', f.read())

    def test_title_record_save_dir_must_stay_under_saves(self):
        rom = self.write_rom(make_rom())
        for bad in ("../elsewhere", "saves/../..", "/tmp/x", "saves//x", "saves/a b"):
            with self.subTest(save_dir=bad):
                ini = os.path.join(self.tmp, "title.ini")
                with open(ini, "w") as f:
                    f.write("[title]\ndisplay_name = X\nsave_dir = %s\n" % bad)
                code, _, err = self.generate(rom, "--title-ini", ini)
                self.assertEqual(code, cli.EXIT_FAILURE)
                self.assertIn("save_dir", err)
                self.assertFalse(os.path.exists(self.out_dir()))

    def test_title_flags_default_on_and_a_record_can_turn_them_off(self):
        rom = self.write_rom(make_rom())
        ini = os.path.join(self.tmp, "title.ini")
        for record, want in (("", "1"), ("ingame_launcher = 0\n", "0"), ("ingame_launcher = 1\n", "1")):
            with self.subTest(record=record):
                shutil.rmtree(self.out_dir(), ignore_errors=True)
                with open(ini, "w") as f:
                    f.write("[title]\ndisplay_name = X\n" + record)
                code, _, err = self.generate(rom, "--title-ini", ini)
                self.assertEqual(code, 0, err)
                title = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
                self.assertEqual(title["ingame_launcher"], want)
        shutil.rmtree(self.out_dir(), ignore_errors=True)
        with open(ini, "w") as f:
            f.write("[title]\ndisplay_name = X\ningame_launcher = yes\n")
        code, _, err = self.generate(rom, "--title-ini", ini)
        self.assertEqual(code, cli.EXIT_FAILURE)
        self.assertIn("ingame_launcher", err)
        self.assertFalse(os.path.exists(self.out_dir()))

    def test_title_record_that_is_not_utf8_is_refused_with_file_and_line(self):
        rom = self.write_rom(make_rom())
        ini = os.path.join(self.tmp, "title.ini")
        cases = [
            (b"[title]\ndisplay_name = Caf\xe9\n", ":2: not UTF-8 text"),
            (b"[title]\r\ndisplay_name = X\r\nregion = \xff\r\n", ":3: not UTF-8 text"),
            (b"[title]\ndisplay_name = X\x00Y\n", ":2: the line holds a NUL byte"),
            (b"[title]\ndisplay_name = X\nrom_sha256 = not-hex\n", "expected 64 hex digits"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with open(ini, "wb") as f:
                    f.write(data)
                code, _, err = self.generate(rom, "--title-ini", ini)
                self.assertEqual(code, cli.EXIT_FAILURE, err)
                self.assertIn(ini, err)
                self.assertIn(message, err)
                self.assertNotIn("Traceback", err)
                self.assertFalse(os.path.exists(self.out_dir()))
        code, _, err = self.generate(rom, "--title-ini", os.path.join(self.tmp, "missing.ini"))
        self.assertEqual(code, cli.EXIT_FAILURE, err)
        self.assertIn("missing.ini", err)

    def test_fixed_seed_sweep_of_random_title_records(self):
        """Random title records (valid lines, damaged lines, random bytes) end
        with a module or with the generator's own error, never a traceback;
        a written record reads back."""
        import random
        rng = random.Random(1616)
        image = make_rom(title=b"SWEEP")
        rom = self.write_rom(image)
        ini = os.path.join(self.tmp, "title.ini")
        keys = list(cli.TITLE_KEYS) + ["unknown", "", "=", "display_name "]
        pieces = [b"[title]", b"[rom]", b"[", b"]", b"=", b";c", b"#c", b"\r", b"\t", b" ", b"\xef\xbb\xbf",
                  b"\xc3\xa9", b"\xff", b"\xc3", b"\x00", b"\x1b[0m", b"%s", b"{}", b"\\", b'"', b"*/", b"??=",
                  b"../", b"saves/x", hashlib.sha256(image).hexdigest().encode(), b"%08x" % zlib.crc32(image)]
        outcomes = {}
        for i in range(400):
            lines = [b"[title]"] if rng.random() < 0.8 else []
            for _ in range(rng.randint(0, 8)):
                roll = rng.random()
                if roll < 0.75:
                    key = rng.choice(keys).encode()
                    value = b"".join(rng.choice(pieces) for _ in range(rng.randint(0, 4)))
                    if rng.random() < 0.3:
                        value = bytes(rng.randrange(256) for _ in range(rng.randint(1, 12)))
                    lines.append(key + b" = " + value)
                elif roll < 0.92:
                    lines.append(b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 5))))
                else:
                    lines.append(bytes(rng.randrange(256) for _ in range(rng.randint(1, 30))))
            if rng.random() < 0.8:
                lines.insert(rng.randint(0, len(lines)), b"display_name = " + rng.choice(pieces))
            data = rng.choice([b"\n", b"\r\n"]).join(lines)
            with open(ini, "wb") as f:
                f.write(data)
            shutil.rmtree(self.out_dir(), ignore_errors=True)
            with self.subTest(case=i, data=data):
                code, _, err = self.generate(rom, "--title-ini", ini)
                outcomes[code] = outcomes.get(code, 0) + 1
                self.assertIn(code, (cli.EXIT_OK, cli.EXIT_FAILURE, cli.EXIT_VERIFY), err)
                self.assertNotIn("Traceback", err)
                if code == cli.EXIT_OK:
                    written = cli.read_title_ini(os.path.join(self.out_dir(), cli.TITLE_RECORD))
                    self.assertTrue(written["display_name"])
                else:
                    self.assertFalse(os.path.exists(self.out_dir()))
                    self.assertIn(ini, err)
        # The sweep reaches both ends.
        self.assertGreater(outcomes.get(cli.EXIT_OK, 0), 20, outcomes)
        self.assertGreater(outcomes.get(cli.EXIT_FAILURE, 0), 20, outcomes)

    def test_bad_command_lines_exit_2(self):
        rom = self.write_rom(make_rom())
        for args in (["generate"], ["frobnicate"], [],
                     ["generate", "--rom", rom, "--expected-sha256", "xyz"],
                     ["generate", "--rom", rom, "--expected-crc32", "123456789"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_cli(*args)[0], cli.EXIT_USAGE)

    def test_project_root_is_found_upwards_and_required(self):
        nested = os.path.join(self.root, "a", "b", "c")
        os.makedirs(nested)
        self.assertEqual(cli.find_project_root(nested), self.root)
        self.assertIsNone(cli.find_project_root(self.tmp))
        code, _, err = self.run_cli("generate", "--project-root", self.tmp, "--rom", self.write_rom(make_rom()))
        self.assertEqual(code, cli.EXIT_FAILURE)
        self.assertIn("not a project root", err)

    def test_firmware_loader_only_for_coprocessors_that_need_it(self):
        for chip, needle in ((0x03, "KORVANE_DSP1_ROM"), (0xF3, "KORVANE_CX4_ROM"), (0x00, None)):
            with self.subTest(chip=chip):
                rom = self.write_rom(make_rom(size=0x100000, rom_code=0x0A, chip=chip))
                self.assertEqual(self.generate(rom)[0], 0)
                with open(os.path.join(self.out_dir(), cli.MODULE_SOURCE)) as f:
                    src = f.read()
                if needle:
                    self.assertIn(needle, src)
                else:
                    self.assertNotIn("module_load_firmware", src)
                shutil.rmtree(self.out_dir())


class SourceTextTest(unittest.TestCase):
    def test_c_string_round_trips_any_text(self):
        for text in ('plain', 'quote " and \\ backslash', "new\nline", "trigraph ??/ end", "*/ comment",
                     "Pokémon ☃", "\x00\x7f"):
            with self.subTest(text=text):
                literal = cli.c_string(text)
                self.assertNotIn("\n", literal)
                self.assertNotIn("??", literal)
                self.assertEqual(ast.literal_eval("b" + literal).decode("utf-8"), text)

    def test_hostile_rom_title_cannot_break_the_generated_source(self):
        info = cli.parse_header(make_rom(title=b'X*/ "\\??/'))
        title = cli.title_from_rom(info, "/tmp/evil\nname.sfc")
        src = cli.module_source(info, title)
        comment_lines = [l for l in src.splitlines() if l.startswith("//")]
        self.assertTrue(all("\n" not in l for l in comment_lines))
        ini = cli.format_title_ini(title, info)
        self.assertNotIn("evil\nname", ini)


if __name__ == "__main__":
    unittest.main()
