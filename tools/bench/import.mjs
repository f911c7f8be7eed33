// Opening a long script as a Word document: a 10,000-word speech with 100 section titles and 500 cues, read from
// its bytes to the script in the text field, in the real app and in Chromium's app window with the same document.
import { wordDocument, wordParagraph } from '../../tests/ui/zip-fixture.mjs';

import { emit, withApp, withChromium } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { median } from './lib/stats.mjs';

const WORDS = Number(process.env.QUOR_BENCH_WORDS || 10000);
const OPENINGS = 5;

const lines = page.script(WORDS, 100, 500).split('\n');
const DOCX = wordDocument(
  lines.map((line) => (line.startsWith('# ') ? wordParagraph([`<w:t>${line.slice(2)}</w:t>`], 'Heading1') : wordParagraph([`<w:t xml:space="preserve">${line}</w:t>`]))).join(''),
).toString('base64');

// Milliseconds from the file's bytes to the new script in the field, and the lines it has.
async function openDocx(base64) {
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const begin = performance.now();
  await importScriptFile('speech.docx', bytes);
  return { ms: performance.now() - begin, lines: document.getElementById('text-input').value.split('\n').length };
}

async function measure(contender, subject, peers) {
  const times = [];
  for (let i = 0; i < OPENINGS; i++) {
    const { ms, lines: got } = await contender.execAsync(openDocx, DOCX);
    if (got !== lines.length) throw new Error(`${subject}: ${got} lines instead of ${lines.length}`);
    times.push(ms);
  }
  emit('import', subject, { 'docx open ms': median(times), 'first docx open ms': times[0] }, peers);
}

const round = Number(process.env.QUOR_BENCH_ROUND || 1);
const runs = [
  () => withApp((app) => measure(app, 'app', ['Chromium --app'])),
  () => withChromium((chromium) => measure(chromium, 'Chromium --app')),
];
for (const run of round % 2 ? runs : runs.reverse()) await run();
