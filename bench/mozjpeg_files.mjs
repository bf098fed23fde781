// The peers' encoder for bench/rd_table.py: mozjpeg as the npm package sharp ships it, with the
// settings that desktop and web compressors use (sharp's `mozjpeg: true`: trellis quantisation,
// its own tables, progressive scans).
//
//     node bench/mozjpeg_files.mjs DIR [--sweep LAYOUT:Q,Q,...]... PICTURE.png...
//
// Encodes each PNG (the pictures encoder_bench --files wrote) at each sweep's qualities, in
// 4:2:0 (LAYOUT 420) or 4:4:4 (444), into DIR and prints one CSV line per file, as encoder_bench
// does: picture, layout, "mozjpeg", quality, bytes, file name. bench/rd-setup.sh installs sharp
// under build/rd-node; SHARP_MODULE names another folder.

import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const folder = process.env.SHARP_MODULE ?? resolve(here, "../build/rd-node/node_modules/sharp");
const sharp = createRequire(import.meta.url)(folder);
sharp.concurrency(1);

const args = process.argv.slice(2);
const dir = args.shift();
const sweeps = [];
const pictures = [];
while (args.length > 0) {
  const arg = args.shift();
  if (arg === "--sweep") {
    const [layout, qualities] = args.shift().split(":");
    sweeps.push({ layout, qualities: qualities.split(",").map(Number) });
  } else {
    pictures.push(arg);
  }
}
if (!dir || pictures.length === 0 || sweeps.some((s) => !["420", "444"].includes(s.layout))) {
  console.error("usage: node bench/mozjpeg_files.mjs DIR [--sweep LAYOUT:Q,Q,...]... PICTURE.png...");
  process.exit(2);
}

for (const picture of pictures) {
  const name = basename(picture, ".png");
  for (const { layout, qualities } of sweeps) {
    for (const quality of qualities) {
      const bytes = await sharp(picture)
        .jpeg({ quality, mozjpeg: true, chromaSubsampling: layout === "420" ? "4:2:0" : "4:4:4" })
        .toBuffer();
      const file = `${name}.${layout}.mozjpeg.q${quality}.jpg`;
      writeFileSync(join(dir, file), bytes);
      console.log([name, layout, "mozjpeg", quality, bytes.length, file].join(","));
    }
  }
}
