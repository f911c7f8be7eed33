// Voice mode with a stand-in microphone: the page's capture and audio interfaces are replaced by fakes whose level,
// timing and failures the test sets, so each case (levels, thresholds, refusals, abandoned starts, device changes)
// is driven exactly. Real speech through Chromium's own capture is in document-voice-speech.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

const LONG_SCRIPT = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a script long enough to scroll for a while.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const playStorage = (settings = {}) => ({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0, ...settings } });
const STEP = 3 * 0.125; // px per frame at the default speed

const DEVICES = [
  { kind: 'audioinput', deviceId: 'mic-1', label: 'USB Microphone' },
  { kind: 'videoinput', deviceId: 'cam-1', label: 'Camera' },
  { kind: 'audioinput', deviceId: 'mic-2', label: '' },
  { kind: 'audiooutput', deviceId: 'out-1', label: 'Speakers' },
];

// Page side: getUserMedia, enumerateDevices and AudioContext stand-ins that record what was opened and released.
// `fakeAudio.level` is the mean the analyser reports; `hold` keeps capture requests waiting until `release()`.
function installFakes({ devices }) {
  const fake = (window.fakeAudio = { level: 0, hold: false, requests: [], streams: [], contexts: [], pending: [], enumerations: 0, captureError: null, contextError: null });
  const openStream = (constraints) => {
    const track = { readyState: 'live', stop() { this.readyState = 'ended'; } };
    const stream = { constraints, track, getTracks: () => [track] };
    fake.streams.push(stream);
    return stream;
  };
  fake.release = () => fake.pending.splice(0).forEach((open) => open());
  fake.firstRequest = new Promise((resolve) => (fake.requested = resolve));
  navigator.mediaDevices.getUserMedia = (constraints) => {
    fake.requests.push(JSON.stringify(constraints));
    fake.requested();
    if (fake.captureError) return Promise.reject(new DOMException(...fake.captureError));
    if (fake.hold) return new Promise((resolve) => fake.pending.push(() => resolve(openStream(constraints))));
    return Promise.resolve(openStream(constraints));
  };
  navigator.mediaDevices.enumerateDevices = async () => {
    fake.enumerations += 1;
    return devices;
  };
  // Spreads level × 128 over the bins, so the mean is exactly the level for any multiple of 1/128.
  const fill = (bins) => {
    const total = Math.round(fake.level * bins.length);
    for (let i = 0; i < bins.length; i++) bins[i] = Math.floor(total / bins.length) + (i < total % bins.length ? 1 : 0);
  };
  window.AudioContext = class {
    constructor() {
      if (fake.contextError) throw new DOMException(...fake.contextError);
      this.state = 'running';
      fake.contexts.push(this);
    }
    createMediaStreamSource(stream) {
      this.stream = stream;
      return { connect: (node) => (this.connectedTo = node) };
    }
    createAnalyser() {
      this.analyser = { fftSize: 2048, smoothingTimeConstant: 0.8, get frequencyBinCount() { return this.fftSize / 2; }, getByteFrequencyData: fill };
      return this.analyser;
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
  };
  // Keeps the latest voice start and list filling, so the test can wait until they have settled.
  const start = startVAD;
  window.startVAD = (generation) => (window.voiceStart = start(generation));
  const fillList = populateMicList;
  window.populateMicList = () => (window.micList = fillList());
}

const setUp = (page, options = {}) => page.evaluate(installFakes, { devices: DEVICES, ...options });
const setFake = (page, values) => page.evaluate((v) => Object.assign(fakeAudio, v), values);
const settled = (page) => page.evaluate(() => window.voiceStart);
const frames = (page, n = 1) => page.clock.runFor(16 * n);
const scrolled = (page) => page.evaluate(() => scrollY);
const saved = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorprompter-settings')));
const chooseDevice = (page, id) =>
  page.$eval('#mic-select', (select, value) => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, id);

const state = (page) =>
  page.evaluate(() => ({
    scrollMode,
    prefer: preferVoiceMode,
    voice: [...btnVoice.classList].sort().join(' '),
    pauseDisabled: [btnPause.disabled, btnPause.classList.contains('disabled')],
    loop: animFrameId !== null || isScrollLoopWaiting(),
    openStreams: fakeAudio.streams.filter((s) => s.track.readyState === 'live').length,
    openContexts: fakeAudio.contexts.filter((c) => c.state !== 'closed').length,
  }));

const LISTENING = { scrollMode: 'voice', prefer: true, voice: 'active', pauseDisabled: [true, true], loop: true, openStreams: 1, openContexts: 1 };
const CONSTANT_SPEED = { scrollMode: 'manual', voice: '', pauseDisabled: [false, false], loop: true, openStreams: 0, openContexts: 0 };

// Plays the script with the voice preference set and waits until the microphone is open (or has failed).
async function startInVoice(page) {
  await page.click('#btn-play');
  await page.clock.runFor(150);
  await settled(page);
}

// Console errors the case expects are taken out, so the fixture's check for stray errors still holds.
function takeErrors() {
  return doc.app.errors.splice(0);
}

test('the level fill follows the mean of the 128 bins, turns hot above 85 %, and the analyser is set up as measured', async () => {
  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
    await setUp(page);
    await startInVoice(page);
    assert.deepEqual(await state(page), LISTENING);
    assert.deepEqual(
      await page.evaluate(() => {
        const [context] = fakeAudio.contexts;
        return [context.stream === fakeAudio.streams[0], context.connectedTo === context.analyser, context.analyser.fftSize, context.analyser.smoothingTimeConstant];
      }),
      [true, true, 256, 0.3]
    );
    const cases = [
      [0, '0%', false],
      [2, '3%', false], // 2.5 %: halves round upward
      [64, '80%', false],
      [68, '85%', false],
      [68 + 53 / 128, '86%', true], // 85.52 %
      [69, '86%', true],
      [80, '100%', true],
      [255, '100%', true],
      [10, '13%', false],
    ];
    for (const [mean, level, hot] of cases) {
      await setFake(page, { level: mean });
      await frames(page);
      assert.deepEqual(
        await page.evaluate(() => [btnVoice.style.getPropertyValue('--mic-level'), btnVoice.classList.contains('hot')]),
        [level, hot],
        `mean ${mean}`
      );
    }
  });
});

