// Writes a stand-in application icon (.ico with 32-bit images of 16, 24, 32,
// 48, 64 and 256 pixels) for checking the resource script when the build's
// own icon has not been rendered. Usage: node placeholder-ico.mjs OUT.ico
import { writeFileSync } from 'node:fs';

const sizes = [16, 24, 32, 48, 64, 256];

function image(size) {
  const maskRow = Math.ceil(size / 32) * 4;
  const pixels = size * size * 4;
  const data = Buffer.alloc(40 + pixels + maskRow * size);
  data.writeUInt32LE(40, 0); // BITMAPINFOHEADER
  data.writeInt32LE(size, 4);
  data.writeInt32LE(size * 2, 8); // colour rows plus mask rows
  data.writeUInt16LE(1, 12);
  data.writeUInt16LE(32, 14);
  data.writeUInt32LE(pixels + maskRow * size, 20);
  for (let i = 0; i < size * size; i++) {
    data.writeUInt32LE(0xff2563eb, 40 + i * 4); // opaque blue, BGRA
  }
  return data;
}

const images = sizes.map(image);
const header = Buffer.alloc(6 + 16 * sizes.length);
header.writeUInt16LE(1, 2); // type: icon
header.writeUInt16LE(sizes.length, 4);
let offset = header.length;
sizes.forEach((size, i) => {
  const at = 6 + 16 * i;
  header.writeUInt8(size === 256 ? 0 : size, at);
  header.writeUInt8(size === 256 ? 0 : size, at + 1);
  header.writeUInt16LE(1, at + 4);
  header.writeUInt16LE(32, at + 6);
  header.writeUInt32LE(images[i].length, at + 8);
  header.writeUInt32LE(offset, at + 12);
  offset += images[i].length;
});
writeFileSync(process.argv[2], Buffer.concat([header, ...images]));
