#!/usr/bin/env python3
"""Copies the interface faces from Debian's fonts-manrope package into fonts/
under the file names the launcher embeds, and writes their licence (the SIL Open
Font License 1.1, taken from the package's copyright file) beside them. The
copies are committed; run this again only to take a newer Manrope:

    python3 crates/zm-ui/assets/tools/import_fonts.py
"""

import os
import shutil
import subprocess

ASSETS = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
COPYRIGHT = "/usr/share/doc/fonts-manrope/copyright"
# Embedded name -> Manrope face of the same weight.
FACES = {
    "Onest-Regular.ttf": "Manrope-Regular.ttf",
    "Onest-Medium.ttf": "Manrope-Medium.ttf",
    "Onest-SemiBold.ttf": "Manrope-SemiBold.ttf",
    "Onest-Bold.ttf": "Manrope-Bold.ttf",
}
NOTICE = (
    "Copyright 2019 The Manrope Project Authors (https://github.com/sharanda/manrope)\n\n"
    "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
    "This license is copied below, and is also available with a FAQ at:\n"
    "http://scripts.sil.org/OFL\n\n\n"
)


def installed_faces():
    listing = subprocess.run(["dpkg", "-L", "fonts-manrope"], check=True, capture_output=True,
                             text=True).stdout.split("\n")
    return {os.path.basename(p): p for p in listing if p.endswith(".ttf")}


def licence_text():
    lines = open(COPYRIGHT, encoding="utf-8").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("License: OFL-1.1"))
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        line = line[1:]
        body.append("" if line == "." else line.rstrip())
    return NOTICE + "\n".join(body).strip("\n") + "\n"


def main():
    fonts = os.path.join(ASSETS, "fonts")
    faces = installed_faces()
    for embedded, face in FACES.items():
        shutil.copyfile(faces[face], os.path.join(fonts, embedded))
        print(f"fonts/{embedded} <- {faces[face]}")
    with open(os.path.join(fonts, "OFL.txt"), "w", encoding="utf-8") as out:
        out.write(licence_text())
    print("fonts/OFL.txt <- " + COPYRIGHT)


if __name__ == "__main__":
    main()