test('in silence no frame is asked for: a timer checks the level about every frame, and speech moves the text at once', async () => {
  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
    await setUp(page);
    await startInVoice(page);
    await frames(page, 5);
    const watch = () =>
      page.evaluate(() => {
        window.loopWatch = { requests: 0, checks: 0 };
        const request = window.requestAnimationFrame;
        window.requestAnimationFrame = (callback) => {
          loopWatch.requests += 1;
          return request(callback);
        };
        const check = checkVoiceLevel;
        window.checkVoiceLevel = () => {
          loopWatch.checks += 1;
          check();
        };
      });
    const watched = () => page.evaluate(() => loopWatch);
    await watch();
    await page.clock.runFor(1600);
    const silent = await watched();
    assert.equal(silent.requests, 0);
    assert.ok(silent.checks >= 95 && silent.checks <= 101, `${silent.checks} checks in 1.6 s`);

    await setFake(page, { level: 40 });
    await frames(page);
    assert.deepEqual(await page.evaluate(() => [isSpeaking, scrollY]), [true, STEP]);
    await frames(page, 10);
    assert.ok((await watched()).requests >= 10);

    // Speech ends 300 ms into the quiet, and the frames end with it.
    await setFake(page, { level: 0 });
    await page.clock.runFor(400);
    const stopped = await scrolled(page);
    await page.evaluate(() => (loopWatch.requests = 0));
    await page.clock.runFor(1000);
    assert.deepEqual([(await watched()).requests, await scrolled(page)], [0, stopped]);
  });
});

