// Voice mode in the real app, with WebKit's stand-in microphone of the automation build: the device list, the live
// level while the text waits for speech, and nothing left capturing after Stop.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { usePlacedApp } from './lib/driver.mjs';
import { keepCaptureStreams, loadScript } from './lib/page.mjs';
import { until } from './lib/x11.mjs';

describe('voice mode', () => {
  const suite = usePlacedApp();

  test('the device list fills at the first opening of the panel, the level moves, and Stop releases the microphone', async () => {
    const { app } = suite;
    // Every capture stream the page opens, and what it writes to the console, kept for the checks at the end.
    await app.exec(keepCaptureStreams);
    await app.exec(() => {
      window.__e2eConsole = [];
      for (const level of ['error', 'warn']) {
        const write = console[level].bind(console);
        console[level] = (...args) => {
          window.__e2eConsole.push(`${level}: ${args.map(String).join(' ')}`);
          write(...args);
        };
      }
    });
    const micOptions = () => app.exec(() => [...document.querySelectorAll('#mic-select option')].map((o) => [o.value, o.textContent]));
    assert.deepEqual(await micOptions(), [['', 'Default']]);

    await app.click('#edit-mode .btn-settings');
    const options = await until(async () => {
      const list = await micOptions();
      return list.length > 0 && list[0][0] !== '' ? list : null;
    }, { timeout: 10000, what: 'the microphone list' });
    assert.ok(options.every(([id, label]) => id !== '' && label !== '' && label !== 'Default'), JSON.stringify(options));
    // The stream that opened the list was closed at once.
    assert.equal(await app.exec(() => window.__e2eStreams.flatMap((s) => s.getTracks()).every((t) => t.readyState === 'ended')), true);

    await app.exec(loadScript, 40, 0);
    await app.click('#btn-voice-edit');
    await app.click('#btn-play');

    await until(() => app.exec(() => analyser !== null), { timeout: 10000, what: 'the microphone to open' });
    assert.deepEqual(
      await app.exec(() => [scrollMode, btnVoice.classList.contains('active'), btnPause.disabled, audioContext.state]),
      ['voice', true, true, 'running']
    );
    // The live level: several different readings, not all of them zero.
    const levels = new Set();
    await until(async () => {
      levels.add(await app.exec(() => btnVoice.style.getPropertyValue('--mic-level')));
      return levels.size >= 3 && [...levels].some((l) => parseFloat(l) > 0);
    }, { timeout: 10000, interval: 30, what: `the level to move (seen ${[...levels]})` });

    await app.exec(() => {
      window.__e2eVoiceContext = audioContext;
    });
    await app.click('#btn-stop');
    await until(() => app.exec(() => window.__e2eVoiceContext.state === 'closed'), { timeout: 5000, what: 'the audio context to close' });
    assert.deepEqual(
      await app.exec(() => ({
        tracks: window.__e2eStreams.flatMap((s) => s.getTracks()).map((t) => t.readyState),
        voice: [scrollMode, analyser, audioStream, audioContext, btnVoice.style.getPropertyValue('--mic-level')],
      })),
      { tracks: ['ended', 'ended'], voice: ['manual', null, null, null, '0%'] }
    );
    // The update check at start fails in a build directory (no installed bundle) and may answer during this test.
    const logged = await app.exec(() => window.__e2eConsole);
    assert.deepEqual(logged.filter((line) => !line.startsWith('warn: Update check failed:')), []);
    assert.deepEqual(await app.pageErrors(), []);
  });
});
