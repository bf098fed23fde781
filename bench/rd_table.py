#!/usr/bin/python3
"""The rate-distortion table of the program's JPEG encoder on real photos, by four measures.

    bench/rd_table.py ENCODER_BENCH [--bit-price X] [--crop WxH] [--quick] [--no-mozjpeg]
                      [--progressive] [--save CSV] [--with CSV:LABEL]... [--program-444-from Q]
                      [PHOTO ...]

ENCODER_BENCH (build/default/bench/encoder_bench) writes each photo, shifted by 3 pixels and cut
to at most 768 x 576 around its centre (--crop), and its encodings by libjpeg-turbo's own
encoder and by the program's into a temporary folder; bench/mozjpeg_files.mjs adds mozjpeg's
(the npm package sharp, 4:2:0). Each file is compared with the photo by:

- SSIM-Y and colour-weighted SSIM, (6 Y + Cb + Cr) / 8: scikit-image's SSIM (Gaussian window of
  sigma 1.5, as Wang et al. define it) on the JFIF conversion of Pillow's decoding;
- butteraugli's max-norm and 3-norm: butteraugli_main of Debian's libjxl-devtools (--pnorm 3),
  which reads the JPEG itself.

For quality 50, 75 and 85 (4:2:0) and 90 (4:4:4), the tables give the bytes each encoder needs to
reach the look that libjpeg-turbo's encoder has at that quality, over libjpeg-turbo's bytes, per
photo and as the geometric mean; log bytes are interpolated linearly in the measure between the
measured qualities, along the curve of the layout the encoder uses at that quality (the program:
by its own rule, 4:4:4 from 96 and from 90 where encoder_bench says the photo has fine chroma,
or from --program-444-from on; an earlier encoder added by --with: from 90; mozjpeg: 4:2:0). Two more tables give the program's bytes in 4:4:4 and in
4:2:0 at the look of libjpeg-turbo's 4:4:4 at q90, q95 and q98 (what the layout rule rests on),
and, at the same quality, the program's bytes and its change of each measure against
libjpeg-turbo's.

--save writes every measured file as a CSV line; --with adds the program's lines of such a file
under LABEL (say, the encoder before a change) as one more encoder. Measures are kept by the
files' digests in build/rd-cache.tsv, so a file is measured once across runs. --quick takes
fewer qualities for exploring; --progressive adds the program's files made progressive by
jpegtran (the same coefficients: the same look, other bytes). bench/rd-setup.sh installs what
this needs.
"""

import csv
import hashlib
import math
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool
from pathlib import Path

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity

HERE = Path(__file__).resolve().parent
CACHE = HERE.parent / "build" / "rd-cache.tsv"
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
MATE = "/usr/share/backgrounds/mate/nature"
JXL = "/usr/share/libjxl-testdata"
DEFAULT_PHOTOS = [
    f"{MATE}/LadyBird.jpg",        # a beetle on a stalk, flowers in bokeh
    f"{MATE}/Blinds.jpg",          # the veins of a leaf against the light
    f"{MATE}/GreenMeadow.jpg",     # blades of grass, fine texture
    f"{MATE}/Aqua.jpg",            # a drop in water: smooth gradients
    f"{SKIMAGE}/astronaut.png",    # a portrait: skin, flags, a helmet
    f"{SKIMAGE}/hubble_deep_field.jpg",  # a night sky: noise and points of light
    f"{SKIMAGE}/rocket.jpg",       # a rocket at dusk: a sky gradient, lamps, girders
    f"{SKIMAGE}/coffee.png",       # a cup on wood: soft shading and grain
    f"{JXL}/external/wesaturate/500px/tmshre_riaphotographs_srgb8.png",  # rock, water and sky
    str(HERE.parent / "docs" / "screenshot.png"),  # the program's window: flat areas, text, a photo
]
TARGETS = [("420", 50), ("420", 75), ("420", 85), ("444", 90)]
LAYOUT_CHECKS = [("444", 90), ("444", 95), ("444", 98)]  # where the program's 4:2:0 is set against its 4:4:4
SWEEPS = {"420": [35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 88, 90, 92, 95, 98],
          "444": [85, 88, 90, 92, 95, 98]}
