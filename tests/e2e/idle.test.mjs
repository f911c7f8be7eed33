// Nothing to do means nothing to pay: in the real app, a paused prompter and an idle edit mode (at start and after a
// playback) run no frame loop, no timer more than once a second and no animation, and their processes stay idle.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { cpuMs, processTree, quiet } from '../../tools/bench/lib/procs.mjs';
import { launch } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { sleep, until } from './lib/x11.mjs';

const WATCH_MS = 3000;
// A frame loop that paints costs milliseconds a frame; an idle app only wakes for the odd event.
const MAX_CPU_SHARE = 0.02;

// From here on, counts the display-frame callbacks and timer callbacks the page runs, and keeps the live intervals.
function recordWakeUps() {
  const seen = { frames: [], timers: [], intervals: new Map() };
  window.__e2eWakeUps = seen;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((now) => {
    seen.frames.push(performance.now());
    callback(now);
  });
  const wrap = (name, onSet) => {
    const original = window[name].bind(window);
    window[name] = (handler, delay, ...args) => {
      const id = original((...a) => {
        seen.timers.push(performance.now());
        if (typeof handler === 'function') handler(...a);
      }, delay, ...args);
      onSet?.(id, delay);
      return id;
    };
  };
  wrap('setTimeout');
  wrap('setInterval', (id, delay) => seen.intervals.set(id, Number(delay) || 0));
  const clear = window.clearInterval.bind(window);
  window.clearInterval = (id) => {
    seen.intervals.delete(id);
    clear(id);
  };
}

// What woke the page over the last `ms`, and the animations running now.
function wakeUps(ms) {
  const seen = window.__e2eWakeUps;
  const since = performance.now() - ms;
  return {
    frames: seen.frames.filter((t) => t >= since).length,
    timers: seen.timers.filter((t) => t >= since).length,
    fastIntervals: [...seen.intervals.values()].filter((delay) => delay < 1000),
    running: document.getAnimations()
      .filter((a) => a.playState === 'running')
      .map((a) => `${a.animationName || a.transitionProperty || 'animation'} on #${a.effect?.target?.id}`),
  };
}

test('paused, and idle in edit mode before and after playing, the app runs no loop and uses no CPU', async () => {
  const app = await launch();
  const driverPid = app.driver.proc.pid;
  const pids = () => processTree(driverPid).filter((pid) => pid !== driverPid);
  try {
    await app.exec(recordWakeUps);
    const expectIdle = async (state) => {
      // One-off work ends on its own (start-up, the software rasteriser compiling shaders for a view it hasn't drawn
      // before); a loop doesn't, and fails the watch below.
      await quiet(pids);
      const before = cpuMs(pids());
      await sleep(WATCH_MS);
      const cpu = cpuMs(pids()) - before;
      const woke = await app.exec(wakeUps, WATCH_MS);
      assert.deepEqual({ ...woke, timers: Math.min(woke.timers, WATCH_MS / 1000) }, {
        frames: 0,
        timers: woke.timers,
        fastIntervals: [],
        running: [],
      }, state);
      assert.ok(woke.timers <= WATCH_MS / 1000, `${state}: ${woke.timers} timer callbacks in ${WATCH_MS} ms`);
      assert.ok(cpu <= WATCH_MS * MAX_CPU_SHARE, `${state}: ${cpu} ms of CPU in ${WATCH_MS} ms`);
    };

    await app.exec(loadScript, 200, 0);
    await expectIdle('edit mode');

    await app.click('#btn-play');
    await until(() => app.exec(() => (animFrameId !== null || isScrollLoopWaiting())), { timeout: 5000, what: 'playback' });
    await sleep(7000); // past the voice hint's time on screen
    await app.click('#btn-pause');
    await until(() => app.exec(() => animFrameId === null && !isScrollLoopWaiting() && isPaused), { what: 'the pause' });
    await expectIdle('paused');

    await app.click('#btn-stop');
    await until(() => app.exec(() => !document.getElementById('edit-mode').classList.contains('hidden')), { what: 'edit mode' });
    await expectIdle('edit mode after playing');
    assert.deepEqual(await app.pageErrors(), []);
  } finally {
    await app.quit();
    app.home.remove();
  }
});
