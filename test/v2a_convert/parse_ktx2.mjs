// Parses one KTX2 file with the KTX2 parser and prints its fields as JSON, level data in hexadecimal.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [, , modules, file] = process.argv;
const { read } = await import(pathToFileURL(path.join(modules, 'ktx-parse', 'dist', 'index.mjs')).href);
const container = read(new Uint8Array(fs.readFileSync(file)));
const hex = (bytes) => Buffer.from(bytes).toString('hex');
console.log(JSON.stringify({
  vkFormat: container.vkFormat,
  typeSize: container.typeSize,
  pixelWidth: container.pixelWidth,
  pixelHeight: container.pixelHeight,
  pixelDepth: container.pixelDepth,
  layerCount: container.layerCount,
  faceCount: container.faceCount,
  supercompressionScheme: container.supercompressionScheme,
  levels: container.levels.map((l) => ({ data: hex(l.levelData), uncompressedByteLength: l.uncompressedByteLength })),
  dataFormatDescriptor: container.dataFormatDescriptor,
  keyValue: container.keyValue,
}));
