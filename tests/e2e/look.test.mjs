// What the presenter sees, read back from the screen under a compositing manager: the controls over the script and
// the toolkit's pop-up lists, in both themes.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { isolatedHome, launchPlaced } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { geometry, sleep, until, x } from './lib/x11.mjs';

// The 8-bit RGB pixels of a screen area.
function pixels({ x: left, y: top, width, height }) {
  const args = ['-window', 'root', '-crop', `${width}x${height}+${left}+${top}`, '+repage', '-depth', '8', 'rgb:-'];
  return new Promise((resolve, reject) =>
    execFile('import', args, { encoding: 'buffer', maxBuffer: 1 << 26, env: process.env }, (e, out) => (e ? reject(e) : resolve(out))),
  );
}

// The area once the page has drawn its last change and the screen shows it: two frames in the page, then two equal
// shots in a row (a loaded machine may take seconds to put a frame on the screen).
async function settledPixels(app, area) {
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  let last = await pixels(area);
  for (let i = 0; i < 30; i++) {
    await sleep(300);
    const now = await pixels(area);
    if (now.equals(last)) return now;
    last = now;
  }
  throw new Error(`the screen did not settle at ${JSON.stringify(area)}`);
}

// Mean absolute difference of two shots of `area`, per channel (0–255), leaving out the rectangles in `skip`
// (relative to the area).
function meanDifference(a, b, area, skip = []) {
  let sum = 0;
  let count = 0;
  for (let y = 0; y < area.height; y++)
    for (let x = 0; x < area.width; x++) {
      if (skip.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)) continue;
      const i = (y * area.width + x) * 3;
      sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
      count += 3;
    }
  return sum / count;
}

function meanLevel(shot) {
  return shot.reduce((s, v) => s + v, 0) / shot.length;
}

// The compositor makes the window translucent, as on the presenter's desktop.
function useCompositor() {
  let compositor;
  before(async () => {
    compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
    await sleep(500);
  });
  after(() => compositor?.kill());
}