test('speech moves the text and holds for 300 ms after the last loud frame; Stop ends it and releases everything', async () => {
  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
    await setUp(page);
    await startInVoice(page);
    const speaking = () => page.evaluate(() => [isSpeaking, btnVoice.classList.contains('speaking')]);

    // Listening: at the threshold (15, not above) nothing moves.
    await setFake(page, { level: 15 });
    await frames(page, 5);
    assert.equal(await scrolled(page), 0);
    assert.deepEqual(await speaking(page), [false, false]);

    await setFake(page, { level: 15 + 1 / 128 });
    await frames(page);
    assert.deepEqual(await speaking(page), [true, true]);
    await frames(page, 4);
    const moving = await scrolled(page);
    assert.ok(moving > 0);

    // A gap of about 150 ms: the text never stops.
    await setFake(page, { level: 3 });
    for (let i = 0; i < 9; i++) {
      const before = await scrolled(page);
      await frames(page);
      assert.equal(await scrolled(page), before + STEP, `quiet frame ${i + 1}`);
    }
    await setFake(page, { level: 40 });
    await frames(page, 3);

    // A long gap: speech ends 300 ms after the first quiet frame, and the text stands from the next frame on.
    await page.evaluate(() => {
      window.trace = [];
      const check = checkVoiceLevel;
      window.checkVoiceLevel = () => {
        check();
        trace.push({ t: performance.now(), loud: fakeAudio.level > vadThreshold, speaking: isSpeaking, y: scrollY });
      };
    });
    await setFake(page, { level: 0 });
    await page.clock.runFor(600);
    const trace = await page.evaluate(() => trace);
    const firstQuiet = trace.find((f) => !f.loud);
    const firstSilent = trace.find((f) => !f.speaking);
    assert.ok(firstSilent.t - firstQuiet.t >= 300 && firstSilent.t - firstQuiet.t < 316, JSON.stringify(trace));
    assert.ok(trace.filter((f) => f.t < firstSilent.t).every((f) => f.speaking));
    const moved = trace.slice(1).map((f, i) => f.y - trace[i].y);
    assert.deepEqual(moved, trace.slice(0, -1).map((f) => (f.speaking ? STEP : 0)));
    assert.deepEqual(await speaking(page), [false, false]);

    // Stop while trailing: everything is released and the pending end of speech never fires.
    await setFake(page, { level: 50 });
    await frames(page);
    await setFake(page, { level: 0 });
    await frames(page);
    assert.equal(await page.evaluate(() => vadSilenceTimer !== null), true);
    await page.click('#btn-stop');
    assert.deepEqual(await state(page), { ...CONSTANT_SPEED, loop: false, prefer: true, openStreams: 0, openContexts: 0 });
    assert.deepEqual(await page.evaluate(() => [isSpeaking, vadSilenceTimer, btnVoice.style.getPropertyValue('--mic-level')]), [false, null, '0%']);
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => isSpeaking), false);
  });
});

test('the threshold slider maps sensitivity s to 85 − 8s; a stored threshold shows as its nearest step and stays until moved', async () => {
  const shown = (page) => page.evaluate(() => [sensitivitySlider.value, sensitivityValue.textContent]);
  for (const [stored, sensitivity] of [[50, '4'], [100, '1'], [-10, '10'], [49, '5']]) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-settings': { vadThreshold: stored } } }, async (page) => {
      assert.deepEqual(await shown(page), [sensitivity, sensitivity], `stored ${stored}`);
      assert.equal(await page.evaluate(() => vadThreshold), stored, `stored ${stored}`);
    });
  }

  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true, vadThreshold: 50 }) }, async (page) => {
    await setUp(page);
    await startInVoice(page);
    // 50 is in force, not the 53 of the step it shows.
    await setFake(page, { level: 51 });
    await frames(page);
    assert.equal(await page.evaluate(() => isSpeaking), true);

    const mapped = [];
    for (let s = 1; s <= 10; s++) {
      await page.$eval('#sensitivity-slider', (slider, value) => {
        slider.value = value;
        slider.dispatchEvent(new Event('input', { bubbles: true }));
      }, String(s));
      mapped.push([s, (await saved(page)).vadThreshold, await page.textContent('#sensitivity-value')]);
    }
    assert.deepEqual(mapped, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((s) => [s, 85 - 8 * s, String(s)]));

    // From the next frame on, the new threshold decides: 53 at sensitivity 4.
    await page.$eval('#sensitivity-slider', (slider) => {
      slider.value = '4';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await setFake(page, { level: 53 });
    await page.clock.runFor(400);
    assert.equal(await page.evaluate(() => isSpeaking), false);
    await setFake(page, { level: 53 + 1 / 128 });
    await frames(page);
    assert.equal(await page.evaluate(() => isSpeaking), true);
  });
});