QUICK_SWEEPS = {"420": [40, 45, 50, 60, 70, 75, 80, 85, 90, 95], "444": [88, 90, 95, 98]}
MEASURES = [("SSIM-Y", True), ("colour-weighted SSIM", True),
            ("butteraugli max-norm", False), ("butteraugli 3-norm", False)]  # (name, higher is better)


def ycbcr(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    return (0.299 * r + 0.587 * g + 0.114 * b,
            -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
            0.5 * r - 0.418688 * g - 0.081312 * b + 128)


_SOURCES = {}


def measure(job):
    """SSIM-Y, colour-weighted SSIM, butteraugli max-norm and 3-norm of one file."""
    source_path, path = job
    if source_path not in _SOURCES:
        _SOURCES.clear()
        _SOURCES[source_path] = ycbcr(source_path)
    s = [structural_similarity(a, b, data_range=255, gaussian_weights=True, sigma=1.5,
                               use_sample_covariance=False) for a, b in zip(_SOURCES[source_path], ycbcr(path))]
    out = subprocess.run(["butteraugli_main", source_path, path, "--pnorm", "3"],
                         check=True, capture_output=True, text=True).stdout.split()
    return s[0], (6 * s[0] + s[1] + s[2]) / 8, float(out[0]), float(out[-1])


def sweep_args(sweeps):
    return [arg for layout, qs in sweeps.items() for arg in ("--sweep", f"{layout}:{','.join(map(str, qs))}")]


FINE_CHROMA = {}  # photo -> whether the program's rule keeps its chroma whole from q90 (encoder_bench says)


def parse_lines(out, folder):
    rows = []
    for line in out.splitlines():
        if line.startswith("#fine_chroma,"):
            _, photo, fine = line.split(",")
            FINE_CHROMA[photo] = fine == "1"
            continue
        photo, layout, encoder, quality, size, name = line.split(",")
        rows.append([photo, layout, encoder, int(quality), int(size), folder / name])
    return rows


def write_files(bench, folder, options, photos):
    command = [bench, "--files", str(folder), "--crop", options["crop"]]
    if options["price"] is not None:
        command += ["--bit-price", str(options["price"])]
    rows = parse_lines(subprocess.run(command + sweep_args(options["sweeps"]) + photos, check=True,
                                      capture_output=True, text=True).stdout, folder)
    # libjpeg-turbo's files are only the references.
    rows = [r for r in rows if r[2] != "libjpeg" or (r[1], r[3]) in TARGETS + LAYOUT_CHECKS]
    if options["mozjpeg"]:
        pictures = sorted({str(folder / f"{row[0]}.png") for row in rows})
        sweeps = {"420": options["sweeps"]["420"]}
        rows += parse_lines(subprocess.run(["node", str(HERE / "mozjpeg_files.mjs"), str(folder)] + sweep_args(sweeps)
                                           + pictures, check=True, capture_output=True, text=True).stdout, folder)
    return rows


def load_cache():
    cache = {}
    if CACHE.exists():
        for line in CACHE.read_text().splitlines():
            key, *values = line.split("\t")
            cache[key] = tuple(float(v) for v in values)
    return cache


def measure_all(rows, folder):
    """Appends the four measures to each row; measures only files the cache does not know."""
    cache = load_cache()
    digest = lambda p: hashlib.sha1(Path(p).read_bytes()).hexdigest()
    sources = {}
    keys = []
    for row in rows:
        source = str(folder / f"{row[0]}.png")
        sources.setdefault(source, digest(source))
        keys.append(f"{sources[source]}:{digest(row[5])}")
    jobs = {}
    for row, key in zip(rows, keys):
        if key not in cache:
            jobs.setdefault(key, (str(folder / f"{row[0]}.png"), str(row[5])))
    ordered = sorted(jobs.items(), key=lambda item: item[1])
    print(f"measuring {len(ordered)} of {len(rows)} files", file=sys.stderr)
    with Pool(2) as pool:
        for (key, _), values in zip(ordered, pool.imap(measure, [j for _, j in ordered], chunksize=2)):
            cache[key] = values
            CACHE.parent.mkdir(exist_ok=True)
            with CACHE.open("a") as f:
                f.write("\t".join([key] + [repr(v) for v in values]) + "\n")
    return [row[:5] + list(cache[key]) for row, key in zip(rows, keys)]


def progressive_rows(written, rows):
    """The program's files turned into progressive ones by jpegtran (the same coefficients, so the
    same look), as one more encoder."""
    result = []
    for (photo, layout, encoder, quality, _, path), row in zip(written, rows):
        if encoder == "program":
            size = len(subprocess.run(["jpegtran", "-progressive", "-optimize", "-copy", "all", str(path)],
                                      check=True, capture_output=True).stdout)
            result.append([photo, layout, "program progressive", quality, size] + row[5:])
    return result


def read_saved(saved):
    path, label = saved.rsplit(":", 1)
    with open(path) as f:
        return [[r[0], r[1], label, int(r[3]), int(r[4])] + [float(v) for v in r[5:]]
                for r in csv.reader(f) if r[2] == "program"]


def at_look(points, target):
    """log bytes where the curve first reaches the target look, by quality; None if never."""
    for (m0, b0), (m1, b1) in zip(points, points[1:]):
        if min(m0, m1) <= target <= max(m0, m1) and m0 != m1:
            return b0 + (b1 - b0) * (target - m0) / (m1 - m0)
    return None


def geometric_mean(values):
    values = [v for v in values if not math.isnan(v)]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


class Curves:
    def __init__(self, rows, program_444_from):
        self.points = {}
        for photo, layout, encoder, quality, size, *measures in rows:
            self.points.setdefault((photo, layout, encoder), []).append((quality, size, measures))
        for points in self.points.values():
            points.sort()
        self.program_444_from = program_444_from

    def layout_of(self, encoder, quality, photo):
        if encoder in ("mozjpeg", "program 4:2:0"):
            return "420"
        if encoder == "program 4:4:4":
            return "444"
        own_rule = encoder.startswith("program")
        if not own_rule:
            return "444" if quality >= 90 else "420"
        if self.program_444_from is not None:
            return "444" if quality >= self.program_444_from else "420"
        return "444" if quality >= 96 or (quality >= 90 and FINE_CHROMA.get(photo, True)) else "420"

    def ratio(self, photo, encoder, target, m):
        layout, quality = target
        reference = {q: (size, ms) for q, size, ms in self.points[(photo, layout, "libjpeg")]}
        size, ms = reference[quality]
        name = "program" if encoder in ("program 4:2:0", "program 4:4:4") else encoder
        curve = self.points.get((photo, self.layout_of(encoder, quality, photo), name), [])
        log_bytes = at_look([(p[2][m], math.log(p[1])) for p in curve], ms[m])
        return math.exp(log_bytes) / size if log_bytes is not None else float("nan")


def report(curves, photos, encoders):
    heading = " | ".join(f"q{q} {layout[0]}:{layout[1]}:{layout[2]}" for layout, q in TARGETS)
    print(f"Bytes at the look of libjpeg-turbo's encoder at each quality, x its bytes; cells: "
          f"{' / '.join(encoders)}\n")
    for m, (name, _) in enumerate(MEASURES):
        print(f"{name}\n\n| photo | {heading} |\n|---|" + "---|" * len(TARGETS))
        table = {e: [[curves.ratio(p, e, t, m) for p in photos] for t in TARGETS] for e in encoders}
        for i, photo in enumerate(photos):
            cells = [" / ".join(f"{table[e][t][i]:.2f}" for e in encoders) for t in range(len(TARGETS))]
            print(f"| {photo} | " + " | ".join(cells) + " |")
        means = [" / ".join(f"**{geometric_mean(table[e][t]):.3f}**" for e in encoders) for t in range(len(TARGETS))]
        print("| geometric mean | " + " | ".join(means) + " |\n")


def same_quality(curves, photos, encoder):
    print(f"At the same quality, {encoder}: bytes x libjpeg-turbo's, and the mean change of SSIM-Y and "
          f"of butteraugli's max-norm and 3-norm\n")
    heading = " | ".join(f"q{q}" for _, q in TARGETS)
    print(f"| {heading} |\n" + "|---" * len(TARGETS) + "|")
    cells = []
    for layout, quality in TARGETS:
        ratios, changes = [], [[], [], []]
        for photo in photos:
            before = {q: (s, ms) for q, s, ms in curves.points[(photo, layout, "libjpeg")]}
            after = {q: (s, ms) for q, s, ms in curves.points[(photo, curves.layout_of(encoder, quality, photo), encoder)]}
            ratios.append(after[quality][0] / before[quality][0])
            for i, m in enumerate((0, 2, 3)):
                changes[i].append(after[quality][1][m] - before[quality][1][m])
        mean = [sum(c) / len(c) for c in changes]
        cells.append(f"{geometric_mean(ratios):.3f} / {mean[0]:+.4f} / {mean[1]:+.2f} / {mean[2]:+.3f}")
    print("| " + " | ".join(cells) + " |")


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    bench = args.pop(0)
    options = {"price": None, "crop": "768x576", "sweeps": SWEEPS, "mozjpeg": True, "progressive": False}
    photos, saved, save_to, program_444_from = [], [], None, None
    while args:
        arg = args.pop(0)
        if arg == "--bit-price":
            options["price"] = float(args.pop(0))
        elif arg == "--crop":
            options["crop"] = args.pop(0)
        elif arg == "--quick":
            options["sweeps"] = QUICK_SWEEPS
        elif arg == "--progressive":
            options["progressive"] = True
        elif arg == "--no-mozjpeg":
            options["mozjpeg"] = False
        elif arg == "--save":
            save_to = args.pop(0)
        elif arg == "--with":
            saved += read_saved(args.pop(0))
        elif arg == "--program-444-from":
            program_444_from = int(args.pop(0))
        else:
            photos.append(arg)
    photos = photos or DEFAULT_PHOTOS

    with tempfile.TemporaryDirectory() as temp:
        folder = Path(temp)
        written = write_files(bench, folder, options, photos)
        rows = measure_all(written, folder)
        if options["progressive"]:
            rows += progressive_rows(written, rows)
    if save_to:
        with open(save_to, "w", newline="") as f:
            csv.writer(f).writerows(rows)
    names = [Path(p).stem for p in photos]
    rows += [r for r in saved if r[0] in names]
    encoders = (sorted({r[2] for r in saved}) + ["program"] + (["program progressive"] if options["progressive"] else [])
                + (["mozjpeg"] if options["mozjpeg"] else []))
    curves = Curves(rows, program_444_from)
    report(curves, names, encoders)
    print("The program in 4:4:4 and in 4:2:0 at the look of libjpeg-turbo's 4:4:4 at q90, q95 and q98, x its bytes\n")
    print("| look of | " + " | ".join(name for name, _ in MEASURES) + " |\n|---|" + "---|" * len(MEASURES))
    for target in LAYOUT_CHECKS:
        cells = [" / ".join(f"{geometric_mean([curves.ratio(p, e, target, m) for p in names]):.3f}"
                            for e in ("program 4:4:4", "program 4:2:0")) for m in range(len(MEASURES))]
        print(f"| q{target[1]} | " + " | ".join(cells) + " |")
    print()
    same_quality(curves, names, "program")


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main()
