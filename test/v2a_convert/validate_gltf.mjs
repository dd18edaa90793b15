// Validates one GLB file with the glTF validator; prints the report's issues as JSON and exits 1 on errors.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [, , modules, file] = process.argv;
const require = createRequire(path.join(modules, 'index.js'));
const validator = require('gltf-validator');
const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { maxIssues: 50 });
console.log(JSON.stringify(report.issues));
process.exit(report.issues.numErrors === 0 ? 0 : 1);