test('the permission service is asked before the microphone opens; a refusal falls back to constant speed', async () => {
  const cases = [
    { name: 'already granted', answers: [true], asked: ['check'], opened: true },
    { name: 'granted at the prompt', answers: [false, true], asked: ['check', 'request', 'check'], opened: true },
    { name: 'refused', answers: [false, false], asked: ['check', 'request', 'check'], opened: false, error: 'Microphone permission denied by OS' },
    { name: 'no permission service', answers: null, asked: ['check'], opened: true, warning: /^Microphone permission service unavailable: .*not found/ },
  ];
  for (const c of cases) {
    const answers = c.answers && [...c.answers];
    const commands = {
      'permissions.check_microphone': () => {
        if (!answers) throw new Error('Command permissions.check_microphone not found');
        return answers.shift();
      },
    };
    await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }), commands }, async (page) => {
      await setUp(page);
      await startInVoice(page);
      const asked = doc.app.calls.filter((call) => call.cmd.startsWith('permissions.')).map((call) => call.cmd.split(/[._]/)[1]);
      assert.deepEqual(asked, c.asked, c.name);
      assert.equal((await page.evaluate(() => fakeAudio.requests.length)) === 1, c.opened, c.name);
      if (c.opened) {
        assert.deepEqual(await state(page), LISTENING, c.name);
      } else {
        // Refused at Start: constant speed, Pause usable, and the preference kept for the next Start.
        assert.deepEqual(await state(page), { ...CONSTANT_SPEED, prefer: true }, c.name);
        await frames(page);
        assert.equal(await scrolled(page), STEP, c.name);
        await page.click('#btn-pause');
        assert.equal(await page.evaluate(() => isPaused), true, c.name);
        await page.click('#btn-stop');
        await page.clock.runFor(150);
        assert.equal(await page.evaluate(() => btnVoiceEdit.classList.contains('active')), true, c.name);
        assert.equal((await saved(page)).preferVoiceMode, true, c.name);
      }
      assert.deepEqual(takeErrors(), c.error ? [c.error] : [], c.name);
      const warnings = doc.app.warnings.filter((w) => w.startsWith('Microphone permission'));
      if (c.warning) assert.match(warnings.join('\n'), c.warning, c.name);
      else assert.deepEqual(warnings, [], c.name);
    });
  }
});

test('voice switched on in play mode: from pause it unpauses and disables Pause; refused, it clears the preference', async () => {
  await doc.withFreshLoad({ storage: playStorage() }, async (page) => {
    await setUp(page);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.click('#btn-pause');
    await page.click('#btn-voice');
    await settled(page);
    assert.deepEqual(await state(page), LISTENING);
    assert.deepEqual(await page.evaluate(() => [isPaused, btnPause.title]), [false, 'Pause']);
    assert.equal((await saved(page)).preferVoiceMode, true);
    // The text now waits for speech.
    const at = await scrolled(page);
    await frames(page, 5);
    assert.equal(await scrolled(page), at);

    // Switched off: constant speed again, the preference cleared and saved.
    await page.click('#btn-voice');
    assert.deepEqual(await state(page), { ...CONSTANT_SPEED, prefer: false });
    assert.equal((await saved(page)).preferVoiceMode, false);
  });

  const refuse = { 'permissions.check_microphone': () => false };
  await doc.withFreshLoad({ storage: playStorage(), commands: refuse }, async (page) => {
    await setUp(page);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.click('#btn-pause');
    await page.click('#btn-voice');
    await settled(page);
    // Paused before, running at constant speed after.
    assert.deepEqual(await state(page), { ...CONSTANT_SPEED, prefer: false });
    assert.equal((await saved(page)).preferVoiceMode, false);
    await frames(page);
    assert.ok((await scrolled(page)) > 0);
    await page.click('#btn-stop');
    await page.clock.runFor(150);
    assert.equal(await page.evaluate(() => btnVoiceEdit.classList.contains('active')), false);
    assert.deepEqual(takeErrors(), ['Microphone permission denied by OS']);
  });
});

