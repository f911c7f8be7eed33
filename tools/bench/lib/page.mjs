// Page functions the benchmarks run in either contender's document (they are sent as source: no closures).

const VOCABULARY = ('good evening and thank you for joining us tonight we look back on a year of building testing ' +
  'shipping and ahead to what comes next').split(' ');

// A script of `words` words in sentences and paragraphs; with `sections` titles and `cues` cues spread evenly
// through it (a title starts a paragraph, a cue ends a sentence).
export function script(words, sections = 0, cues = 0) {
  const out = [];
  const every = (count) => (count > 0 ? Math.max(1, Math.floor(words / count)) : Infinity);
  const titleEvery = every(sections);
  const cueEvery = every(cues);
  for (let i = 0; i < words; i++) {
    if (i % titleEvery === 0) out.push(`${i > 0 ? '\n' : ''}# Part ${i / titleEvery + 1}\n`);
    out.push(VOCABULARY[i % VOCABULARY.length] + (i % 12 === 11 ? '.' : ''));
    if (i % cueEvery === cueEvery - 1) out.push('[pause]');
    if (i % 60 === 59) out.push('\n\n');
  }
  return out.join(' ');
}

// Puts the script in as typed text and starts playing it without a countdown, through the document's own controls.
// `sectioned` shows its titles and cues as such.
export function startPlayback(text, sectioned = false) {
  if (sectioned && !reading.sections) toggleReadingOption('sections');
  const input = document.getElementById('text-input');
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  const countdown = document.getElementById('countdown-slider');
  countdown.value = '0';
  countdown.dispatchEvent(new Event('input', { bubbles: true }));
  document.getElementById('btn-play').click();
}

// The voice mode ('pause' for "Pause when silent", 'follow' for "Follow my words"), with the voice on for the next
// playback, or the voice off with no mode (the app only).
export function chooseVoiceMode(mode) {
  if (mode) document.getElementById(`voice-mode-${mode}`).click();
  if (preferVoiceMode !== Boolean(mode)) document.getElementById('btn-voice-edit').click();
}

// Where the text is now, however the document moves it.
export function textOffset() {
  return -document.getElementById('scroll-text').getBoundingClientRect().top;
}

export function stopPlayback() {
  document.getElementById('btn-stop').click();
}

// Counts the script time of every display-frame callback the document asks for from here on, and marks where a
// new frame starts (everything written before it has been laid out).
export function instrumentFrames() {
  const request = window.requestAnimationFrame.bind(window);
  const bench = { request, scriptMs: 0, callbacks: 0, frameTime: -1, layouts: null };
  window.__bench = bench;
  window.requestAnimationFrame = (callback) =>
    request((now) => {
      if (now !== bench.frameTime) {
        bench.frameTime = now;
        if (bench.layouts) bench.layouts.dirty = false;
      }
      const begin = performance.now();
      try {
        callback(now);
      } finally {
        bench.scriptMs += performance.now() - begin;
        bench.callbacks++;
      }
    });
}

