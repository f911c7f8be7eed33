'use strict';

// The play view of a script, and with the sections option its structure: a line starting with "#" is a section
// title, shown as a small dimmed heading and not read; "[…]" is a cue for the presenter, shown in its own style.
// Markdown's inline markup is taken out first, so a link keeps its text and is no cue. Without the option the
// play view is the script's plain text, as it always was.
//
// `playLines` lists every line of the script in the view: where it starts in the script, and the text node and
// offset (or, for an empty title, the element) that show it, so a line can be found on the screen and back.

const SECTION_KEYS = '123456789';

let playLines = [];
let playSections = [];
// Whether the view has titles or cues, which pass the reading line without being read.
let playHasUnread = false;
// Line tops in the text's own coordinates, measured when first needed after the text last changed size.
let lineTopsCache = null;
// The unread pixels per line, worked out from the line tops they were measured with.
let unreadCache = null;
let sectionMarksFrame = null;

// `**b**`, `__b__`, `*i*`, `_i_`, `~~s~~`, `code`, links and images keep only the words a reader says.
function stripInlineMarkup(line) {
  return line
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/(\*\*|__)(?=\S)(.+?)(?<=\S)\1/g, '$2')
    .replace(/~~(?=\S)(.+?)(?<=\S)~~/g, '$1')
    .replace(/\*(?=\S)(.+?)(?<=\S)\*/g, '$1')
    .replace(/(^|[^\p{L}\p{N}_])_(?=\S)(.+?)(?<=\S)_(?![\p{L}\p{N}_])/gu, '$1$2');
}

const TITLE_LINE = /^\s*#+\s*/;
const CUE = /\[[^\]]*\]/g;

// One line in the sections view: a title, or text split into spoken parts and cues.
function parseScriptLine(line) {
  if (TITLE_LINE.test(line)) return { title: stripInlineMarkup(line.replace(TITLE_LINE, '')).trim() };
  const text = stripInlineMarkup(line);
  const parts = [];
  let last = 0;
  for (const match of text.matchAll(CUE)) {
    if (match.index > last) parts.push({ text: text.slice(last, match.index), cue: false });
    parts.push({ text: match[0], cue: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), cue: false });
  return { parts };
}

// The words a presenter says: with the sections option, neither titles nor cues.
function scriptToRead(script) {
  if (!reading.sections) return script;
  const spoken = [];
  for (const line of script.split('\n')) {
    const parsed = parseScriptLine(line);
    if (parsed.parts) spoken.push(parsed.parts.filter((part) => !part.cue).map((part) => part.text).join(''));
  }
  return spoken.join('\n');
}

function countWordsToRead(script) {
  const words = scriptToRead(script).trim();
  return words ? words.split(/\s+/).length : 0;
}

function literalPlayView(script) {
  const node = document.createTextNode(script);
  playLines = [];
  let at = 0;
  for (const line of script.split('\n')) {
    playLines.push({ source: at, node, offset: at, empty: line.trim() === '' });
    at += line.length + 1;
  }
  return [node];
}

// The share of a line's width its cues take.
function cueShare(parts) {
  let cue = 0;
  let all = 0;
  for (const part of parts) {
    const length = part.text.trim().length;
    all += length;
    if (part.cue) cue += length;
  }
  return all > 0 ? cue / all : 0;
}

