#!/usr/bin/env python3
"""What Windows reads from quorvel.exe without running it: the icon
group Explorer shows, each of its images the same as in the icon file, and
the version details, their numbers and texts the project's version.

usage: resources_test.py QUORVEL_EXE ICON_FILE VERSION
Exits 0 when all holds, 1 with the reasons when not."""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


class Image:
    """A PE file's sections, to read by the addresses its headers give."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resources = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((address, max(size, raw_size), raw))

    def at(self, address):
        for start, size, raw in self.sections:
            if start <= address < start + size:
                return raw + address - start
        raise ValueError(f"address {address:#x} is in no section")


def resources(image):
    """{(type, name): bytes} of the first language of each, names as
    numbers or texts; nothing for a file without resources."""
    found = {}
    if image.resources == 0:
        return found
    base = image.at(image.resources)
    data = image.data

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    for kind, kinds in entries(0):
        for name, names in entries(kinds & 0x7FFFFFFF):
            _, language = next(entries(names & 0x7FFFFFFF))
            address, size = struct.unpack_from("<II", data, base + language)
            found[(kind, name)] = data[image.at(address):image.at(address) + size]
    return found


def icon_file_images(path):
    """{(width, height): image bytes} of an .ico file (0 stands for 256)."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = {}
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[(width or 256, height or 256)] = data[offset:offset + size]
    return images


def group_images(found, group):
    """{(width, height): image bytes} of an icon group resource."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1, "not an icon group"
    images = {}
    for i in range(count):
        width, height, _, _, _, _, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images[(width or 256, height or 256)] = found.get((RT_ICON, number), b"")[:size]
    return images


def version_details(block):
    """The fixed numbers and the strings of a version resource."""
    signature = block.find(struct.pack("<I", 0xFEEF04BD))
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", block, signature + 8)

    def words(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    text = block.decode("utf-16-le", errors="replace")
    for key in ("FileVersion", "ProductVersion", "ProductName", "OriginalFilename",
                "FileDescription", "LegalCopyright"):
        at = text.find(key + "\0")
        if at >= 0:
            rest = text[at + len(key) + 1:].lstrip("\0")
            strings[key] = rest.split("\0", 1)[0]
    return words(file_ms, file_ls), words(product_ms, product_ls), strings


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    exe, icon, version = sys.argv[1:]
    with open(exe, "rb") as f:
        found = resources(Image(f.read()))
    problems = []

    group = found.get((RT_GROUP_ICON, "IDI_ICON1"))
    if group is None:
        problems.append("no icon group IDI_ICON1")
    else:
        wanted, shown = icon_file_images(icon), group_images(found, group)
        if set(shown) != set(wanted):
            problems.append(f"icon sizes {sorted(shown)}, the icon file has {sorted(wanted)}")
        problems += [f"the {w}x{h} image differs from the icon file's"
                     for (w, h), image in wanted.items() if shown.get((w, h)) not in (None, image)]
        for size in ((16, 16), (32, 32), (48, 48), (256, 256)):
            if size not in shown:
                problems.append(f"no {size[0]}x{size[1]} image, which Windows asks for")

    block = found.get((RT_VERSION, 1))
    if block is None:
        problems.append("no version resource")
    else:
        numbers = tuple(int(part) for part in version.split("."))
        numbers += (0,) * (4 - len(numbers))
        file_words, product_words, strings = version_details(block)
        for what, words in (("file", file_words), ("product", product_words)):
            if words != numbers:
                problems.append(f"{what} version {words}, the project's is {numbers}")
        for key, value in (("FileVersion", version), ("ProductVersion", version),
                           ("ProductName", "Quorvel"), ("OriginalFilename", "quorvel.exe")):
            if strings.get(key) != value:
                problems.append(f"{key} is {strings.get(key)!r}, expected {value!r}")
        for key in ("FileDescription", "LegalCopyright"):
            if not strings.get(key):
                problems.append(f"no {key}")

    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    if not problems:
        print(f"ok: {len(group_images(found, group))} icon images and version {version}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
