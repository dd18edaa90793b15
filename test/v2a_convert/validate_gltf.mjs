// Validates GLB files with the glTF validator. One file: prints the report's issues as JSON. Several:
// prints a JSON array of {"file", "issues"}, one entry per file, in one run. Exits 1 when any has errors.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [, , modules, ...files] = process.argv;
const require = createRequire(path.join(modules, 'index.js'));
const validator = require('gltf-validator');
const reports = [];
for (const file of files) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { maxIssues: 50 });
  reports.push({ file, issues: report.issues });
}
console.log(JSON.stringify(files.length === 1 ? reports[0].issues : reports));
process.exit(reports.every((r) => r.issues.numErrors === 0) ? 0 : 1);