// Counts the reads of layout geometry by script, and those of them that come after a write to the DOM or to a
// style in the same frame: each of those makes the engine lay out the page again before the frame is drawn.
export function instrumentLayouts() {
  const state = { dirty: false, forced: 0, reads: 0 };
  window.__bench.layouts = state;
  const wrap = (proto, name, kind) => {
    const desc = proto && Object.getOwnPropertyDescriptor(proto, name);
    if (!desc) return;
    const onWrite = () => (state.dirty = true);
    const onRead = () => {
      state.reads++;
      if (state.dirty) {
        state.forced++;
        state.dirty = false;
      }
    };
    const hook = kind === 'write' ? onWrite : onRead;
    if (typeof desc.value === 'function') {
      const original = desc.value;
      desc.value = function (...args) {
        hook();
        return original.apply(this, args);
      };
    } else if (kind === 'write' && desc.set) {
      const original = desc.set;
      desc.set = function (value) {
        hook();
        return original.call(this, value);
      };
    } else if (kind === 'read' && desc.get) {
      const original = desc.get;
      desc.get = function () {
        hook();
        return original.call(this);
      };
    } else {
      return;
    }
    Object.defineProperty(proto, name, desc);
  };
  // Inline style writes: some engines define no accessor per style property, so every element's declaration is
  // seen through a proxy (one per element, so it stays the same object).
  const proxies = new WeakMap();
  for (const proto of [HTMLElement.prototype, SVGElement.prototype]) {
    const desc = Object.getOwnPropertyDescriptor(proto, 'style');
    if (!desc?.get) continue;
    const original = desc.get;
    desc.get = function () {
      const declaration = original.call(this);
      if (!proxies.has(declaration))
        proxies.set(declaration, new Proxy(declaration, {
          get: (target, name) => {
            const value = target[name];
            return typeof value === 'function' ? value.bind(target) : value;
          },
          set: (target, name, value) => {
            state.dirty = true;
            target[name] = value;
            return true;
          },
        }));
      return proxies.get(declaration);
    };
    Object.defineProperty(proto, 'style', desc);
  }
  // Every style property, wherever the engine defines them on the declaration's prototype chain.
  for (let proto = Object.getPrototypeOf(document.body.style); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto))
    for (const name of Object.getOwnPropertyNames(proto)) wrap(proto, name, 'write');
  for (const name of ['setAttribute', 'removeAttribute', 'toggleAttribute', 'className', 'innerHTML', 'append', 'prepend', 'remove', 'replaceChildren'])
    wrap(Element.prototype, name, 'write');
  for (const name of ['textContent', 'appendChild', 'insertBefore', 'removeChild', 'replaceChild', 'nodeValue'])
    wrap(Node.prototype, name, 'write');
  for (const name of ['data']) wrap(CharacterData.prototype, name, 'write');
  for (const name of ['innerText', 'hidden']) wrap(HTMLElement.prototype, name, 'write');
  for (const name of ['add', 'remove', 'toggle', 'replace']) wrap(DOMTokenList.prototype, name, 'write');
  for (const name of ['offsetTop', 'offsetLeft', 'offsetWidth', 'offsetHeight', 'offsetParent'])
    wrap(HTMLElement.prototype, name, 'read');
  for (const name of ['clientTop', 'clientLeft', 'clientWidth', 'clientHeight', 'scrollTop', 'scrollLeft', 'scrollWidth',
    'scrollHeight', 'getBoundingClientRect', 'getClientRects'])
    wrap(Element.prototype, name, 'read');
  wrap(window, 'getComputedStyle', 'read');
}

// Notes when the voice hint (shown at the first playback of a fresh profile) starts to fade out, so the frames
// around that one-time fade can be judged on their own.
export function watchHintFade() {
  const hint = document.getElementById('voice-hint');
  window.__hintFadeAt = null;
  new MutationObserver(() => {
    if (window.__hintFadeAt === null && hint.classList.contains('fade-out')) window.__hintFadeAt = performance.now();
  }).observe(hint, { attributes: true, attributeFilter: ['class'] });
}

export function hintFadeAt() {
  return window.__hintFadeAt;
}

// Frame times from the page's own display-frame callbacks over `durationMs`, with the scroll loop's script time.
export function recordFrames(durationMs) {
  const bench = window.__bench;
  return new Promise((resolve) => {
    const stamps = [];
    const start = { scriptMs: bench.scriptMs, callbacks: bench.callbacks, forced: bench.layouts?.forced ?? 0, reads: bench.layouts?.reads ?? 0 };
    const frame = (now) => {
      stamps.push(now);
      if (now - stamps[0] < durationMs) {
        bench.request(frame);
        return;
      }
      resolve({
        stamps,
        scriptMs: bench.scriptMs - start.scriptMs,
        callbacks: bench.callbacks - start.callbacks,
        forced: (bench.layouts?.forced ?? 0) - start.forced,
        reads: (bench.layouts?.reads ?? 0) - start.reads,
      });
    };
    bench.request(frame);
  });
}

// Starts playback of `words` words in `contender` and waits until the text has really moved.
export async function startAndWaitForMotion(contender, words, { sleep, until }, sections = 0, cues = 0) {
  await contender.exec(startPlayback, script(words, sections, cues), sections + cues > 0);
  await sleep(200);
  const first = await contender.exec(textOffset);
  await until(async () => (await contender.exec(textOffset)) > first + 1, {
    timeout: 60000,
    what: 'the text to move',
  });
}
