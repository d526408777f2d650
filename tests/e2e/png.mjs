// Reading the pictures the suites compare with their reference images: just
// enough PNG for what Chromium's captures and ImageMagick's `png24:` write
// (8-bit truecolour with or without alpha, not interlaced).
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';

const CHANNELS = { 2: 3, 6: 4 };

// Always answers RGBA, opaque where the file has no alpha, so pictures saved
// with and without alpha compare channel for channel.
export function decodePng(buffer) {
  assert.equal(buffer.toString('latin1', 1, 4), 'PNG');
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    } else if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  assert.ok(header && header.depth === 8 && header.interlace === 0, 'an 8-bit, non-interlaced PNG');
  const channels = CHANNELS[header.colour];
  assert.ok(channels, `PNG colour type ${header.colour}`);
  const { width, height } = header;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    assert.ok(filter <= 4, `PNG filter type ${filter} in row ${y}`);
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  if (channels === 4) return { width, height, rgba: pixels };
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i++) pixels.copy(rgba, i * 4, i * channels, i * channels + channels);
  return { width, height, rgba };
}

// Share of pixels where any of the first `channels` channels (3: colour only,
// 4: alpha too) moves by more than `tolerance`.
export function differingShare(actual, expected, { tolerance, channels }) {
  assert.deepEqual(
    [actual.width, actual.height],
    [expected.width, expected.height],
    'pictures of the same size',
  );
  assert.ok(Number.isFinite(tolerance) && tolerance >= 0, `tolerance ${tolerance}`);
  assert.ok(channels >= 1 && channels <= 4, `channels ${channels}`);
  let differing = 0;
  const count = actual.width * actual.height;
  for (let i = 0; i < count * 4; i += 4) {
    for (let k = 0; k < channels; k++) {
      if (Math.abs(actual.rgba[i + k] - expected.rgba[i + k]) > tolerance) {
        differing++;
        break;
      }
    }
  }
  return differing / count;
}
