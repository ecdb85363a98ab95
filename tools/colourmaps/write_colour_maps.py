#!/usr/bin/python3
# Writes render/ColourMapTables.h: the viridis and magma colour maps as the 256 RGB values
# matplotlib publishes (public domain, from Debian's python3-matplotlib). Run it again only
# if a map is added; its output is committed.
import os
import sys

from matplotlib import _cm_listed

MAPS = [("viridis", "kViridis", _cm_listed._viridis_data),
        ("magma", "kMagma", _cm_listed._magma_data)]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "render", "ColourMapTables.h")
    lines = [
        "// The perceptual colour maps as 256 RGB values each, from low to high: matplotlib's",
        "// public-domain viridis and magma tables. Written by tools/colourmaps/write_colour_maps.py;",
        "// do not edit by hand.",
        "#pragma once",
        "",
        "// clang-format off",
    ]
    for name, symbol, data in MAPS:
        assert len(data) == 256, name
        lines.append("inline constexpr float %s[256][3] = {" % symbol)
        for r, g, b in data:
            lines.append("    {%sf, %sf, %sf}," % (repr(r), repr(g), repr(b)))
        lines.append("};")
    lines.append("// clang-format on")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
