#!/usr/bin/env python3
"""The desktop files of a throw-away install as the desktop's own tools read
them: the entry validates and opens files with quorvel %F, the MIME types it
names are the console's program and module types the install adds, never a
native executable's (shared-mime-info maps *.irx to the module type, and
xdg-mime tells the console's ELF files by content and opens them with the
entry), the AppStream data validates and launches that entry, and the icon
it names is installed.

usage: desktop_test.py BUILD_DIR
Exits 0 when every check passed, 77 when a tool is missing, 1 on a failure."""
import configparser
import glob
import os
import re
import subprocess
import sys

from file_types import ELF_TYPE, IRX_TYPE, check_types
from installed import install, need, report


def tool(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def check(prefix):
    problems = []
    share = os.path.join(prefix, "share")
    entry_path = os.path.join(share, "applications", "quorvel.desktop")
    result = tool(["desktop-file-validate", entry_path])
    if result.returncode != 0 or result.stdout.strip():
        problems.append(f"desktop-file-validate: {result.stdout}{result.stderr}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_path)
    desktop = entry["Desktop Entry"]
    if desktop.get("Exec") != "quorvel %F":
        problems.append(f"Exec is {desktop.get('Exec')!r}")
    mime_types = set(filter(None, desktop.get("MimeType", "").split(";")))
    if mime_types != {ELF_TYPE, IRX_TYPE}:
        problems.append(f"MimeType is {sorted(mime_types)}, not the console's two types")
    if not os.path.exists(os.path.join(share, "icons", "hicolor", "scalable", "apps",
                                       desktop.get("Icon", "") + ".svg")):
        problems.append(f"the icon {desktop.get('Icon')} is not installed")

    result = tool(["update-mime-database", os.path.join(share, "mime")])
    if result.returncode != 0:
        problems.append(f"update-mime-database: {result.stderr}")
    with open(os.path.join(share, "mime", "globs2")) as f:
        if f"50:{IRX_TYPE}:*.irx" not in f.read().splitlines():
            problems.append(f"shared-mime-info does not map *.irx to {IRX_TYPE}")
    result = tool(["update-desktop-database", os.path.join(share, "applications")])
    if result.returncode != 0:
        problems.append(f"update-desktop-database: {result.stderr}")
    work = os.path.join(prefix, "desktop-home")
    os.makedirs(work)
    problems += check_types([share, "/usr/share"], work)

    metainfo = glob.glob(os.path.join(share, "metainfo", "*.metainfo.xml"))
    if len(metainfo) != 1:
        return problems + [f"metainfo files installed: {metainfo}"]
    result = tool(["appstreamcli", "validate", "--no-net", metainfo[0]])
    if result.returncode != 0:
        problems.append(f"appstreamcli validate: {result.stdout}{result.stderr}")
    with open(metainfo[0]) as f:
        text = f.read()
    launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', text)
    if not launchable or launchable.group(1) != os.path.basename(entry_path):
        problems.append(f"the AppStream data launches {launchable and launchable.group(1)}")
    component = re.search(r"<id>([^<]+)</id>", text).group(1)
    if os.path.basename(metainfo[0]) != component + ".metainfo.xml":
        problems.append(f"{metainfo[0]} is not named for its component {component}")
    return problems


def main():
    build = sys.argv[1]

    def check_installed(made):
        need("desktop-file-validate", "appstreamcli", "update-mime-database",
             "update-desktop-database", "xdg-mime", "gio")
        return check(install(build, made))
    return report(check_installed)


if __name__ == "__main__":
    sys.exit(main())
