// Shared by the page benchmarks: the in-page redraw timing (page_redraw.js)
// as an expression to evaluate, and its printout.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const REDRAW = fs.readFileSync(path.join(here, 'page_redraw.js'), 'utf8');

export function redrawExpression(rows, runs) {
  return `(${REDRAW})(${JSON.stringify({ rows, runs })})`;
}

export function printRedraw(engine, rows, redraw) {
  console.log(`redraw of ${rows} rows in ${engine} (list ${redraw.width}px wide), the poll's drawing with its style and layout:`);
  for (const r of redraw.results) {
    console.log(`  ${r.name}: median ${r.median.toFixed(2)} ms (script ${r.script.toFixed(2)} ms), worst ${r.worst.toFixed(2)} ms over ${r.runs} runs`);
  }
  console.log(`  scroll position kept: ${redraw.scrollKept} (${redraw.scrollTop}px)`);
}
