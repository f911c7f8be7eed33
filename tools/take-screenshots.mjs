// Screenshots of the real window over a desktop backdrop, for the README.
// Run: dbus-run-session -- xvfb-run -a -s "-screen 0 1600x900x24" node tools/take-screenshots.mjs
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { ROOT, launch } from '../tests/e2e/lib/driver.mjs';
import { findWindow, geometry, screenSize, screenshot, sleep, until, x } from '../tests/e2e/lib/x11.mjs';

const SCRIPT = `Good evening, and thank you for joining us.

Tonight we look back on a year of building, testing and shipping — and ahead to what comes next.

First, a word of thanks to everyone who sent feedback.`;

// A soft diagonal gradient as the desktop, so the window's translucency shows.
function backdrop({ width, height }) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  for (let yy = 0; yy < height; yy++)
    for (let xx = 0; xx < width; xx++) {
      const t = (xx / width) * 0.6 + (yy / height) * 0.4;
      const i = (yy * width + xx) * 3;
      pixels[i] = 40 + 150 * t;
      pixels[i + 1] = 90 + 60 * (1 - t);
      pixels[i + 2] = 150 + 70 * (1 - t);
    }
  const file = path.join(os.tmpdir(), 'quor-backdrop.ppm');
  writeFileSync(file, Buffer.concat([header, pixels]));
  return file;
}

const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
const screen = await screenSize();
// Shown as a plain window below the app (mapped first, and there is no window manager to restack it).
const desktop = spawn('display', ['-geometry', '+0+0', backdrop(screen)], { stdio: 'ignore' });
await sleep(1000);
const app = await launch();
try {
  const win = await findWindow();
  await app.exec(() => document.getElementById('welcome-dismiss')?.click());
  await app.exec((text) => {
    const input = document.getElementById('text-input');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, SCRIPT);
  await app.execAsync(async () => {
    const { getCurrentWindow, LogicalPosition } = window.__HOST__.window;
    await getCurrentWindow().setPosition(new LogicalPosition(120, 60));
  });
  await sleep(1500);  // the compositor picks the window up
  for (const theme of ['dark', 'light']) {
    await app.exec((t) => {
      const select = document.getElementById('theme-select');
      select.value = t;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, theme);
    await sleep(800);
    const g = await geometry(win);
    const file = path.join(ROOT, 'docs', `screenshot-${theme}.png`);
    await screenshot(file, { x: g.x - 40, y: g.y - 40, width: g.width + 80, height: g.height + 80 });
    console.log('wrote', file);
  }
  await app.click('#edit-mode .btn-settings');
  await until(async () => (await geometry(win)).width > 500, { what: 'the settings panel' });
  await sleep(800);
  const g = await geometry(win);
  const file = path.join(ROOT, 'docs', 'screenshot-settings.png');
  await screenshot(file, { x: g.x - 40, y: g.y - 40, width: g.width + 80, height: g.height + 80 });
  console.log('wrote', file);
} finally {
  await app.quit();
  app.home.remove();
  desktop.kill();
  compositor.kill();
}
