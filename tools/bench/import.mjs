// Opening a long script as a Word document: a 10,000-word speech with 100 section titles and 500 cues, read from
// its bytes to the new script drawn in the text field, in the real app and in Chromium's app window with the same
// documents. Each opening is of another document (its first title differs): the same text again would leave the
// field as it was, and laying out the new text is the larger part of the work.
import { wordDocument, wordParagraph } from '../../tests/ui/zip-fixture.mjs';

import { emit, withApp, withChromium } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { median } from './lib/stats.mjs';

const WORDS = Number(process.env.QUOR_BENCH_WORDS || 10000);
const OPENINGS = 5;

const lines = page.script(WORDS, 100, 500).split('\n');
const docx = (opening) =>
  wordDocument(
    lines
      .map((line, i) => (i === 0 ? `${line} (${opening})` : line))
      .map((line) => (line.startsWith('# ') ? wordParagraph([`<w:t>${line.slice(2)}</w:t>`], 'Heading1') : wordParagraph([`<w:t xml:space="preserve">${line}</w:t>`])))
      .join(''),
  ).toString('base64');
const DOCX = Array.from({ length: OPENINGS }, (_, i) => docx(i + 1));

// Milliseconds from the file's bytes to the new script drawn in the field (the frame after it has been put there
// has run, and the task after it), the longest frame in the second after that, and the lines the script has.
async function openDocx(base64) {
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const begin = performance.now();
  await importScriptFile('speech.docx', bytes);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const ms = performance.now() - begin;
  const worstAfter = await new Promise((resolve) => {
    const start = performance.now();
    let last = start;
    let worst = 0;
    const frame = (now) => {
      worst = Math.max(worst, now - last);
      last = now;
      if (now - start < 1000) requestAnimationFrame(frame);
      else resolve(worst);
    };
    requestAnimationFrame(frame);
  });
  return { ms, worstAfter, lines: document.getElementById('text-input').value.split('\n').length };
}

async function measure(contender, subject, peers) {
  const times = [];
  const stalls = [];
  for (let i = 0; i < OPENINGS; i++) {
    const { ms, worstAfter, lines: got } = await contender.execAsync(openDocx, DOCX[i]);
    if (got !== lines.length) throw new Error(`${subject}: ${got} lines instead of ${lines.length}`);
    times.push(ms);
    stalls.push(worstAfter);
  }
  emit('import', subject, {
    'docx open ms': median(times),
    'first docx open ms': times[0],
    // The page's first long script in the field: the engine's one-time cost shows here.
    'worst frame ms in the second after the first open': stalls[0],
    'worst frame ms in the second after an open': median(stalls),
  }, peers);
}

const round = Number(process.env.QUOR_BENCH_ROUND || 1);
const runs = [
  () => withApp((app) => measure(app, 'app', ['Chromium --app'])),
  () => withChromium((chromium) => measure(chromium, 'Chromium --app')),
];
for (const run of round % 2 ? runs : runs.reverse()) await run();
