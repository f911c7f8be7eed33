'use strict';

// "Follow my words": a voice mode in which the host's recogniser, hearing the presenter read, reports the last word
// of the script it heard, and the text glides until that word sits on the reading line. Silence holds the text,
// the text never moves back on its own, and the presenter's own scrolling wins until they click a word or read on
// near the view. The script's words are found as offsets into the play view's one text node, so a script of
// 50,000 words costs no extra elements; a word's place is measured only when it is needed.

const FOLLOW_KEY = 'quorprompter-follow';
const FOLLOW_VOICE_MODES = ['pause', 'follow'];
const FOLLOW_SAMPLE_RATE = 16000;
// What one follow.audio carries at most (250 ms), and how much unsent sound is kept while the host is busy (2 s);
// older sound is dropped, since words long past are no use for finding the place.
const FOLLOW_SEND_MAX_BYTES = 8000;
const FOLLOW_BACKLOG_MAX_BYTES = 64000;
// The glide closes the distance to the current word like a spring without overshoot: fast over a long way, gently
// over the last pixels, and never slower than the floor so it ends.
const FOLLOW_GLIDE_TIME_CONSTANT_MS = 300;
const FOLLOW_GLIDE_MIN_PX_PER_S = 30;
const FOLLOW_FRAME_MAX_MS = 50;
// A manual scroll is over once the wheel has rested this long; the place it left is then handed to the recogniser.
const FOLLOW_SEEK_DELAY_MS = 400;
// The recogniser gets the script's words as they stand, punctuation and all (a full stop ends a sentence for its
// language model); the mark and the measuring use the word without what surrounds it.
const FOLLOW_WORD_PATTERN = /\S+/g;
const FOLLOW_WORD_CORE = /[\p{L}\p{N}](?:.*[\p{L}\p{N}])?/u;

const FOLLOW_MIC_FAILED_TEXT = "Following needs the microphone, and it couldn't be opened.";
const FOLLOW_MIC_LOST_TEXT = 'The microphone was disconnected, so following stopped.';
const FOLLOW_TITLE = 'Follow my words';

const followVoiceModeButtons = document.querySelectorAll('.voice-mode-btn');
const followMarkButton = document.getElementById('follow-mark');
const followStatus = document.getElementById('follow-status');
const followNotice = document.getElementById('follow-notice');
const followNoticeText = document.getElementById('follow-notice-text');
const followWordMark = document.createElement('div');
followWordMark.id = 'follow-word-mark';
followWordMark.className = 'hidden';

// Stored under FOLLOW_KEY; the defaults keep today's voice mode.
const followSettings = { voiceMode: 'pause', markWord: true };

const follow = {
  // Bumped whenever following starts or ends, so whatever an earlier start still awaits is dropped on arrival.
  generation: 0,
  session: null,
  node: null,
  nodes: [],
  nodeOf: new Uint32Array(0),
  starts: null,
  ends: null,
  words: [],
  current: -1,
  targetY: 0,
  // The presenter scrolled: the view stays where they put it until they click a word or read near the view.
  suspended: false,
  seekTimer: null,
  lastFrameAt: null,
  range: null,
  pending: [],
  pendingBytes: 0,
  sending: false,
  listening: null,
};

function isFollowChosen() {
  return followSettings.voiceMode === 'follow';
}

// ---------- Settings ----------

function loadFollowSettings() {
  const record = storedRecord(FOLLOW_KEY, 'Failed to load follow settings:');
  if (!record) return;
  if (FOLLOW_VOICE_MODES.includes(record.voiceMode)) followSettings.voiceMode = record.voiceMode;
  if (typeof record.markWord === 'boolean') followSettings.markWord = record.markWord;
}

function showFollowSettings() {
  for (const button of followVoiceModeButtons) setPressed(button, button.dataset.voiceMode === followSettings.voiceMode);
  setPressed(followMarkButton, followSettings.markWord);
  const title = isFollowChosen() ? FOLLOW_TITLE : btnVoice.dataset.pauseTitle;
  btnVoice.title = title;
  btnVoiceEdit.title = title;
}

function saveFollowSettings() {
  store(FOLLOW_KEY, JSON.stringify(followSettings));
}