test('a start abandoned while it waits releases what arrives later and changes nothing else', async () => {
  const abandon = {
    Stop: async (page) => {
      await page.click('#btn-stop');
      await page.clock.runFor(150);
    },
    'switch-off': (page) => page.click('#btn-voice'),
    'device change': async (page) => {
      await setFake(page, { hold: false });
      await chooseDevice(page, 'mic-2');
      await settled(page);
    },
  };
  const after = {
    Stop: { ...CONSTANT_SPEED, loop: false, prefer: true },
    'switch-off': { ...CONSTANT_SPEED, prefer: false },
    // The restart replaces the first start: listening on the new device, with the loop running.
    'device change': LISTENING,
  };
  for (const waitsFor of ['permission', 'capture']) {
    for (const how of Object.keys(abandon)) {
      const name = `${how} while the start waits for ${waitsFor}`;
      let answer;
      const permissionHeld = new Promise((resolve) => (answer = resolve));
      let first = true;
      const commands = {
        'permissions.check_microphone': async () => {
          if (first && waitsFor === 'permission') {
            first = false;
            await permissionHeld;
          }
          return true;
        },
      };
      await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }), commands }, async (page) => {
        await setUp(page);
        await page.$eval('#mic-select', (select) => select.add(new Option('Second', 'mic-2')));
        await setFake(page, { hold: waitsFor === 'capture' });
        const firstStart = page.evaluate(() => new Promise((resolve) => {
          const start = startVAD;
          window.startVAD = (generation) => {
            window.startVAD = start;
            const pending = start(generation);
            resolve(true);
            return (window.firstStart = pending);
          };
        }));
        await page.click('#btn-play');
        await page.clock.runFor(150);
        await firstStart;
        if (waitsFor === 'capture') await page.evaluate(() => fakeAudio.firstRequest);
        await abandon[how](page);

        // What the first start was waiting for arrives now.
        answer();
        await page.evaluate(() => fakeAudio.release());
        await page.evaluate(() => window.firstStart);
        await frames(page, 2);

        assert.deepEqual(await state(page), after[how], name);
        const opened = await page.evaluate(() => fakeAudio.streams.map((s) => [s.constraints.audio, s.track.readyState]));
        const expected = how === 'device change' ? [[{ deviceId: { exact: 'mic-2' } }, 'live']] : [];
        if (waitsFor === 'capture') expected.unshift([true, 'ended']);
        assert.deepEqual(opened.sort((a, b) => a[1].localeCompare(b[1])), expected, name);
        assert.equal(await page.evaluate(() => fakeAudio.contexts.length), how === 'device change' ? 1 : 0, name);
      });
    }
  }
});