// Runs of plain text share one text node; cues and titles get elements of their own.
function sectionsPlayView(script) {
  const nodes = [];
  let pending = '';
  let waiting = []; // lines whose text is in `pending`
  const flush = () => {
    if (pending === '') return;
    const node = document.createTextNode(pending);
    for (const line of waiting) line.node = node;
    nodes.push(node);
    pending = '';
    waiting = [];
  };
  let source = 0;
  for (const raw of script.split('\n')) {
    const parsed = parseScriptLine(raw);
    if (parsed.title !== undefined) {
      flush();
      const title = document.createElement('div');
      title.className = 'section-title';
      title.textContent = parsed.title;
      const line = { source, node: title.firstChild, offset: 0, element: title, empty: false, title: true, unread: 1 };
      playHasUnread = true;
      playLines.push(line);
      playSections.push(line);
      nodes.push(title);
    } else {
      const line = { source, node: null, offset: 0, empty: raw.trim() === '', unread: cueShare(parsed.parts) };
      if (line.unread > 0) playHasUnread = true;
      playLines.push(line);
      const first = parsed.parts[0];
      if (!first || !first.cue) {
        line.offset = pending.length;
        waiting.push(line);
      }
      for (const part of parsed.parts) {
        if (!part.cue) {
          pending += part.text;
          continue;
        }
        flush();
        const cue = document.createElement('span');
        cue.className = 'cue';
        cue.textContent = part.text;
        nodes.push(cue);
        if (part === first) line.node = cue.firstChild;
      }
      pending += '\n';
    }
    source += raw.length + 1;
  }
  flush();
  return nodes;
}

// What `startPlayback` shows, in place of the script's plain text.
function playViewNodes(script) {
  playLines = [];
  playSections = [];
  playHasUnread = false;
  lineTopsCache = null;
  return reading.sections ? sectionsPlayView(script) : literalPlayView(script);
}

// ---------- Finding lines on the screen ----------

const measureRange = document.createRange();

// The top of a line, from the top of the text, whatever the scroll position or mirroring.
function measureLineTop(line, box) {
  let rect;
  if (line.node && line.node.length > line.offset) {
    measureRange.setStart(line.node, line.offset);
    measureRange.setEnd(line.node, line.offset + 1);
    rect = measureRange.getBoundingClientRect();
  } else if (line.element) {
    rect = line.element.getBoundingClientRect();
  } else {
    return null;
  }
  return presenter.mirrorY ? box.bottom - rect.bottom : rect.top - box.top;
}

function lineTops() {
  if (lineTopsCache !== null) return lineTopsCache;
  const box = scrollText.getBoundingClientRect();
  let last = 0;
  lineTopsCache = playLines.map((line) => {
    const top = line.empty ? null : measureLineTop(line, box);
    if (top !== null) last = top;
    return top ?? last;
  });
  return lineTopsCache;
}

// The text's own coordinate that lies on the reading line now.
function readingPosition() {
  return scrollY - scrollText.offsetTop + readingLineY();
}

// The scroll position that puts a text coordinate on the reading line.
function scrollToReadingLine(top) {
  return Math.max(0, top + scrollText.offsetTop - readingLineY());
}

// The index of the last of the ascending `tops` at or above `at`, or 0.
function lastTopAtOrAbove(tops, at) {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (tops[mid] <= at) low = mid;
    else high = mid - 1;
  }
  return low;
}

// The index of the line on the reading line: the last that starts at or above it.
function lineAtReadingLine() {
  return lastTopAtOrAbove(lineTops(), readingPosition() + 1);
}

// Per line with text, its top, its unread pixels (down to the next such line, or to the end of the script) and the
// unread pixels above it; and where the text and the scrolling area are, so that the time left, written while the
// text moves, reads no layout.
function unreadLines() {
  const tops = lineTops();
  if (unreadCache?.tops === tops) return unreadCache;
  const end = scrollText.querySelector('.end-of-script');
  const endTop = end ? measureLineTop({ element: end }, scrollText.getBoundingClientRect()) : null;
  const starts = [];
  const unread = [];
  for (const [i, line] of playLines.entries()) {
    if (line.empty) continue;
    // A title's space above it belongs to it.
    starts.push(line.title ? tops[i] - (parseFloat(getComputedStyle(line.element).marginTop) || 0) : tops[i]);
    unread.push(line.unread ?? 0);
  }
  const pixels = [];
  const above = [];
  let sum = 0;
  for (const [i, top] of starts.entries()) {
    const bottom = i + 1 < starts.length ? starts[i + 1] : (endTop ?? top);
    pixels.push(Math.max(0, bottom - top));
    above.push(sum);
    sum += pixels[i] * unread[i];
  }
  const textTop = scrollText.offsetTop;
  const areaHeight = scrollContainer.clientHeight;
  unreadCache = { tops, starts, unread, pixels, above, textTop, areaHeight };
  return unreadCache;
}

