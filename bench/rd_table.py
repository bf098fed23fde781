#!/usr/bin/python3
"""The rate-distortion table of the program's JPEG encoder on real photos.

    bench/rd_table.py ENCODER_BENCH [--bit-price X ...] [--per-photo] [PHOTO ...]

ENCODER_BENCH (build/default/bench/encoder_bench) writes each photo, shifted by 3 pixels, and
its encodings by libjpeg's encoder (integer DCT, "before"), by libjpeg with its float DCT and by
the program's encoder (once per bit price) into a temporary folder. Each file is decoded by
Pillow and compared with the photo by scikit-image's SSIM (Gaussian window of sigma 1.5, as
Wang et al. define it) on Y, Cb and Cr (the JFIF conversion): SSIM-Y, and a colour-weighted
SSIM, (6 Y + Cb + Cr) / 8.

For quality 50, 75 and 85 (4:2:0) and 90 (4:4:4), the layouts the program picks there, the first
table gives the bytes each encoder needs to reach the SSIM of libjpeg's encoder at that quality,
over libjpeg's bytes (geometric mean over the photos); log bytes are interpolated linearly in
SSIM between the measured qualities. The second gives, at the same quality, the program's bytes
over libjpeg's and the change of SSIM-Y.

Default photos: four of Debian's mate-backgrounds; bench/rd-setup.sh installs it and
scikit-image.
"""

import hashlib
import math
import subprocess
import sys
import tempfile
from multiprocessing import Pool
from pathlib import Path

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity

DEFAULT_PHOTOS = [f"/usr/share/backgrounds/mate/nature/{name}.jpg"
                  for name in ("Dune", "RainDrops", "Storm", "TwoWings")]
TARGETS = [("420", 50), ("420", 75), ("420", 85), ("444", 90)]


def ycbcr(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    return (0.299 * r + 0.587 * g + 0.114 * b,
            -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
            0.5 * r - 0.418688 * g - 0.081312 * b + 128)


_SOURCES = {}


def scores(job):
    source_path, path = job
    if source_path not in _SOURCES:
        _SOURCES.clear()
        _SOURCES[source_path] = ycbcr(source_path)
    source = _SOURCES[source_path]
    decoded = ycbcr(path)
    s = [structural_similarity(a, b, data_range=255, gaussian_weights=True, sigma=1.5,
                               use_sample_covariance=False) for a, b in zip(source, decoded)]
    return s[0], (6 * s[0] + s[1] + s[2]) / 8


def write_files(bench, folder, price, photos):
    out = subprocess.run([bench, "--files", str(folder), "--bit-price", str(price)] + photos,
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        photo, layout, encoder, quality, size, name = line.split(",")
        if encoder == "program":
            encoder = f"program {price}"
        rows.append((photo, layout, encoder, int(quality), int(size), folder / name))
    return rows


def at_ssim(points, target):
    """log bytes at the target SSIM, interpolated between qualities; None outside the range."""
    for (s0, b0), (s1, b1) in zip(points, points[1:]):
        if min(s0, s1) <= target <= max(s0, s1) and s0 != s1:
            return b0 + (b1 - b0) * (target - s0) / (s1 - s0)
    return None


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    bench = args.pop(0)
    prices, photos, per_photo = [], [], False
    while args:
        arg = args.pop(0)
        if arg == "--bit-price":
            prices.append(float(args.pop(0)))
        elif arg == "--per-photo":
            per_photo = True
        else:
            photos.append(arg)
    prices = prices or [0.06]
    photos = photos or DEFAULT_PHOTOS

    with tempfile.TemporaryDirectory() as temp:
        rows, seen = [], {}
        for i, price in enumerate(prices):
            folder = Path(temp) / str(i)
            folder.mkdir()
            for row in write_files(bench, folder, price, photos):
                key = (row[0], row[1], row[2], row[3])
                if key not in seen:
                    seen[key] = row
                    rows.append(row)
        # Files with equal bytes are measured once.
        jobs, digest_of = {}, {}
        for photo, layout, encoder, quality, size, path in rows:
            digest = hashlib.sha1(path.read_bytes()).hexdigest()
            digest_of[path] = digest
            jobs.setdefault(digest, (str(Path(temp) / "0" / f"{photo}.png"), str(path)))
        ordered = sorted(jobs.items(), key=lambda item: item[1])
        with Pool(2) as pool:
            measured = dict(zip([d for d, _ in ordered], pool.map(scores, [j for _, j in ordered], chunksize=4)))
    curves = {}
    for photo, layout, encoder, quality, size, path in rows:
        ssim_y, ssim_w = measured[digest_of[path]]
        curves.setdefault((photo, layout, encoder), []).append((quality, size, ssim_y, ssim_w))
    report(curves, photos, prices, per_photo)


def ratios(curves, photo_names, encoder, measure):
    """Per target: bytes at libjpeg's SSIM over libjpeg's bytes, per photo."""
    result = []
    for layout, quality in TARGETS:
        per_photo = []
        for photo in photo_names:
            before = {q: (size, m) for q, size, *m in curves[(photo, layout, "libjpeg")]}
            size, m = before[quality]
            points = [(p[2 + measure], math.log(p[1])) for p in sorted(curves[(photo, layout, encoder)])]
            log_bytes = at_ssim(points, m[measure])
            per_photo.append(math.exp(log_bytes) / size if log_bytes is not None else float("nan"))
        result.append(per_photo)
    return result


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def report(curves, photos, prices, per_photo):
    names = [Path(p).stem for p in photos]
    encoders = ["float"] + [f"program {p}" for p in prices]
    heading = " | ".join(f"q{q} {layout[0]}:{layout[1]}:{layout[2]}" for layout, q in TARGETS)
    print(f"Bytes at equal SSIM, x libjpeg's encoder (geometric mean of {len(names)} photos: {', '.join(names)})\n")
    print(f"| encoder | measure | {heading} |\n|---|---|" + "---|" * len(TARGETS))
    for encoder in encoders:
        for measure, label in ((0, "SSIM-Y"), (1, "colour-weighted SSIM")):
            cells = ratios(curves, names, encoder, measure)
            print(f"| {encoder} | {label} | " + " | ".join(f"{geometric_mean(c):.3f}" for c in cells) + " |")
            if per_photo:
                for i, name in enumerate(names):
                    print(f"|   {name} | {label} | " + " | ".join(f"{c[i]:.3f}" for c in cells) + " |")
    print("\nAt the same quality: the program's bytes x libjpeg's, and the change of SSIM-Y (mean)\n")
    print(f"| encoder | {heading} |\n|---|" + "---|" * len(TARGETS))
    for encoder in encoders[1:]:
        cells = []
        for layout, quality in TARGETS:
            size_ratios, drops = [], []
            for name in names:
                before = {q: (s, y) for q, s, y, _ in curves[(name, layout, "libjpeg")]}
                after = {q: (s, y) for q, s, y, _ in curves[(name, layout, encoder)]}
                size_ratios.append(after[quality][0] / before[quality][0])
                drops.append(after[quality][1] - before[quality][1])
            cells.append(f"{geometric_mean(size_ratios):.3f} / {sum(drops) / len(drops):+.4f}")
        print(f"| {encoder} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
