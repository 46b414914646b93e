#!/usr/bin/env python3
"""Checks the package build files that can be checked on Linux.

  check_package_files.py SOURCE_DIR BUILD_DIR VERSION

- the desktop entry and the AppStream record pass their validators;
- the macOS Info.plist files parse and name the executables the updater looks for;
- scripts/make-mac-bundle.sh, given stand-in programs, lays out exactly the bundle the
  program and the updater expect, with a readable icon;
- the NSIS script compiles (warnings are errors) with stand-in files and reads every switch
  the update hand-over passes to the installer.
"""
import os
import pathlib
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD, VERSION = (pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3])
del sys.argv[1:4]


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed:\n{result.stdout}{result.stderr}")
    return result


def files_under(root: pathlib.Path):
    return sorted(str(p.relative_to(root)) + ("/" if p.is_dir() else "") for p in root.rglob("*"))


class LinuxMenuFiles(unittest.TestCase):
    def test_desktop_entry_is_valid_and_names_the_icon_and_program(self):
        entry = SOURCE / "packaging/linux/carrowen.desktop"
        run("desktop-file-validate", entry)
        text = entry.read_text()
        self.assertIn("\nExec=carrowen\n", text)
        self.assertIn("\nIcon=carrowen\n", text)

    def test_appstream_record_is_valid_and_launches_the_desktop_entry(self):
        records = list((BUILD / "packaging").glob("*.metainfo.xml"))
        self.assertEqual(len(records), 1, records)
        record = records[0]
        run("appstreamcli", "validate", "--no-net", "--pedantic", record)
        text = record.read_text()
        self.assertIn('<launchable type="desktop-id">carrowen.desktop</launchable>', text)
        self.assertIn(f'<release version="{VERSION}"', text)

    def test_every_theme_size_is_a_png_of_that_size(self):
        for size in (16, 24, 32, 48, 64, 128, 256, 512, 1024):
            png = (SOURCE / f"packaging/icons/carrowen-{size}.png").read_bytes()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n", size)
            self.assertEqual(struct.unpack(">II", png[16:24]), (size, size))


class MacBundle(unittest.TestCase):
    def plist(self, name):
        with open(BUILD / "packaging" / name, "rb") as f:
            return plistlib.load(f)

    def test_info_plists_name_the_executables_and_version(self):
        main, updater = self.plist("Info.plist"), self.plist("updater-Info.plist")
        # The updater starts Contents/MacOS/<bundle name without .app> after a swap.
        self.assertEqual(main["CFBundleExecutable"], "Carrowen")
        self.assertEqual(updater["CFBundleExecutable"], "updater")
        for record in (main, updater):
            self.assertEqual(record["CFBundlePackageType"], "APPL")
            self.assertEqual(record["CFBundleShortVersionString"], VERSION)
            self.assertEqual(record["CFBundleIconFile"], "Carrowen.icns")
        self.assertEqual(updater["CFBundleIdentifier"], main["CFBundleIdentifier"] + ".updater")

    def test_the_bundle_script_lays_out_the_expected_files(self):
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            build = work / "build"
            for stand_in in ("app/carrowen", "updater/updater", "libcarrowen_shared.dylib",
                             "app/web/index.html", "app/web/updater.html", "app/web/assets/page.js"):
                (build / stand_in).parent.mkdir(parents=True, exist_ok=True)
                (build / stand_in).write_text(stand_in)
            (build / "packaging").mkdir()
            for name in ("Info.plist", "updater-Info.plist"):
                shutil.copy(BUILD / "packaging" / name, build / "packaging" / name)
            client = work / "client.json"
            client.write_text("{}")
            run(SOURCE / "scripts/make-mac-bundle.sh", "--build", build, "--out", work / "out",
                "--oauth-client", client)
            app = work / "out/Carrowen.app"
            self.assertEqual(files_under(app), [
                "Contents/",
                "Contents/Frameworks/",
                "Contents/Frameworks/libcarrowen_shared.dylib",
                "Contents/Helpers/",
                "Contents/Helpers/updater.app/",
                "Contents/Helpers/updater.app/Contents/",
                "Contents/Helpers/updater.app/Contents/Info.plist",
                "Contents/Helpers/updater.app/Contents/MacOS/",
                "Contents/Helpers/updater.app/Contents/MacOS/updater",
                "Contents/Helpers/updater.app/Contents/PkgInfo",
                "Contents/Helpers/updater.app/Contents/Resources/",
                "Contents/Helpers/updater.app/Contents/Resources/Carrowen.icns",
                "Contents/Info.plist",
                "Contents/MacOS/",
                "Contents/MacOS/Carrowen",
                "Contents/PkgInfo",
                "Contents/Resources/",
                "Contents/Resources/Carrowen.icns",
                "Contents/Resources/oauth_client.json",
                "Contents/Resources/web/",
                "Contents/Resources/web/assets/",
                "Contents/Resources/web/assets/page.js",
                "Contents/Resources/web/index.html",
                "Contents/Resources/web/updater.html",
            ])
            self.assertEqual((app / "Contents/MacOS/Carrowen").read_text(), "app/carrowen")
            icns = (app / "Contents/Resources/Carrowen.icns").read_bytes()
            self.assertEqual(icns[:4], b"icns")
            self.assertEqual(struct.unpack(">I", icns[4:8])[0], len(icns))
            # Every entry's length leads to the next one and the last ends the file.
            offset, kinds = 8, []
            while offset < len(icns):
                kinds.append(icns[offset:offset + 4])
                offset += struct.unpack(">I", icns[offset + 4:offset + 8])[0]
            self.assertEqual(offset, len(icns))
            self.assertIn(b"ic10", kinds)


class WindowsInstaller(unittest.TestCase):
    def handover_switches(self):
        header = (SOURCE / "app/shell/update_handover.h").read_text()
        listed = re.search(r"INSTALLER_ARGUMENTS\s*=\s*\{([^}]*)\}", header)
        self.assertIsNotNone(listed)
        return re.findall(r'"([^"]+)"', listed.group(1))

    def test_the_script_reads_every_handover_switch(self):
        script = (SOURCE / "packaging/windows/carrowen.nsi").read_text()
        switches = self.handover_switches()
        self.assertEqual(len(switches), 5)
        for switch in switches:
            # /RELAUNCH=1 is read as the option "/RELAUNCH=" with its value.
            name = switch.split("=")[0] + ("=" if "=" in switch else "")
            self.assertTrue(f'"{name}"' in script, f"the installer script ignores {switch}")

    @unittest.skipUnless(shutil.which("makensis"), "makensis is not installed (Debian package nsis)")
    def test_the_script_compiles_with_stand_in_files(self):
        with tempfile.TemporaryDirectory() as work:
            stage = pathlib.Path(work) / "stage"
            (stage / "web").mkdir(parents=True)
            for name in ("Carrowen.exe", "updater.exe", "carrowen_shared.dll", "web/index.html"):
                (stage / name).write_text(name)
            shutil.copy(SOURCE / "web/public/ICON.ico", stage / "ICON.ico")
            installer = pathlib.Path(work) / "Carrowen-windows.exe"
            run("makensis", "-V2", "-WX", f"-DVERSION={VERSION}", f"-DSTAGE_DIR={stage}",
                f"-DOUTFILE={installer}", SOURCE / "packaging/windows/carrowen.nsi")
            self.assertEqual(installer.read_bytes()[:2], b"MZ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