// The unread pixels of the text above its coordinate `y`.
function unreadAbove(y) {
  const { starts, unread, pixels, above } = unreadLines();
  if (starts.length === 0) return 0;
  const i = lastTopAtOrAbove(starts, y);
  const passed = pixels[i] > 0 ? Math.min(1, Math.max(0, (y - starts[i]) / pixels[i])) : 0;
  return above[i] + passed * pixels[i] * unread[i];
}

// The pixels of titles and cues among the next `distance` of text to pass the reading line.
function unreadPxAhead(distance) {
  if (!playHasUnread) return 0;
  const { textTop, areaHeight } = unreadLines();
  const from = scrollY - textTop + reading.readingLineAt * areaHeight;
  return unreadAbove(from + distance) - unreadAbove(from);
}

function scrollTextTo(y) {
  scrollY = y;
  applyScrollPosition();
  updateProgress();
}

// Puts a text coordinate on the reading line, as far as the text can move.
function moveToReadingLine(top) {
  scrollTextTo(scrollToReadingLine(top));
}

// ---------- Jumps ----------

function sectionTop(section) {
  return lineTops()[playLines.indexOf(section)];
}

function jumpToSection(index) {
  const section = playSections[index];
  if (section) moveToReadingLine(sectionTop(section));
}

// To the next title below the reading line, or back to the start of this section and then the one before.
function stepSection(direction) {
  const here = readingPosition();
  const tops = playSections.map(sectionTop);
  const index = direction > 0 ? tops.findIndex((top) => top > here + 1) : tops.findLastIndex((top) => top < here - 1);
  if (index >= 0) moveToReadingLine(tops[index]);
}

function onSectionKey(event) {
  if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  if (!isPlaybackLive() || keepsOwnKeys(event.target)) return;
  let act = null;
  if (event.key === 'Home') act = () => scrollTextTo(0);
  else if (event.key === 'End') act = () => scrollTextTo(Math.max(0, maxScroll()));
  else if (reading.sections && event.key.length === 1 && SECTION_KEYS.includes(event.key) && !event.shiftKey) {
    act = () => jumpToSection(Number(event.key) - 1);
  } else if (reading.sections && event.shiftKey && (event.key === 'PageDown' || event.key === 'PageUp')) {
    act = () => stepSection(event.key === 'PageDown' ? 1 : -1);
  }
  if (!act) return;
  event.preventDefault();
  act();
}

// ---------- Section starts on the progress bar ----------

const progressTrack = document.getElementById('scroll-progress');

function showSectionMarks() {
  sectionMarksFrame = null;
  for (const mark of progressTrack.querySelectorAll('.section-mark')) mark.remove();
  const max = maxScroll();
  if (playSections.length === 0 || max <= 0 || playMode.classList.contains('hidden')) return;
  const marks = playSections.map((section) => {
    const mark = document.createElement('span');
    mark.className = 'section-mark';
    mark.style.left = `${(Math.min(1, scrollToReadingLine(sectionTop(section)) / max) * 100).toFixed(3)}%`;
    return mark;
  });
  progressTrack.append(...marks);
}

function wireSections() {
  new ResizeObserver(() => {
    lineTopsCache = null;
    if (playSections.length > 0 && sectionMarksFrame === null) sectionMarksFrame = requestAnimationFrame(showSectionMarks);
  }).observe(scrollText);
  new ResizeObserver(() => {
    unreadCache = null;
  }).observe(scrollContainer);
  // Before the reader's keys, which would take Shift+PageDown for a line step.
  document.addEventListener('keydown', onSectionKey, true);
}
