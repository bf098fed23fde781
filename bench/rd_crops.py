#!/usr/bin/python3
"""Crops of the same area from each encoder's file at equal bytes, side by side, for the README.

    bench/rd_crops.py ENCODER_BENCH BEFORE_BENCH OUT.png PHOTO X,Y,W,H [QUALITY]

Each encoder's files of PHOTO (as rd_table.py cuts it: shifted by 3 pixels, at most 768 x 576
around its centre) are made at every quality from 20 to 98 in 4:2:0; for each encoder the file
whose size is nearest to libjpeg-turbo's at QUALITY (75 by default) is decoded, and its area
X,Y,W,H is drawn three times enlarged, pixel for pixel, beside the original's: libjpeg-turbo,
the program before (BEFORE_BENCH, an encoder_bench built from the earlier encoder), the program
and mozjpeg (through sharp, bench/mozjpeg_files.mjs), each named with its bytes.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent
QUALITIES = ",".join(str(q) for q in range(20, 99))
SCALE = 3


def files(command, folder):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        if line.startswith("#"):  # encoder_bench's notes on the photo (#fine_chroma,...)
            continue
        photo, layout, encoder, quality, size, name = line.split(",")
        result.setdefault(encoder, []).append((int(quality), int(size), folder / name))
    return result


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    bench, before, out, photo, area = sys.argv[1:6]
    quality = int(sys.argv[6]) if len(sys.argv) > 6 else 75
    x, y, w, h = (int(v) for v in area.split(","))
    with tempfile.TemporaryDirectory() as temp:
        now, then = Path(temp) / "now", Path(temp) / "then"
        now.mkdir()
        then.mkdir()
        sweep = ["--crop", "768x576", "--sweep", f"420:{QUALITIES}", photo]
        made = files([bench, "--files", str(now)] + sweep, now)
        made["before"] = files([before, "--files", str(then)] + sweep, then)["program"]
        name = Path(photo).stem
        made.update(files(["node", str(HERE / "mozjpeg_files.mjs"), str(now), "--sweep", f"420:{QUALITIES}",
                           str(now / f"{name}.png")], now))
        target = dict((q, size) for q, size, _ in made["libjpeg"])[quality]
        panels = [("original", None, Image.open(now / f"{name}.png").convert("RGB"))]
        for label, encoder in (("libjpeg-turbo", "libjpeg"), ("before", "before"), ("program", "program"),
                               ("mozjpeg", "mozjpeg")):
            q, size, path = min(made[encoder], key=lambda f: abs(f[1] - target))
            panels.append((f"{label} q{q}", size, Image.open(path).convert("RGB")))
        sheet = Image.new("RGB", (len(panels) * (w * SCALE + 8), h * SCALE + 24), "white")
        draw = ImageDraw.Draw(sheet)
        for i, (label, size, picture) in enumerate(panels):
            crop = picture.crop((x, y, x + w, y + h)).resize((w * SCALE, h * SCALE), Image.NEAREST)
            left = i * (w * SCALE + 8)
            sheet.paste(crop, (left, 24))
            draw.text((left + 2, 4), label + (f", {size} bytes" if size else ""), fill="black")
        sheet.save(out)


if __name__ == "__main__":
    main()
