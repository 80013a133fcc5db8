#!/usr/bin/env python3
"""Makes the Windows installer (an MSI) from the Windows zip, so the two hold
the same files: the zip's folder goes to Program Files\\Quorvel, with a
Start-menu entry for the window, "Open with Quorvel" for .elf and .irx
files, and an entry in "Installed apps" that removes it all again.

usage: windows-installer.py --zip ZIP --version VERSION --icon ICO --out MSI

It is installed for every user of the machine (as administrator): the
program lies where only administrators can change it, and the file types
are registered under HKEY_LOCAL_MACHINE\\Software\\Classes. Each user's
settings (%APPDATA%\\Quorvel) are theirs and stay when it is removed.

After wixl made it, the MSI is read back: its cabinet must unpack to the
zip's files byte for byte, and its tables must hold the shortcut and the
registry values written here. Anything else stops the packaging."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import uuid
import zipfile
from xml.sax.saxutils import quoteattr

# The one GUID that stays the same from version to version: Windows knows a
# newer MSI of Quorvel by it and replaces the older one.
UPGRADE_CODE = "B025F25D-AB82-440B-B131-50C5A31616B5"
# Where the identifiers and component GUIDs below are derived from.
COMPONENT_NAMESPACE = uuid.UUID(UPGRADE_CODE)
WINDOW = "quorvel.exe"
TYPES = {
    ".elf": "PlayStation 2 program (ELF)",
    ".irx": "PlayStation 2 IOP module (IRX)",
}
VERB = "Open with Quorvel"
HKLM_CLASSES = r"Software\Classes"


class InstallerError(Exception):
    pass


def registry_values():
    """(key under HKLM, value name or None for the key's default, text) of
    every value the installer writes. "--" before the file: nothing in its
    name is taken for an option of the window."""
    command = '"[INSTALLDIR]quorvel.exe" -- "%1"'
    icon = "[INSTALLDIR]quorvel.exe,0"
    values = []
    for extension, kind in TYPES.items():
        progid = "Quorvel" + extension
        values += [
            (rf"{HKLM_CLASSES}\{progid}", None, kind),
            (rf"{HKLM_CLASSES}\{progid}\DefaultIcon", None, icon),
            (rf"{HKLM_CLASSES}\{progid}\shell\open\command", None, command),
            # Offered in "Open with" beside what else opens the type.
            (rf"{HKLM_CLASSES}\{extension}\OpenWithProgids", progid, ""),
            # On the file's menu whichever program opens it by default.
            (rf"{HKLM_CLASSES}\SystemFileAssociations\{extension}\shell\Quorvel", None, VERB),
            (rf"{HKLM_CLASSES}\SystemFileAssociations\{extension}\shell\Quorvel", "Icon", icon),
            (rf"{HKLM_CLASSES}\SystemFileAssociations\{extension}\shell\Quorvel\command", None,
             command),
            (rf"{HKLM_CLASSES}\Applications\quorvel.exe\SupportedTypes", extension, ""),
        ]
    values += [
        (rf"{HKLM_CLASSES}\Applications\quorvel.exe", "FriendlyAppName", "Quorvel"),
        (rf"{HKLM_CLASSES}\Applications\quorvel.exe\shell\open\command", None, command),
    ]
    return values


def owned_keys():
    """(component, key) of the keys that are Quorvel's alone, removed whole
    on uninstalling; the others (.elf\\OpenWithProgids) lose only Quorvel's
    values."""
    keys = [("StartMenuEntry", r"Software\Quorvel"),
            ("FileTypes", rf"{HKLM_CLASSES}\Applications\quorvel.exe")]
    for extension in TYPES:
        keys += [("FileTypes", rf"{HKLM_CLASSES}\Quorvel{extension}"),
                 ("FileTypes", rf"{HKLM_CLASSES}\SystemFileAssociations\{extension}\shell\Quorvel")]
    return keys


def msi_version(version):
    """Windows Installer compares the first three numbers of a version, each
    at most 255, 255 and 65535."""
    parts = version.split(".")
    if not 1 <= len(parts) <= 4 or not all(p.isdigit() for p in parts):
        raise InstallerError(f"{version} is no version Windows Installer can compare")
    numbers = [int(p) for p in parts] + [0] * (3 - len(parts))
    if numbers[0] > 255 or numbers[1] > 255 or numbers[2] > 65535:
        raise InstallerError(f"{version} is beyond what Windows Installer can compare")
    return ".".join(str(n) for n in numbers)


def identifier(kind, path):
    """An MSI identifier for a path: letters, digits, dots and underscores,
    short enough for the tables, and the same for the same path."""
    digest = uuid.uuid5(COMPONENT_NAMESPACE, f"{kind}:{path}").hex[:24].upper()
    return f"{kind}{digest}"


def guid(what):
    """A component's GUID: the same in every build for the same file or
    part, as Windows Installer wants of a component that stays."""
    return str(uuid.uuid5(COMPONENT_NAMESPACE, what)).upper()


def unpacked(zip_path, scratch):
    """The zip unpacked: the path of its one folder and its files' names."""
    with zipfile.ZipFile(zip_path) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        tops = {n.split("/", 1)[0] for n in names}
        if len(tops) != 1:
            raise InstallerError(f"{zip_path} holds {len(tops)} folders, not one")
        bad = [n for n in names if ".." in n.split("/") or "\\" in n or n.startswith("/")]
        if bad:
            raise InstallerError(f"{zip_path} names a path outside its folder: {bad[0]}")
        archive.extractall(scratch)
    top = tops.pop()
    files = sorted(n[len(top) + 1:] for n in names)
    if WINDOW not in files:
        raise InstallerError(f"{zip_path} holds no {WINDOW}")
    return os.path.join(scratch, top), files


def directory_tree(files):
    """{folder inside the install folder ('' for itself): [file names]}."""
    tree = {}
    for name in files:
        folder, _, base = name.rpartition("/")
        tree.setdefault(folder, []).append(base)
        while folder:
            folder = folder.rpartition("/")[0]
            tree.setdefault(folder, [])
    return tree


def wxs(folder, files, version, icon):
    """The installer's description for wixl."""
    tree = directory_tree(files)
    components = []

    def write_folder(path, indent):
        lines = []
        for base in sorted(tree[path]):
            name = f"{path}/{base}" if path else base
            component = identifier("C", name)
            components.append(component)
            file_id = "QuorvelWindow" if name == WINDOW else identifier("F", name)
            lines.append(f'{indent}<Component Id="{component}" Guid="{guid(name)}" Win64="yes">')
            lines.append(f'{indent}  <File Id="{file_id}" Name={quoteattr(base)} KeyPath="yes" '
                         f'Source={quoteattr(folder + "/" + name)}/>')
            lines.append(f"{indent}</Component>")
        for sub in sorted(p for p in tree if p and p.rpartition("/")[0] == path):
            lines.append(f'{indent}<Directory Id="{identifier("D", sub)}" '
                         f'Name={quoteattr(sub.rpartition("/")[2])}>')
            lines += write_folder(sub, indent + "  ")
            lines.append(f"{indent}</Directory>")
        return lines

    program_files = write_folder("", "          ")
    registry = []
    for index, (key, name, value) in enumerate(registry_values()):
        named = f" Name={quoteattr(name)}" if name is not None else ""
        key_path = ' KeyPath="yes"' if index == 0 else ""
        registry.append(f'        <RegistryValue Root="HKLM" Key={quoteattr(key)}{named} '
                        f'Type="string" Value={quoteattr(value)}{key_path}/>')
    refs = "\n".join(f'      <ComponentRef Id="{c}"/>' for c in components)
    registry_text = "\n".join(registry)
    program_text = "\n".join(program_files)
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Quorvel" Version="{msi_version(version)}" Language="1033"
           Manufacturer="The Quorvel developers" UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Quorvel {version}: PlayStation 2 link console"
             Comments="Drives a PlayStation 2 running the Brevok loader over Ethernet"/>
    <Media Id="1" Cabinet="quorvel.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer Quorvel is installed already."/>
    <Icon Id="quorvel.ico" SourceFile={quoteattr(icon)}/>
    <Property Id="ARPPRODUCTICON" Value="quorvel.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Quorvel">
{program_text}
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder"/>
    </Directory>
    <DirectoryRef Id="ProgramMenuFolder">
      <Component Id="StartMenuEntry" Guid="{guid('start menu')}" Win64="yes">
        <Shortcut Id="QuorvelShortcut" Name="Quorvel" Description="PlayStation 2 link console"
                  Target="[INSTALLDIR]quorvel.exe" WorkingDirectory="INSTALLDIR"/>
        <RegistryValue Root="HKLM" Key="Software\\Quorvel\\Installer" Name="StartMenuEntry"
                       Type="integer" Value="1" KeyPath="yes"/>
      </Component>
    </DirectoryRef>
    <DirectoryRef Id="INSTALLDIR">
      <Component Id="FileTypes" Guid="{guid('file types')}" Win64="yes">
{registry_text}
      </Component>
    </DirectoryRef>
    <Feature Id="Quorvel" Title="Quorvel" Level="1">
{refs}
      <ComponentRef Id="StartMenuEntry"/>
      <ComponentRef Id="FileTypes"/>
    </Feature>
  </Product>
</Wix>
"""


def remove_whole(msi):
    """wixl writes no registry key to remove whole: the rows that say so
    (the name "-") are added to its Registry table."""
    rows = []
    for component, key in owned_keys():
        escaped = key.replace("'", "''")
        rows.append(f"INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Component_`) "
                    f"VALUES ('{identifier('R', key)}', 2, '{escaped}', '-', '{component}')")
    done = subprocess.run(["msibuild", msi, *[w for row in rows for w in ("-q", row)]],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise InstallerError(f"msibuild: {done.stderr.strip()}")


def msi_table(msi, table):
    """The rows of one table of the MSI, as msiinfo exports them."""
    out = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, text=True)
    if out.returncode != 0:
        raise InstallerError(f"msiinfo cannot read the {table} table: {out.stderr.strip()}")
    lines = out.stdout.replace("\r\n", "\n").split("\n")
    # A header of three lines: the columns, their kinds, the table's keys.
    return [line.split("\t") for line in lines[3:] if line]


def check(msi, folder, files, scratch):
    """The MSI as Windows would read it: the zip's files, the shortcut and the
    registry values, each where it belongs."""
    extracted = os.path.join(scratch, "extracted")
    os.makedirs(extracted)
    done = subprocess.run(["msiextract", "-C", extracted, msi], capture_output=True, text=True)
    if done.returncode != 0:
        raise InstallerError(f"msiextract cannot unpack {msi}: {done.stderr.strip()}")
    # msiextract lays the files out under the folders' names as installed.
    base = os.path.join(extracted, "Quorvel")
    found = sorted(os.path.relpath(os.path.join(root, f), base).replace(os.sep, "/")
                   for root, _, names in os.walk(base) for f in names)
    if found != files:
        raise InstallerError(f"the MSI holds {found}, the zip {files}")
    for name in files:
        with open(os.path.join(base, name), "rb") as a, open(os.path.join(folder, name), "rb") as b:
            if a.read() != b.read():
                raise InstallerError(f"{name} in the MSI is not the zip's")
    shortcuts = msi_table(msi, "Shortcut")
    if [(row[1], row[2].split("|")[-1], row[4]) for row in shortcuts] != [
            ("ProgramMenuFolder", "Quorvel", "[INSTALLDIR]quorvel.exe")]:
        raise InstallerError(f"the Start-menu entry is not as written: {shortcuts}")
    written = {(row[2], row[3], row[4]) for row in msi_table(msi, "Registry")
               if row[1] == "2"}
    for key, name, value in registry_values():
        if (key, name or "", value) not in written:
            raise InstallerError(f"the MSI does not write {key} {name or '(default)'}")
    for _, key in owned_keys():
        if (key, "-", "") not in written:
            raise InstallerError(f"the MSI does not remove {key} when uninstalled")


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        folder, files = unpacked(args.zip, os.path.join(scratch, "zip"))
        # wixl takes the files' paths relative to the description's folder.
        description = os.path.join(scratch, "quorvel.wxs")
        shutil.copyfile(args.icon, os.path.join(scratch, "quorvel.ico"))
        with open(description, "w", encoding="utf-8") as f:
            f.write(wxs(os.path.relpath(folder, scratch), files, args.version, "quorvel.ico"))
        partial = os.path.abspath(args.out + ".partial")
        made = subprocess.run(["wixl", "-a", "x64", "-o", partial, "quorvel.wxs"], cwd=scratch,
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise InstallerError(f"wixl: {made.stderr.strip()}")
        remove_whole(partial)
        try:
            check(partial, folder, files, scratch)
        except InstallerError:
            os.remove(partial)
            raise
        os.replace(partial, args.out)
    print(f"{args.out}: {len(files)} files, {os.path.getsize(args.out)} bytes")


if __name__ == "__main__":
    try:
        main()
    except InstallerError as error:
        print(f"windows-installer.py: {error}", file=sys.stderr)
        sys.exit(1)
