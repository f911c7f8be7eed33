// "Follow my words" in the document, against a fake recogniser: the fake host answers follow.start and takes the
// sound, and the test plays the recogniser's part by sending positions and errors. The microphone is Chromium's
// stand-in device through the real capture, audio context and worklet, so the chunks that reach the host are real.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
// Six words a line: word 6 × (n − 1) starts line n.
const SCRIPT = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of the evening news.`).join('\n');
const wordOfLine = (line) => 6 * (line - 1);
const followStorage = ({ follow = { voiceMode: 'follow' }, presenter, text = SCRIPT } = {}) => ({
  ...SEEN,
  'quorprompter-text': text,
  'quorprompter-settings': { countdownSeconds: 0, preferVoiceMode: true },
  'quorprompter-follow': follow,
  ...(presenter ? { 'quorprompter-presenter': presenter } : {}),
});

// The host's side of following: sessions numbered from 7, every call kept. `reject` makes follow.start fail,
// `refuseAudio` every follow.audio.
function fakeRecogniser({ reject = null, refuseAudio = null } = {}) {
  const recogniser = { next: 7, starts: [], audio: [], seeks: [], stops: [] };
  recogniser.commands = {
    'follow.start': (args) => {
      recogniser.starts.push(args.words);
      if (reject) throw new Error(reject);
      return { session: recogniser.next++, known: 1 };
    },
    'follow.audio': (args) => {
      recogniser.audio.push({ session: args.session, rate: args.rate, bytes: Buffer.from(args.samples, 'base64').length });
      if (refuseAudio) throw new Error(refuseAudio);
      return null;
    },
    'follow.seek': (args) => (recogniser.seeks.push(args), null),
    'follow.stop': (args) => (recogniser.stops.push(args), null),
  };
  return recogniser;
}

async function until(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const realDelay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every capture stream the page opens, so the test can tell whether the microphone is still open.
const keepStreams = (page) =>
  page.evaluate(() => {
    const media = navigator.mediaDevices;
    const open = media.getUserMedia.bind(media);
    window.streams = [];
    media.getUserMedia = async (constraints) => {
      const stream = await open(constraints);
      streams.push(stream);
      return stream;
    };
  });

const micState = (page) =>
  page.evaluate(() => ({
    live: streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length,
    context: audioContext === null ? null : audioContext.state,
    worklet: followCapture.node !== null,
  }));

// Start in follow mode and wait until the sound flows to the host.
async function startFollowing(page, recogniser) {
  await keepStreams(page);
  await page.click('#btn-play');
  await page.clock.runFor(150);
  await until(() => recogniser.audio.length > 0, 'the first chunk');
  return recogniser.audio[0].session;
}

const position = (session, word, relock = false) => doc.app.emit('follow://position', { session, word, relock });

// Where a word is drawn, measured from the side of the view the reader sees as the top (the bottom when the view is
// flipped top to bottom), against the reading line a third of the way down.
const wordOnScreen = (page, word) =>
  page.evaluate((index) => {
    const node = scrollText.firstChild;
    const words = [...node.data.matchAll(/\S+/g)];
    const range = document.createRange();
    range.setStart(node, words[index].index);
    range.setEnd(node, words[index].index + words[index][0].replace(/\.$/, '').length);
    const box = range.getClientRects()[0];
    const view = scrollContainer.getBoundingClientRect();
    const flipped = scrollContainer.classList.contains('mirror-y');
    return {
      top: flipped ? view.bottom - box.bottom : box.top - view.top,
      bottom: flipped ? view.bottom - box.top : box.bottom - view.top,
      line: scrollContainer.clientHeight / 3,
      height: scrollContainer.clientHeight,
    };
  }, word);

// scrollY at every frame the text moved.
const traceMoves = (page) =>
  page.evaluate(() => {
    window.moves = [];
    const apply = applyScrollPosition;
    window.applyScrollPosition = () => {
      moves.push(scrollY);
      apply();
    };
  });

// The word under the mark's centre, as drawn (mirrored or not); [] while no mark shows.
const highlighted = (page) =>
  page.evaluate(() => {
    const mark = document.getElementById('follow-word-mark');
    if (!mark || !mark.isConnected || mark.classList.contains('hidden')) return [];
    const box = mark.getBoundingClientRect();
    const [x, y] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
    const node = scrollText.firstChild;
    for (const found of node.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(node, found.index);
      range.setEnd(node, found.index + found[0].length);
      const word = range.getBoundingClientRect();
      if (x >= word.left && x <= word.right && y >= word.top && y <= word.bottom) return [found[0].replace(/[.,!]$/, '')];
    }
    return ['(between words)'];
  });

test('the voice mode and the word mark are stored under their own key; the settings record keeps its fields', async () => {
  await doc.withFreshLoad({ storage: SEEN }, async (page) => {
    const pressed = () =>
      page.evaluate(() => [...document.querySelectorAll('.voice-mode-btn, #follow-mark')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
    assert.deepEqual(await pressed(), [['Pause when silent', 'true'], ['Follow my words', 'false'], ['Mark the current word', 'true']]);

    await page.evaluate(() => {
      document.getElementById('voice-mode-follow').click();
      document.getElementById('follow-mark').click();
      btnVoiceEdit.click();
    });
    const stored = await page.evaluate(() => [localStorage.getItem('quorprompter-follow'), JSON.parse(localStorage.getItem('quorprompter-settings'))]);
    assert.equal(stored[0], '{"voiceMode":"follow","markWord":false}');
    assert.deepEqual(Object.keys(stored[1]), [
      'opacity', 'fontSize', 'fontFamily', 'textAlign', 'speed', 'vadThreshold', 'micDeviceId', 'preferVoiceMode', 'countdownSeconds', 'theme',
    ]);
    assert.equal(await page.evaluate(() => btnVoiceEdit.title), 'Follow my words');
    await page.reload();
    assert.deepEqual(await pressed(), [['Pause when silent', 'false'], ['Follow my words', 'true'], ['Mark the current word', 'false']]);
  });

  // A damaged record leaves the defaults: level-based voice mode, the word marked.
  for (const record of ['{"voiceMode":"shout","markWord":"yes"}', 'null', '[', '{"voiceMode":"follow"}']) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-follow': record } }, async (page) => {
      const settings = await page.evaluate(() => ({ ...followSettings }));
      assert.deepEqual(settings, { voiceMode: record.includes('follow') ? 'follow' : 'pause', markWord: true }, record);
      if (record === '[') assert.match(doc.app.warnings.join('\n'), /Failed to load follow settings:/);
    });
  }
});

test('Start sends the words and then 16 kHz chunks; Pause holds the sound back; Stop ends the session and closes the microphone', async () => {
  const recogniser = fakeRecogniser();
  const text = "Hello, world! It's 3.5 well-known — words.\n[Cue] 1,000 times";
  await doc.withFreshLoad({ storage: followStorage({ text }), commands: recogniser.commands }, async (page) => {
    const session = await startFollowing(page, recogniser);
    // As they stand, punctuation and all: the recogniser reads sentence ends from them.
    assert.deepEqual(recogniser.starts, [['Hello,', 'world!', "It's", '3.5', 'well-known', '—', 'words.', '[Cue]', '1,000', 'times']]);
    assert.equal(session, 7);
    assert.deepEqual(
      await page.evaluate(() => [scrollMode, btnVoice.classList.contains('active'), btnPause.disabled, animFrameId]),
      ['follow', true, false, null]
    );
    await until(() => recogniser.audio.length >= 8, 'more chunks');
    for (const chunk of recogniser.audio) {
      assert.equal(chunk.session, 7);
      assert.equal(chunk.rate, 16000);
      // Whole 50 ms chunks, several together when the host answered late; never over 250 ms.
      assert.ok(chunk.bytes % 1600 === 0 && chunk.bytes >= 1600 && chunk.bytes <= 8000, `${chunk.bytes} bytes`);
    }
    assert.deepEqual(await micState(page), { live: 1, context: 'running', worklet: true });

    await page.click('#btn-pause');
    await realDelay(200); // a chunk already on its way may still land
    const paused = recogniser.audio.length;
    await realDelay(500);
    assert.equal(recogniser.audio.length, paused, 'no sound is sent while paused');
    await page.click('#btn-pause');
    await until(() => recogniser.audio.length > paused, 'the sound to flow again');

    await page.click('#btn-stop');
    await until(() => recogniser.stops.length > 0, 'follow.stop');
    assert.deepEqual(recogniser.stops, [{ session: 7 }]);
    const stopped = recogniser.audio.length;
    await until(async () => (await micState(page)).context === null, 'the audio context to go');
    assert.deepEqual(await micState(page), { live: 0, context: null, worklet: false });
    await realDelay(500);
    assert.equal(recogniser.audio.length, stopped, 'no sound after Stop');
    assert.deepEqual(await highlighted(page), []);
  });
});

test('the heard word glides to the reading line, steadily and only forward; a re-found place far ahead is shown at once', async () => {
  const views = [
    ['as it is', undefined],
    ['flipped top to bottom', { mirrorY: true }],
    ['flipped both ways', { mirrorX: true, mirrorY: true }],
  ];
  for (const [view, presenter] of views) {
    const recogniser = fakeRecogniser();
    await doc.withFreshLoad({ storage: followStorage({ presenter }), commands: recogniser.commands }, async (page) => {
      const session = await startFollowing(page, recogniser);
      await traceMoves(page);

      // The first lines sit above the reading line already: nothing moves, nothing runs, the word is marked.
      await position(session, 2);
      await page.clock.runFor(500);
      assert.deepEqual(await page.evaluate(() => [scrollY, moves.length, animFrameId]), [0, 0, null], view);
      assert.deepEqual(await highlighted(page), ['of'], view);

      const word = wordOfLine(12) + 4; // "evening" on line 12
      await position(session, word);
      await page.clock.runFor(3000);
      const moves = await page.evaluate(() => moves);
      const steps = moves.map((y, i) => y - (i === 0 ? 0 : moves[i - 1]));
      const total = moves.at(-1);
      assert.ok(total > 100, `${view}: moved ${total}`);
      assert.ok(steps.every((step) => step >= 0), `${view}: never back`);
      assert.ok(Math.max(...steps) < total / 10, `${view}: no jump (largest step ${Math.max(...steps)} of ${total})`);
      assert.ok(moves.length > 20, `${view}: ${moves.length} frames`);
      const placed = await wordOnScreen(page, word);
      assert.ok(placed.top <= placed.line && placed.bottom >= placed.line, `${view}: ${JSON.stringify(placed)}`);
      assert.deepEqual(await highlighted(page), ['evening'], view);
      // Arrived: the frame loop has ended.
      assert.equal(await page.evaluate(() => animFrameId), null, view);

      // An earlier word never takes the text back.
      await position(session, wordOfLine(5));
      await page.clock.runFor(1000);
      assert.equal(await page.evaluate(() => scrollY), total, view);

      // A re-found place far ahead: there at once.
      await position(session, wordOfLine(60), true);
      const jumped = await wordOnScreen(page, wordOfLine(60));
      assert.ok(jumped.top <= jumped.line + 1 && jumped.bottom >= jumped.line - 1, `${view}: ${JSON.stringify(jumped)}`);

      // Reports of another session or of words the script hasn't got are not ours to follow.
      const before = await page.evaluate(() => scrollY);
      await position(session + 1, wordOfLine(70));
      await position(session, 10_000);
      await page.clock.runFor(1000);
      assert.equal(await page.evaluate(() => scrollY), before, view);
    });
  }

  // With the mark off, nothing is highlighted.
  const recogniser = fakeRecogniser();
  await doc.withFreshLoad({ storage: followStorage({ follow: { voiceMode: 'follow', markWord: false } }), commands: recogniser.commands }, async (page) => {
    const session = await startFollowing(page, recogniser);
    await position(session, 20);
    assert.deepEqual(await highlighted(page), []);
  });
});

test('the wheel suspends following and the view stays; at rest the place is handed over; reading near it or clicking a word continues', async () => {
  const recogniser = fakeRecogniser();
  await doc.withFreshLoad({ storage: followStorage(), commands: recogniser.commands }, async (page) => {
    const session = await startFollowing(page, recogniser);
    await position(session, wordOfLine(10));
    await page.clock.runFor(3000);

    await page.mouse.move(200, 120);
    await page.mouse.wheel(0, 300);
    await page.clock.runFor(50);
    const scrolled = await page.evaluate(() => scrollY);
    // A report of a place far below the view: the view stays where the presenter put it.
    await position(session, wordOfLine(40));
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => scrollY), scrolled);
    // After the rest, the recogniser is told where the reading line now lies: the first word whose line reaches it.
    await until(() => recogniser.seeks.length > 0, 'follow.seek');
    assert.equal(recogniser.seeks.length, 1);
    const [seek] = recogniser.seeks;
    assert.equal(seek.session, session);
    const atLine = await wordOnScreen(page, seek.word);
    assert.ok(atLine.bottom > atLine.line && seek.word % 6 === 0, JSON.stringify({ seek, atLine }));

    // Reading on in the view: following continues from there, forward.
    await position(session, seek.word + 7);
    await page.clock.runFor(3000);
    const resumed = await wordOnScreen(page, seek.word + 7);
    assert.ok(resumed.top <= resumed.line && resumed.bottom >= resumed.line, JSON.stringify(resumed));

    // A click on a word higher up: that word is the place, even backward.
    const clicked = seek.word - 6 + 2; // "of", a line above
    const target = await page.evaluate((index) => {
      const node = scrollText.firstChild;
      const found = [...node.data.matchAll(/\S+/g)][index];
      const range = document.createRange();
      range.setStart(node, found.index);
      range.setEnd(node, found.index + found[0].length);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, clicked);
    await page.mouse.click(target.x, target.y);
    await until(() => recogniser.seeks.length > 1, 'the seek of the click');
    assert.deepEqual(recogniser.seeks.slice(1), [{ session, word: clicked }]);
    await page.clock.runFor(3000);
    const placed = await wordOnScreen(page, clicked);
    assert.ok(placed.top <= placed.line && placed.bottom >= placed.line, JSON.stringify(placed));
    assert.deepEqual(await highlighted(page), ['of']);

    // A clicker's line step is the presenter's own move too.
    await page.keyboard.press('PageDown');
    await page.clock.runFor(500);
    await until(() => recogniser.seeks.length > 2, 'the seek after the line step');
    assert.equal(await page.evaluate(() => follow.suspended), true);
  });
});

test('a refusal or a failure of following is shown in the panel and over the view, with the offer of "Pause when silent"', async () => {
  const cases = [
    { name: 'no model', reject: 'The speech model is not installed.' },
    { name: 'not English', reject: 'Following needs an English script.' },
    { name: 'the host ends the session', event: 'Following stopped: a new session started.' },
    { name: 'the host refuses the sound', refuseAudio: 'Following fell behind: the computer is too busy.' },
    { name: 'the microphone is unplugged', lost: true, message: 'The microphone was disconnected, so following stopped.' },
  ];
  for (const c of cases) {
    const recogniser = fakeRecogniser({ reject: c.reject, refuseAudio: c.refuseAudio });
    await doc.withFreshLoad({ storage: followStorage(), commands: recogniser.commands }, async (page) => {
      await keepStreams(page);
      await page.click('#btn-play');
      await page.clock.runFor(150);
      if (c.reject) {
        await until(() => page.evaluate(() => scrollMode === 'manual'), 'the refusal');
      } else {
        await until(() => recogniser.audio.length > 0, 'the first chunk');
        if (c.event) await doc.app.emit('follow://error', { session: 7, message: c.event });
        else if (c.refuseAudio) await until(() => page.evaluate(() => scrollMode === 'manual'), 'the refusal');
        else await page.evaluate(() => audioStream.getAudioTracks()[0].dispatchEvent(new Event('ended')));
      }
      const message = c.reject ?? c.event ?? c.refuseAudio ?? c.message;
      assert.deepEqual(
        await page.evaluate(() => ({
          notice: followNotice.classList.contains('hidden') ? null : followNoticeText.textContent,
          panel: followStatus.classList.contains('hidden') ? null : followStatus.textContent,
          mode: scrollMode,
          paused: [isPaused, btnPause.title, btnPause.disabled],
          voice: btnVoice.classList.contains('active'),
          loop: animFrameId,
        })),
        { notice: message, panel: message, mode: 'manual', paused: [true, 'Resume', false], voice: false, loop: null },
        c.name
      );
      // The microphone is closed, or was never opened for a script the host refused.
      assert.deepEqual(await page.evaluate(() => [streams.length, audioContext]), [c.reject ? 0 : 1, null], c.name);
      assert.equal(await page.evaluate(() => streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length), 0, c.name);
      if (!c.reject) await until(() => recogniser.stops.length > 0, 'follow.stop');
      assert.deepEqual(recogniser.stops, c.reject ? [] : [{ session: 7 }], c.name);

      // The offer: the level-based mode, stored, and running at once.
      await page.click('#follow-notice-switch');
      await until(() => page.evaluate(() => analyser !== null), 'the level-based mode to listen');
      assert.deepEqual(
        await page.evaluate(() => [scrollMode, isPaused, JSON.parse(localStorage.getItem('quorprompter-follow')).voiceMode, followNotice.classList.contains('hidden')]),
        ['voice', false, 'pause', true],
        c.name
      );
      await page.click('#btn-stop');
      await page.clock.runFor(200);
    });
  }
});

test('choosing the other voice mode during playback switches over at once; the play-mode voice button turns following off and on', async () => {
  const recogniser = fakeRecogniser();
  await doc.withFreshLoad({ storage: followStorage(), commands: recogniser.commands }, async (page) => {
    await startFollowing(page, recogniser);
    const state = () => page.evaluate(() => [scrollMode, preferVoiceMode, follow.session, analyser !== null, animFrameId !== null]);

    await page.evaluate(() => document.getElementById('voice-mode-pause').click());
    await until(() => page.evaluate(() => analyser !== null), 'the level-based mode to listen');
    await until(() => recogniser.stops.length > 0, 'follow.stop');
    assert.deepEqual(recogniser.stops, [{ session: 7 }]);
    assert.deepEqual(await state(), ['voice', true, null, true, true]);

    await page.evaluate(() => document.getElementById('voice-mode-follow').click());
    await until(() => page.evaluate(() => follow.session === 8 && followCapture.node !== null), 'a new session');
    assert.deepEqual(await state(), ['follow', true, 8, true, false]);

    // Off: constant speed from where the text is, the preference cleared as in the level-based mode.
    await page.click('#btn-voice');
    await until(() => recogniser.stops.length > 1, 'follow.stop');
    assert.deepEqual(await state(), ['manual', false, null, false, true]);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorprompter-settings'))).preferVoiceMode, false);
    await page.click('#btn-voice');
    await until(() => page.evaluate(() => follow.session === 9 && followCapture.node !== null), 'following again');
    assert.deepEqual(await state(), ['follow', true, 9, true, false]);
  });
});