test('the microphone list fills at the first opening of the panel; a device change restarts on the new device', async () => {
  const options = (page) => page.$$eval('#mic-select option', (list) => list.map((o) => [o.value, o.textContent]));
  const openPanel = async (page) => {
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
  };

  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
    await setUp(page);
    // The edit-mode voice button is only a preference: it never opens the microphone.
    await page.click('#btn-voice-edit');
    await page.click('#btn-voice-edit');
    assert.equal(await page.evaluate(() => fakeAudio.requests.length), 0);

    await openPanel(page);
    await page.evaluate(() => window.micList);
    assert.deepEqual(await options(page), [['mic-1', 'USB Microphone'], ['mic-2', 'Microphone 2']]);
    assert.equal(await page.$eval('#mic-select', (s) => s.selectedIndex), 0);
    // The stream that asked for access was closed at once; voice mode still uses the default input.
    assert.deepEqual(await page.evaluate(() => fakeAudio.streams.map((s) => [s.constraints.audio, s.track.readyState])), [[true, 'ended']]);
    await openPanel(page);
    await openPanel(page);
    assert.equal(await page.evaluate(() => fakeAudio.enumerations), 1);

    await startInVoice(page);
    assert.deepEqual(await state(page), LISTENING);
    await setFake(page, { level: 40 });
    await frames(page);
    await chooseDevice(page, 'mic-2');
    assert.deepEqual(await page.evaluate(() => [isSpeaking, btnVoice.style.getPropertyValue('--mic-level')]), [false, '0%']);
    await settled(page);
    assert.equal((await saved(page)).micDeviceId, 'mic-2');
    assert.deepEqual(await state(page), LISTENING);
    assert.deepEqual(
      await page.evaluate(() => fakeAudio.streams.map((s) => [s.constraints.audio, s.track.readyState])),
      [[true, 'ended'], [true, 'ended'], [{ deviceId: { exact: 'mic-2' } }, 'live']]
    );
    assert.deepEqual(await page.evaluate(() => fakeAudio.contexts.map((c) => c.state)), ['closed', 'running']);

    // The chosen input is gone: voice mode ends, the preference stays, and the text runs at constant speed.
    await setFake(page, { captureError: ['Requested device not found', 'NotFoundError'] });
    await chooseDevice(page, 'mic-1');
    await settled(page);
    assert.deepEqual(await state(page), { ...CONSTANT_SPEED, prefer: true });
    const at = await scrolled(page);
    await frames(page);
    assert.equal(await scrolled(page), at + STEP);
    assert.deepEqual(takeErrors(), ['Mic access failed: NotFoundError Requested device not found']);
  });

  // A stored device is the list's choice; one that is no longer there leaves the list without a choice.
  for (const [stored, index] of [['mic-2', 1], ['gone', -1]]) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-settings': { micDeviceId: stored } } }, async (page) => {
      await setUp(page);
      await openPanel(page);
      await page.evaluate(() => window.micList);
      assert.equal(await page.$eval('#mic-select', (s) => s.selectedIndex), index, stored);
    });
  }

  // Listing fails: the list keeps its entry and is not filled again later.
  await doc.withFreshLoad({ storage: SEEN }, async (page) => {
    await setUp(page);
    await setFake(page, { captureError: ['Permission denied', 'NotAllowedError'] });
    await openPanel(page);
    await page.evaluate(() => window.micList);
    await openPanel(page);
    await openPanel(page);
    assert.deepEqual(await options(page), [['', 'Default']]);
    assert.equal(await page.evaluate(() => fakeAudio.requests.length), 1);
    assert.deepEqual(takeErrors(), ['Failed to enumerate mic devices: NotAllowedError: Permission denied']);
  });
});

test('a microphone that cannot be opened ends voice mode with the cause in the console and nothing left open', async () => {
  const cases = [
    {
      name: 'no capture interface',
      set: () => (navigator.mediaDevices.getUserMedia = undefined),
      error: 'getUserMedia not available in this webview',
      permissionAsked: false,
    },
    { name: 'capture refused', set: () => (fakeAudio.captureError = ['Permission denied', 'NotAllowedError']), error: 'Mic access failed: NotAllowedError Permission denied' },
    { name: 'no audio context', set: () => (fakeAudio.contextError = ['No audio output', 'NotSupportedError']), error: 'Mic access failed: NotSupportedError No audio output' },
  ];
  for (const c of cases) {
    await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
      await setUp(page);
      await page.evaluate(c.set);
      await startInVoice(page);
      assert.deepEqual(await state(page), { ...CONSTANT_SPEED, prefer: true }, c.name);
      assert.deepEqual(takeErrors(), [c.error], c.name);
      assert.equal(doc.app.calls.some((call) => call.cmd === 'permissions.check_microphone'), c.permissionAsked ?? true, c.name);
    });
  }
});
