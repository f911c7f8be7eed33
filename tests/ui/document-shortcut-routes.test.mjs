// The shortcuts panel names the way the shortcuts reach the app: the key fields on X11, the desktop's assigned keys
// through its portal, and on GNOME the commands to bind as custom shortcuts, each with a copy button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument();

const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const ACTIONS = ['pause', 'faster', 'slower', 'stop'];
const COMMANDS = Object.fromEntries(ACTIONS.map((a) => [a, `gapplication action com.quor.quorprompter ${a}`]));
const GNOME_REASON = 'Add each command below in Settings → Keyboard → Custom Shortcuts, with the keys you like';
const PORTAL_REASON = 'The desktop holds these shortcuts: change them in its own shortcut settings';
const X11 = {
  available: true, route: 'x11', reason: null,
  bindings: Object.fromEntries(ACTIONS.map((a) => [a, { accelerator: '', grabbed: false, error: null }])),
};

const panel = (page) =>
  page.evaluate(() => {
    const shown = (el) => el.checkVisibility();
    const reason = document.getElementById('shortcuts-unavailable');
    return {
      reason: shown(reason) ? reason.textContent : null,
      keyFields: [...document.querySelectorAll('.shortcut-btn')].filter(shown).length,
      rows: [...document.querySelectorAll('#shortcuts-route .shortcut-route-row')].filter(shown).map((row) =>
        [...row.children].map((c) => c.textContent)),
    };
  });

async function shownAfter(page, expected) {
  await page.click('#edit-mode .btn-settings');
  for (let i = 0; i < 50 && JSON.stringify(await panel(page)) !== JSON.stringify(expected); i++) {
    await new Promise((r) => setTimeout(r, 20));
  }
  return panel(page);
}

test('the panel shows the way the shortcuts reach the app', async () => {
  const cases = [
    ['x11', X11, { reason: null, keyFields: 4, rows: [] }],
    ['gnome-actions', { available: false, route: 'gnome-actions', reason: GNOME_REASON, commands: COMMANDS, bindings: {} },
      { reason: GNOME_REASON, keyFields: 0, rows: [
        ['Pause', COMMANDS.pause, 'Copy'], ['Faster', COMMANDS.faster, 'Copy'],
        ['Slower', COMMANDS.slower, 'Copy'], ['Stop', COMMANDS.stop, 'Copy']] }],
    ['portal', { available: false, route: 'portal', reason: PORTAL_REASON, triggers: { pause: 'Ctrl+Alt+Shift+Space', stop: 'Meta+S' }, bindings: {} },
      { reason: PORTAL_REASON, keyFields: 0, rows: [
        ['Pause', 'Ctrl+Alt+Shift+Space'], ['Faster', 'Not assigned'], ['Slower', 'Not assigned'], ['Stop', 'Meta+S']] }],
    // An older host without a route: today's panel as it was.
    ['no route', { available: false, reason: 'Global shortcuts are unavailable on Wayland sessions', bindings: {} },
      { reason: 'Global shortcuts are unavailable on Wayland sessions', keyFields: 4, rows: [] }],
  ];
  for (const [name, answer, expected] of cases) {
    await doc.withFreshLoad({ storage: SEEN, commands: { 'shortcuts.configure': () => answer } }, async (page) => {
      await doc.app.waitForCall('shortcuts.configure');
      assert.deepEqual(await shownAfter(page, expected), expected, name);
    });
  }
});

test('a copy button copies its exact command', async () => {
  const answer = { available: false, route: 'gnome-actions', reason: GNOME_REASON, commands: COMMANDS, bindings: {} };
  await doc.withFreshLoad({ storage: SEEN, commands: { 'shortcuts.configure': () => answer } }, async (page) => {
    await doc.app.waitForCall('shortcuts.configure');
    await shownAfter(page, {});
    await page.evaluate(() => {
      window.__copied = [];
      document.addEventListener('copy', (e) => {
        const text = document.activeElement?.value ?? '';
        window.__copied.push(text);
        e.clipboardData.setData('text/plain', text);
        e.preventDefault();
      });
    });
    await page.click('#shortcut-faster-copy');
    await page.click('#shortcut-pause-copy');
    assert.deepEqual(await page.evaluate(() => window.__copied), [COMMANDS.faster, COMMANDS.pause]);
    assert.equal(await page.textContent('#shortcut-pause-copy'), 'Copied');
    // The field that carried the text is gone again.
    assert.equal(await page.evaluate(() => document.querySelectorAll('textarea.shortcut-copy-field').length), 0);
  });
});

test('a change announced by the host asks for the answer again and shows it', async () => {
  let answer = { available: false, route: 'gnome-actions', reason: GNOME_REASON, commands: COMMANDS, bindings: {} };
  await doc.withFreshLoad({ storage: SEEN, commands: { 'shortcuts.configure': () => answer } }, async (page, host) => {
    await doc.app.waitForCall('shortcuts.configure');
    await shownAfter(page, {});
    answer = { available: false, route: 'portal', reason: PORTAL_REASON, triggers: { pause: 'Meta+P' }, bindings: {} };
    await host.emit('shortcuts://changed', { route: 'portal', reason: PORTAL_REASON, triggers: { pause: 'Meta+P' } });
    const expected = { reason: PORTAL_REASON, keyFields: 0, rows: [
      ['Pause', 'Meta+P'], ['Faster', 'Not assigned'], ['Slower', 'Not assigned'], ['Stop', 'Not assigned']] };
    for (let i = 0; i < 50 && JSON.stringify(await panel(page)) !== JSON.stringify(expected); i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.deepEqual(await panel(page), expected);
  });
});
