#!/usr/bin/env python3
"""The Windows installer's maker on small zips made for it, read back with
msitools: the zip's files in the install folder and its sub-folders, the
Start-menu entry, the file types with the window's command line, the keys
removed whole on uninstalling, what stays the same from build to build (the
upgrade code, each component's GUID), and that it stops on a zip or a
version it cannot make an installer of.

usage: windows_installer_test.py   (needs wixl and msitools)"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "scripts", "windows-installer.py")
ICON = os.path.join(HERE, "..", "..", "ui", "windows", "quorvel.ico")
FILES = {
    "quorvel.exe": b"MZ window",
    "quorvel-cli.exe": b"MZ command line",
    "Qt6Core.dll": b"MZ core" * 100,
    "platforms/qwindows.dll": b"MZ plugin",
    "LICENSE.txt": b"licence\r\n",
}


def table(msi, name):
    out = subprocess.run(["msiinfo", "export", msi, name], check=True, capture_output=True,
                         text=True).stdout
    return [line.split("\t") for line in out.replace("\r\n", "\n").split("\n")[3:] if line]


class Maker(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorvel-msi-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def make_zip(self, files, top="quorvel-2.3-windows-x64"):
        folder = tempfile.mkdtemp(dir=self.root)
        path = os.path.join(folder, "quorvel.zip")
        with zipfile.ZipFile(path, "w") as archive:
            for name, content in files.items():
                archive.writestr(f"{top}/{name}" if top else name, content)
        return path

    def make(self, zip_path, version="2.3"):
        out = os.path.join(os.path.dirname(zip_path), "quorvel.msi")
        result = subprocess.run([sys.executable, MAKER, "--zip", zip_path, "--version", version,
                                 "--icon", ICON, "--out", out], capture_output=True, text=True)
        return result, out

    def made(self, files=FILES, version="2.3"):
        result, out = self.make(self.make_zip(files), version)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def test_holds_the_zips_files_where_they_belong(self):
        msi = self.made()
        folders = {row[0]: (row[1], row[2].split("|")[-1]) for row in table(msi, "Directory")}
        installed = {}
        for row in table(msi, "File"):
            component = {c[0]: c[2] for c in table(msi, "Component")}[row[1]]
            parent, name = folders[component], row[2].split("|")[-1]
            path = [name]
            while parent[1] != "Quorvel":
                path.insert(0, parent[1])
                parent = folders[parent[0]]
            installed["/".join(path)] = int(row[3])
        self.assertEqual(installed, {name: len(content) for name, content in FILES.items()})
        self.assertEqual(folders["INSTALLDIR"], ("ProgramFiles64Folder", "Quorvel"))
        extracted = os.path.join(os.path.dirname(msi), "extracted")
        subprocess.run(["msiextract", "-C", extracted, msi], check=True, capture_output=True)
        for name, content in FILES.items():
            with open(os.path.join(extracted, "Quorvel", name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_start_menu_entry_file_types_and_their_removal(self):
        msi = self.made()
        shortcuts = [(row[1], row[2].split("|")[-1], row[4]) for row in table(msi, "Shortcut")]
        self.assertEqual(shortcuts, [("ProgramMenuFolder", "Quorvel", "[INSTALLDIR]quorvel.exe")])
        rows = {(row[2], row[3]): row[4] for row in table(msi, "Registry")}
        self.assertTrue(all(row[1] == "2" for row in table(msi, "Registry")), "all in HKLM")
        command = '"[INSTALLDIR]quorvel.exe" -- "%1"'
        for extension in (".elf", ".irx"):
            with self.subTest(extension=extension):
                classes = "Software\\Classes\\"
                self.assertEqual(rows[(f"{classes}Quorvel{extension}\\shell\\open\\command", "")],
                                 command)
                self.assertIn((f"{classes}{extension}\\OpenWithProgids", f"Quorvel{extension}"),
                              rows)
                verb = f"{classes}SystemFileAssociations\\{extension}\\shell\\Quorvel"
                self.assertEqual(rows[(verb, "")], "Open with Quorvel")
                self.assertEqual(rows[(verb + "\\command", "")], command)
                # Quorvel's own keys go whole; the extension's key is shared
                # with other programs and is never removed whole.
                for owned in (f"{classes}Quorvel{extension}", verb):
                    self.assertIn((owned, "-"), rows)
                self.assertNotIn((f"{classes}{extension}", "-"), rows)
                self.assertNotIn((f"{classes}{extension}\\OpenWithProgids", "-"), rows)
        properties = dict((row[0], row[1]) for row in table(msi, "Property"))
        self.assertEqual(properties["ALLUSERS"], "1")
        self.assertEqual(properties["ProductVersion"], "2.3.0")

    def test_what_stays_the_same_from_build_to_build(self):
        first, second = self.made(), self.made(version="2.4")
        codes = [dict((row[0], row[1]) for row in table(msi, "Property"))
                 for msi in (first, second)]
        self.assertEqual(codes[0]["UpgradeCode"], codes[1]["UpgradeCode"])
        self.assertNotEqual(codes[0]["ProductCode"], codes[1]["ProductCode"])
        self.assertEqual(sorted(table(first, "Component")), sorted(table(second, "Component")))
        upgrades = table(second, "Upgrade")
        self.assertTrue(upgrades and all(row[0] == codes[1]["UpgradeCode"] for row in upgrades))

    def test_stops_where_the_installer_would_be_wrong(self):
        without_window = {k: v for k, v in FILES.items() if k != "quorvel.exe"}
        cases = [
            (self.make_zip(without_window), "2.3", "holds no quorvel.exe"),
            (self.make_zip({"a/quorvel.exe": b"MZ", "b/x.dll": b"MZ"}, top=None), "2.3",
             "holds 2 folders"),
            (self.make_zip(FILES), "2.x", "no version"),
            (self.make_zip(FILES), "256.1", "beyond"),
        ]
        for zip_path, version, said in cases:
            with self.subTest(said=said):
                result, out = self.make(zip_path, version)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(sorted(os.listdir(os.path.dirname(out))),
                                 [os.path.basename(zip_path)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
