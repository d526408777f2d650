// Two instances on one config folder, both saving in a loop for a minute
// (or the given number of seconds); every read of either file in that time
// must parse, and the last writer wins.
//   node bench/two-instances.mjs [seconds=60]
// Needs a desktop (see bench/README.md) and KELVORA_PROGRAM.
import { startApp } from '../tests/e2e/harness.mjs';
import { twoInstances } from './reliability/two-instances.mjs';

const seconds = Number(process.argv[2] ?? 60);
const result = await twoInstances({ seconds, startApp });
console.log(`seconds: ${seconds}`);
console.log(`saves answered: instance A ${result.saves[0]}, instance B ${result.saves[1]}`);
console.log(`file reads: ${result.reads}, of which broken: ${result.bad.length}`);
for (const bad of result.bad) console.log(`  ${bad}`);
console.log(
  `last writer wins: ${result.lastWriterWins} (file ${result.final?.file}, answers ${result.final?.answers})`,
);
process.exit(result.bad.length === 0 && result.lastWriterWins ? 0 : 1);