// A change during playback switches the running voice mode over at once.
async function chooseVoiceMode(mode) {
  if (mode === followSettings.voiceMode) return;
  followSettings.voiceMode = mode;
  saveFollowSettings();
  showFollowSettings();
  if (mode === 'pause') hideFollowMessage();
  if (isPlaybackLive() && (scrollMode === 'voice' || scrollMode === 'follow')) {
    await toggleVoiceMode();
    await toggleVoiceMode();
  }
}

function toggleFollowMark() {
  followSettings.markWord = !followSettings.markWord;
  saveFollowSettings();
  showFollowSettings();
  markFollowWord();
}

// ---------- Messages ----------

// In the panel beside the mode choice, and over the play view while it shows, with the offer to switch.
function showFollowMessage(text) {
  followStatus.textContent = text;
  followStatus.classList.remove('hidden');
  followNoticeText.textContent = text;
  followNotice.classList.remove('hidden');
}

function hideFollowMessage() {
  followStatus.classList.add('hidden');
  followNotice.classList.add('hidden');
}

function followErrorText(err) {
  return typeof err === 'string' ? err : err && typeof err.message === 'string' ? err.message : String(err);
}

// The offer: the level-based mode, from now on, and at once when the script is playing.
function switchToPauseWhenSilent() {
  hideFollowMessage();
  chooseVoiceMode('pause');
  if (isPlaybackLive() && scrollMode === 'manual') toggleVoiceMode();
}

// ---------- The script's words ----------

// Words as offsets into the play view's text nodes, in reading order, split at white space as the reading time
// counts them; `words` is what the recogniser gets. Section titles and cues are elements of their own and are
// not read aloud, so only the view's own text nodes count.
function indexFollowWords() {
  const nodes = [];
  const nodeOf = [];
  const starts = [];
  const ends = [];
  const words = [];
  for (const node of scrollText.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    nodes.push(node);
    for (const match of node.data.matchAll(FOLLOW_WORD_PATTERN)) {
      const core = FOLLOW_WORD_CORE.exec(match[0]);
      const start = match.index + (core ? core.index : 0);
      nodeOf.push(nodes.length - 1);
      starts.push(start);
      ends.push(core ? start + core[0].length : match.index + match[0].length);
      words.push(match[0]);
    }
  }
  follow.node = nodes.length > 0 ? nodes[0] : null;
  follow.nodes = nodes;
  follow.nodeOf = Uint32Array.from(nodeOf);
  follow.starts = Int32Array.from(starts);
  follow.ends = Int32Array.from(ends);
  follow.words = words;
  follow.range = document.createRange();
}

// The first box of a word (one broken over two lines has two), in the text's own coordinates: unscrolled and
// unmirrored, so the same numbers hold whichever way the view is flipped.
function followWordBox(index) {
  const range = follow.range;
  const node = follow.nodes[follow.nodeOf[index]];
  range.setStart(node, follow.starts[index]);
  range.setEnd(node, follow.ends[index]);
  const boxes = range.getClientRects();
  const word = boxes.length > 0 ? boxes[0] : range.getBoundingClientRect();
  return followTextBox(word);
}

function followTextBox(visual) {
  const text = scrollText.getBoundingClientRect();
  const flipX = scrollContainer.classList.contains('mirror-x');
  const flipY = scrollContainer.classList.contains('mirror-y');
  return {
    top: flipY ? text.bottom - visual.bottom : visual.top - text.top,
    bottom: flipY ? text.bottom - visual.top : visual.bottom - text.top,
    left: flipX ? text.right - visual.right : visual.left - text.left,
    right: flipX ? text.right - visual.left : visual.right - text.left,
    width: text.width,
  };
}

// Where the text's top lies in the view when it is not scrolled (the view's padding), in layout pixels.
function followTextOrigin() {
  const view = scrollContainer.getBoundingClientRect();
  const text = scrollText.getBoundingClientRect();
  const top = scrollContainer.classList.contains('mirror-y') ? view.bottom - text.bottom : text.top - view.top;
  return top + scrollY;
}

