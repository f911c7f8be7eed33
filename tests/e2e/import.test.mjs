// Ctrl+O opens the desktop's file chooser. Scripts dropped on the real window: a real XDND drop of a Word document from another program becomes the script,
// a zip bomb leaves the script as it was with a message, and the window keeps showing the document. Then a section
// jump by key in play mode.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { W, wordDocument, wordParagraph, zip } from '../ui/zip-fixture.mjs';
import { BUILD, appEnv, isolatedHome, launchPlaced, startProduct } from './lib/driver.mjs';
import { findWindow, geometry, sleep, until, x } from './lib/x11.mjs';

const SPEECH = Array.from({ length: 40 }, (_, i) => `Sentence ${i + 1} of the part.`);
const DOCUMENT = wordDocument(
  [wordParagraph(['<w:t>Opening</w:t>'], 'Heading1'), ...SPEECH.map((s) => wordParagraph([`<w:t>${s}</w:t>`])),
    wordParagraph(['<w:t>Second part</w:t>'], 'Heading1'), wordParagraph(['<w:t>[pause] The end.</w:t>'])].join(''),
);
const SCRIPT = ['# Opening', ...SPEECH, '# Second part', '[pause] The end.'].join('\n');
const BOMB = zip({ 'word/document.xml': `<w:document ${W}><w:body>${' '.repeat(21 * 1024 * 1024)}</w:body></w:document>` });

// Drags `file` from a window of another program (at the top left of the screen) onto the middle of the app's text.
async function dropFile(app, file) {
  const source = spawn(path.join(BUILD, 'tests/quor-drag-source'), [`file://${file}`], { env: appEnv(app.home) });
  try {
    await until(() => x('xdotool', 'search', '--onlyvisible', '--name', '^quor-drag-source$'), { what: 'the drag source' });
    const win = await geometry(app.window);
    const target = { x: win.x + Math.round(win.width / 2), y: win.y + Math.round(win.height / 2) };
    await x('xdotool', 'mousemove', '--sync', '60', '60', 'mousedown', '1');
    for (let i = 1; i <= 10; i++) {
      await x('xdotool', 'mousemove', String(Math.round(60 + ((target.x - 60) * i) / 10)), String(Math.round(60 + ((target.y - 60) * i) / 10)));
      await sleep(40);
    }
    await sleep(200);
    await x('xdotool', 'mouseup', '1');
    await sleep(300);
  } finally {
    source.kill();
  }
}

const editor = (app) =>
  app.exec(() => ({
    script: document.getElementById('text-input').value,
    message: document.getElementById('import-message').classList.contains('hidden') ? null : document.getElementById('import-message-text').textContent,
  }));

test('a dropped Word document becomes the script, a dropped zip bomb leaves it, and a section is a key away', async () => {
  const app = await launchPlaced();
  try {
    await app.exec(() => {
      const field = document.getElementById('text-input');
      field.value = 'The script before';
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const docx = path.join(app.home.home, 'talk.docx');
    const bomb = path.join(app.home.home, 'bomb.docx');
    writeFileSync(docx, DOCUMENT);
    writeFileSync(bomb, BOMB);

    await dropFile(app, docx);
    await until(async () => (await editor(app)).script === SCRIPT, { timeout: 10000, what: 'the dropped document as the script' });
    assert.equal((await editor(app)).message, null);

    await dropFile(app, bomb);
    await until(async () => (await editor(app)).message !== null, { timeout: 10000, what: 'the message about the bomb' });
    assert.deepEqual(await editor(app), { script: SCRIPT, message: 'Couldn\'t open "bomb.docx": it unpacks to more than 20 MB.' });
    assert.equal(await app.url(), 'appui://localhost/index.html');
    assert.equal(await app.exec(() => localStorage.getItem('quorprompter-text')), SCRIPT);

    // Sections on, play without a countdown, pause, and press "2": the second title moves to the reading line.
    await app.exec(() => {
      toggleReadingOption('sections');
      const slider = document.getElementById('countdown-slider');
      slider.value = '0';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await app.click('#btn-play');
    await until(() => app.exec(() => (animFrameId !== null || isScrollLoopWaiting())), { what: 'playback' });
    await x('xdotool', 'windowfocus', '--sync', app.window);
    await x('xdotool', 'key', '--clearmodifiers', 'space');
    await until(() => app.exec(() => isPaused), { what: 'the pause' });
    await x('xdotool', 'key', '--clearmodifiers', '2');
    const onLine = () =>
      app.exec(() => {
        const title = document.querySelectorAll('#scroll-text .section-title')[1].getBoundingClientRect();
        return Math.abs(title.top - scrollContainer.getBoundingClientRect().top - readingLineY()) < 2;
      });
    await until(onLine, { timeout: 3000, what: 'the second section on the reading line' });
    assert.deepEqual(await app.pageErrors(), []);
  } finally {
    await app.quit();
    app.home.remove();
  }
});

// The product itself: under WebDriver the engine answers file choosers on its own and shows none.
test("Ctrl+O shows the desktop's file chooser", async () => {
  const home = isolatedHome();
  const app = await startProduct(home);
  try {
    const win = await findWindow({ pid: app.pid });
    const names = async () => {
      const ids = (await x('xdotool', 'search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n').filter(Boolean);
      return Promise.all(ids.map((id) => x('xdotool', 'getwindowname', id).catch(() => '')));
    };
    const before = await names();
    await until(async () => {
      await x('xdotool', 'windowfocus', '--sync', win);
      await x('xdotool', 'key', '--clearmodifiers', 'ctrl+o');
      await sleep(500);
      return (await names()).length > before.length;
    }, { timeout: 15000, what: 'a file chooser' });
  } finally {
    app.kill();
    await app.exited;
    home.remove();
  }
});