async function chooseTheme(app, theme) {
  await app.exec((t) => {
    const select = document.getElementById('theme-select');
    select.value = t;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, theme);
}

describe('the controls over the script', () => {
  useCompositor();

  // The toolbar's area with the script's text behind it and with that text drawn transparent (so nothing else
  // moves): outside the toolbar's own glyphs no trace of the text may show.
  test('no script text shows through the toolbars, in edit and play mode, in both themes', async () => {
    const home = isolatedHome();
    const app = await launchPlaced({ home });
    try {
      await x('xdotool', 'mousemove', '0', '1079'); // no hover on the window
      await app.exec(loadScript, 60, 0);
      await app.exec(() => {
        localStorage.setItem('quorprompter-voice-hint-seen', '1');
        document.getElementById('text-input').blur();
      });
      const win = await geometry(app.window);
      // Screen areas of the mode's toolbar and of the same strip just above it, and the toolbar's glyphs.
      const areas = (mode) => app.exec((m) => {
        const bar = document.querySelector(`#${m}-mode .floating-bar`).getBoundingClientRect();
        const glyphs = [];
        const add = (r) => glyphs.push({ x: Math.floor(r.left - bar.left) - 2, y: Math.floor(r.top - bar.top) - 2, width: Math.ceil(r.width) + 4, height: Math.ceil(r.height) + 4 });
        const walker = document.createTreeWalker(document.querySelector(`#${m}-mode .floating-bar`), NodeFilter.SHOW_ALL);
        for (let n = walker.currentNode; n; n = walker.nextNode()) {
          if (n.nodeName === 'svg') add(n.getBoundingClientRect());
          if (n.nodeType === Node.TEXT_NODE && n.textContent.trim()) {
            const range = document.createRange();
            range.selectNodeContents(n);
            for (const r of range.getClientRects()) add(r);
          }
        }
        add(document.getElementById('time-left').getBoundingClientRect());
        const box = { x: Math.ceil(bar.left), y: Math.ceil(bar.top), width: Math.floor(bar.width), height: Math.floor(bar.height) };
        return { bar: box, above: { ...box, y: box.y - box.height - 4 }, glyphs };
      }, mode);
      const text = (mode) => (mode === 'edit' ? '#text-input' : '#scroll-text');
      const hideText = (mode, hidden) =>
        app.exec((css, h) => (document.querySelector(css).style.color = h ? 'transparent' : ''), text(mode), hidden);

      for (const mode of ['edit', 'play']) {
        if (mode === 'play') {
          await app.click('#btn-play');
          await until(() => app.exec(() => !document.getElementById('play-mode').classList.contains('hidden')), { what: 'play mode' });
          await sleep(300);
          await app.click('#btn-pause');
          await app.exec(() => document.getElementById('voice-hint').classList.add('hidden'));
        }
        for (const theme of ['dark', 'light']) {
          await chooseTheme(app, theme);
          await sleep(400); // past every transition
          const { bar, above, glyphs } = await areas(mode);
          const at = (r) => ({ ...r, x: win.x + r.x, y: win.y + r.y });
          const shots = async () => {
            const whole = await settledPixels(app, at({ x: 0, y: bar.y - bar.height - 4, width: win.width, height: 2 * bar.height + 4 }));
            return [await pixels(at(bar)), await pixels(at(above)), whole];
          };
          const withText = await shots();
          await hideText(mode, true);
          const without = await shots();
          await hideText(mode, false);
          const name = `${mode} mode, ${theme} theme`;
          // The text is really there: just above the toolbar it shows plainly.
          const shown = meanDifference(withText[1], without[1], above);
          assert.ok(shown > 3, `${name}: the text shows just above the toolbar (by ${shown.toFixed(2)}/255)`);
          const through = meanDifference(withText[0], without[0], bar, glyphs);
          assert.ok(through <= 4, `${name}: the text shows through the toolbar by a mean of ${through.toFixed(2)}/255`);
        }
      }
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      home.remove();
    }
  });
});

describe('the toolkit\'s pop-up lists', () => {
  useCompositor();

  // The top-level windows of the X server that are mapped now, named or not.
  async function mappedWindows() {
    const out = await x('xdotool', 'search', '--onlyvisible', '--maxdepth', '1', '--name', '').catch(() => '');
    return out.split('\n').filter(Boolean);
  }

  // Opens the theme list with a real click and gives back the mean level (0–255) of the pop-up the toolkit draws.
  async function popupLevel(app) {
    const win = await geometry(app.window);
    const r = await app.exec(() => {
      const b = document.getElementById('theme-select').getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };
    });
    const before = new Set(await mappedWindows());
    await x('xdotool', 'mousemove', String(win.x + r.x), String(win.y + r.y));
    await sleep(150);
    await x('xdotool', 'click', '1');
    const popup = await until(async () => (await mappedWindows()).find((id) => !before.has(id)), { what: 'the pop-up list' });
    await sleep(400);
    const level = meanLevel(await settledPixels(app, await geometry(popup)));
    await x('xdotool', 'key', 'Escape');
    await until(async () => !(await mappedWindows()).includes(popup), { what: 'the pop-up closed' });
    return level;
  }

  // [the desktop's own preference, then each choice with the pop-up and the page it gives]
  const cases = [
    ['light', [['dark', 'dark', 'dark'], ['light', 'light', 'light'], ['system', 'light', 'light']]],
    ['dark', [['system', 'dark', 'dark'], ['light', 'light', 'light'], ['system', 'dark', 'dark'], ['dark', 'dark', 'dark']]],
  ];
  for (const [desktop, steps] of cases) {
    test(`on a ${desktop} desktop the pop-ups follow the chosen theme, and "System" follows the desktop`, async () => {
      const home = isolatedHome();
      if (desktop === 'dark') {
        const dir = path.join(home.env.XDG_CONFIG_HOME, 'gtk-3.0');
        mkdirSync(dir, { recursive: true });
        writeFileSync(path.join(dir, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=1\n');
      }
      const app = await launchPlaced({ home });
      try {
        const win = await geometry(app.window);
        await app.click('#edit-mode .btn-settings');
        await until(async () => (await geometry(app.window)).width === win.width + 280, { what: 'the panel open' });
        for (const [choice, popup, page] of steps) {
          await chooseTheme(app, choice);
          await sleep(300);
          const level = await popupLevel(app);
          const name = `${choice} on a ${desktop} desktop`;
          assert.ok(popup === 'dark' ? level < 110 : level > 170, `${name}: a ${popup} pop-up (mean level ${level.toFixed(0)})`);
          const light = await app.exec(() => document.body.classList.contains('theme-light'));
          assert.equal(light ? 'light' : 'dark', page, `${name}: the page`);
        }
        assert.deepEqual(await app.pageErrors(), []);
      } finally {
        await app.quit();
        home.remove();
      }
    });
  }
});