// The first word whose line reaches below `y` (text coordinates), by halving: a few measurements for any length.
function followWordBelow(y) {
  let low = 0;
  let high = follow.starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (followWordBox(middle).bottom > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

// ---------- Where the text goes ----------

// The scroll position that puts a word on the reading line. Across a line the target creeps down with the word's
// place in it, so reading along a line moves the text steadily instead of in one step per line.
function followTargetFor(index) {
  const box = followWordBox(index);
  const across = box.width > 0 ? Math.min(1, Math.max(0, (box.left + box.right) / 2 / box.width)) : 0;
  const y = box.top + (box.bottom - box.top) * across;
  return Math.max(0, y + followTextOrigin() - readingLineY());
}

function followWordInView(index) {
  const box = followWordBox(index);
  const origin = followTextOrigin() - scrollY;
  return box.bottom + origin > 0 && box.top + origin < scrollContainer.clientHeight;
}

// `backward`: the presenter chose this word, so the text may move back to it; the recogniser's reports only ever
// move it forward. `jump`: a re-found place far away is shown at once rather than scrolled through.
function aimAtFollowWord(index, { backward = false, jump = false } = {}) {
  const target = followTargetFor(index);
  follow.targetY = backward ? target : Math.max(target, follow.targetY, scrollY);
  if (jump && !isPaused && Math.abs(follow.targetY - scrollY) > scrollContainer.clientHeight / 2) {
    stopScrolling();
    scrollY = follow.targetY;
    applyScrollPosition();
    updateProgress();
    return;
  }
  glideToFollowTarget();
}

// Runs frames only while the text still has a way to go, so a presenter who is silent costs no frames.
function glideToFollowTarget() {
  if (animFrameId !== null || isPaused || follow.suspended) return;
  if (Math.abs(follow.targetY - scrollY) < 0.5) return;
  follow.lastFrameAt = null;
  animFrameId = requestAnimationFrame(followGlideStep);
}

function followGlideStep(now) {
  animFrameId = null;
  const elapsed = follow.lastFrameAt === null ? 1000 / 60 : Math.min(FOLLOW_FRAME_MAX_MS, now - follow.lastFrameAt);
  follow.lastFrameAt = now;
  const distance = follow.targetY - scrollY;
  const speed = Math.max(FOLLOW_GLIDE_MIN_PX_PER_S, (Math.abs(distance) * 1000) / FOLLOW_GLIDE_TIME_CONSTANT_MS);
  const step = Math.min(Math.abs(distance), (speed * elapsed) / 1000);
  scrollY = Math.abs(distance) - step < 0.5 ? follow.targetY : scrollY + Math.sign(distance) * step;
  applyScrollPosition();
  updateProgress();
  if (scrollY !== follow.targetY) animFrameId = requestAnimationFrame(followGlideStep);
}

// A tint behind the word, placed in the text's own coordinates so it moves and mirrors with the text. (The
// highlight API would need no element, but WebKit paints highlights only in selectable text and misses repaints
// when one moves.)
function markFollowWord() {
  const shown = followSettings.markWord && follow.current >= 0 && scrollMode === 'follow' && follow.node !== null;
  followWordMark.classList.toggle('hidden', !shown);
  if (!shown) return;
  const box = followWordBox(follow.current);
  followWordMark.style.transform = `translate(${box.left}px, ${box.top}px)`;
  followWordMark.style.width = `${box.right - box.left}px`;
  followWordMark.style.height = `${box.bottom - box.top}px`;
}

// ---------- The host's reports ----------

function onFollowPosition(event) {
  const report = event && event.payload;
  if (!report || follow.session === null || report.session !== follow.session || scrollMode !== 'follow') return;
  const word = report.word;
  if (!Number.isInteger(word) || word < 0 || word >= follow.starts.length) return;
  follow.current = word;
  markFollowWord();
  if (follow.suspended) {
    if (!followWordInView(word)) return;
    follow.suspended = false;
    clearTimeout(follow.seekTimer);
  }
  aimAtFollowWord(word, { jump: report.relock === true });
}

function onFollowError(event) {
  const report = event && event.payload;
  if (!report || follow.session === null || report.session !== follow.session) return;
  endFollowing(typeof report.message === 'string' && report.message ? report.message : 'Following stopped.');
}

// Once per document, before the first session can report anything.
function listenForFollowEvents() {
  if (!follow.listening) {
    follow.listening = Promise.all([
      __HOST__.event.listen('follow://position', onFollowPosition),
      __HOST__.event.listen('follow://error', onFollowError),
    ]).catch((err) => {
      follow.listening = null;
      throw err;
    });
  }
  return follow.listening;
}

// ---------- The presenter's own moves ----------

// Wheel and line keys: the view stays where the presenter put it; once they rest, the recogniser is told to look
// for the words there.
function noteManualScroll() {
  if (scrollMode !== 'follow') return;
  follow.suspended = true;
  stopScrolling();
  follow.targetY = scrollY;
  clearTimeout(follow.seekTimer);
  follow.seekTimer = setTimeout(seekToReadingLine, FOLLOW_SEEK_DELAY_MS);
}

function seekToReadingLine() {
  follow.seekTimer = null;
  if (scrollMode !== 'follow' || follow.starts.length === 0) return;
  const word = Math.min(follow.starts.length - 1, followWordBelow(scrollY + readingLineY() - followTextOrigin()));
  sendFollowSeek(word);
}

function sendFollowSeek(word) {
  if (follow.session === null) return;
  __HOST__.core.invoke('follow.seek', { session: follow.session, word })
    .catch((err) => console.warn('Failed to move following:', err));
}

// The word under a click (text coordinates), or null off the words.
function followWordAtPoint(x, y) {
  const count = follow.starts.length;
  const first = followWordBelow(y);
  if (first >= count) return null;
  const line = followWordBox(first);
  if (y < line.top) return null;
  let nearest = first;
  let nearestDistance = Infinity;
  for (let i = first; i < count; i++) {
    const box = followWordBox(i);
    if (box.top >= line.bottom) break;
    if (x >= box.left && x <= box.right) return i;
    const distance = Math.min(Math.abs(x - box.left), Math.abs(x - box.right));
    if (distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  return nearest;
}

function onFollowClick(event) {
  if (scrollMode !== 'follow' || follow.session === null || !isPlaybackLive()) return;
  const point = followTextBox({ left: event.clientX, right: event.clientX, top: event.clientY, bottom: event.clientY });
  const word = followWordAtPoint(point.left, point.top);
  if (word === null) return;
  follow.suspended = false;
  clearTimeout(follow.seekTimer);
  follow.current = word;
  markFollowWord();
  sendFollowSeek(word);
  stopScrolling();
  aimAtFollowWord(word, { backward: true });
}

// ---------- Sound to the host ----------

function queueFollowChunk(bytes) {
  if (follow.session === null || isPaused) return;
  follow.pending.push(bytes);
  follow.pendingBytes += bytes.length;
  while (follow.pendingBytes > FOLLOW_BACKLOG_MAX_BYTES) follow.pendingBytes -= follow.pending.shift().length;
  if (!follow.sending) sendFollowAudio();
}

// Whole chunks up to the most one call carries.
function takeFollowBytes() {
  let size = 0;
  let count = 0;
  while (count < follow.pending.length && size + follow.pending[count].length <= FOLLOW_SEND_MAX_BYTES) {
    size += follow.pending[count].length;
    count += 1;
  }
  const taken = follow.pending.splice(0, Math.max(1, count));
  follow.pendingBytes -= taken.reduce((sum, chunk) => sum + chunk.length, 0);
  if (taken.length === 1) return taken[0];
  const bytes = new Uint8Array(taken.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of taken) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// One call at a time, so the host hears the sound in order; what arrives meanwhile goes out together next.
async function sendFollowAudio() {
  const generation = follow.generation;
  follow.sending = true;
  while (follow.pending.length > 0 && generation === follow.generation) {
    const session = follow.session;
    const samples = followBase64(takeFollowBytes());
    try {
      await __HOST__.core.invoke('follow.audio', { session, rate: FOLLOW_SAMPLE_RATE, samples });
    } catch (err) {
      if (generation === follow.generation) endFollowing(followErrorText(err));
      return;
    }
  }
  if (generation === follow.generation) follow.sending = false;
}

// ---------- Starting and ending ----------

// The begin-playback step in follow mode (after the countdown), and the play-mode voice button switching it on.
// Gives "running", "failed" (the panel says why; the text waits, paused) or "abandoned" (stopped meanwhile).
async function beginFollowing() {
  const generation = ++follow.generation;
  const abandoned = () => generation !== follow.generation;
  stopScrolling();
  scrollMode = 'follow';
  setVoiceActive(true);
  setPauseEnabled(true);
  hideFollowMessage();
  resetTimeLeft(); // a time at constant speed means nothing here
  indexFollowWords();
  scrollText.append(followWordMark);
  Object.assign(follow, { current: -1, targetY: scrollY, suspended: false, pending: [], pendingBytes: 0, sending: false });

  let answer;
  try {
    await listenForFollowEvents();
    answer = await __HOST__.core.invoke('follow.start', { words: follow.words });
    if (!answer || !Number.isInteger(answer.session)) throw new Error('Malformed answer from the host');
  } catch (err) {
    if (abandoned()) return 'abandoned';
    endFollowing(followErrorText(err));
    return 'failed';
  }
  if (abandoned()) {
    stopFollowSession(answer.session);
    return 'abandoned';
  }
  follow.session = answer.session;

  // The voice path's own start: permission, the chosen device, the audio context; it logs any failure.
  const opened = await runVoiceStart();
  if (abandoned()) return 'abandoned';
  if (!opened || scrollMode !== 'follow' || !audioContext) {
    endFollowing(FOLLOW_MIC_FAILED_TEXT);
    return 'failed';
  }
  return (await openFollowSound(generation)) ? 'running' : abandoned() ? 'abandoned' : 'failed';
}

async function openFollowSound(generation) {
  try {
    const opened = await openFollowCapture(audioContext, audioStream, {
      onChunk: queueFollowChunk,
      onLost: () => endFollowing(FOLLOW_MIC_LOST_TEXT),
      wanted: () => generation === follow.generation,
    });
    return opened;
  } catch (err) {
    if (generation !== follow.generation) return false;
    console.error('Failed to start following:', err);
    endFollowing(FOLLOW_MIC_FAILED_TEXT);
    return false;
  }
}

// A new microphone chosen while following: the session goes on with the new device's sound.
async function restartFollowCapture() {
  if (follow.session === null || !audioContext) return;
  const generation = follow.generation;
  closeFollowCapture();
  stopVAD();
  const opened = await runVoiceStart();
  if (generation !== follow.generation) return;
  if (!opened || scrollMode !== 'follow' || !audioContext) {
    endFollowing(FOLLOW_MIC_FAILED_TEXT);
    return;
  }
  await openFollowSound(generation);
}

function stopFollowSession(session) {
  if (typeof session !== 'number') return;
  __HOST__.core.invoke('follow.stop', { session }).catch((err) => console.warn('Failed to stop following:', err));
}

// Ends the session, the sound and the glide; the text stays where it is.
function closeFollowing() {
  follow.generation += 1;
  stopScrolling();
  clearTimeout(follow.seekTimer);
  follow.seekTimer = null;
  closeFollowCapture();
  stopVAD();
  stopFollowSession(follow.session);
  Object.assign(follow, { session: null, current: -1, suspended: false, pending: [], pendingBytes: 0, sending: false });
  followWordMark.classList.add('hidden');
  followWordMark.remove();
}

// Following can't go on: the text waits where it is, paused, and the message says why.
function endFollowing(message) {
  if (scrollMode !== 'follow') return;
  closeFollowing();
  scrollMode = 'manual';
  setVoiceActive(false);
  isPaused = true;
  showPauseButton(true);
  setPauseEnabled(true);
  showFollowMessage(message);
}

// Stop: everything of following ends before edit mode shows.
function stopFollowing() {
  closeFollowing();
  setVoiceActive(false);
  followNotice.classList.add('hidden');
}

// The play-mode voice button, with "Follow my words" chosen or running.
async function toggleFollowing() {
  if (scrollMode === 'follow') {
    closeFollowing();
    scrollMode = 'manual';
    preferVoiceMode = false;
    setVoiceActive(false);
    setPauseEnabled(true);
    saveSettings();
    if (!isPaused) startScrolling();
    return;
  }
  preferVoiceMode = true;
  if (isPaused) {
    isPaused = false;
    showPauseButton(false);
  }
  const outcome = await beginFollowing();
  if (outcome === 'abandoned') return;
  if (outcome === 'failed') preferVoiceMode = false;
  saveSettings();
}

function startFollowControls() {
  btnVoice.dataset.pauseTitle = btnVoice.title;
  loadFollowSettings();
  showFollowSettings();
  for (const button of followVoiceModeButtons) button.addEventListener('click', () => chooseVoiceMode(button.dataset.voiceMode));
  followMarkButton.addEventListener('click', toggleFollowMark);
  document.getElementById('follow-notice-switch').addEventListener('click', switchToPauseWhenSilent);
  document.getElementById('follow-notice-dismiss').addEventListener('click', () => followNotice.classList.add('hidden'));
  scrollContainer.addEventListener('wheel', noteManualScroll, { passive: true });
  scrollContainer.addEventListener('click', onFollowClick);
  // A new font, size or width moves the words under the mark.
  new ResizeObserver(() => markFollowWord()).observe(scrollText);
}
