'use strict';

// ---------- Constants ----------

const TEXT_KEY = 'quorprompter-text';
const SETTINGS_KEY = 'quorprompter-settings';
const ONBOARDING_KEY = 'quorprompter-onboarding-seen';
const VOICE_HINT_KEY = 'quorprompter-voice-hint-seen';
// Presenter controls live under their own key, so the settings record keeps exactly the fields it always had.
const PRESENTER_KEY = 'quorprompter-presenter';

const WORDS_PER_MINUTE = 140;

const RING_CIRCUMFERENCE = 326.73;
const SCROLL_PX_PER_SPEED_STEP = 0.125;
const CROSSFADE_MS = 150;
const END_OF_SCRIPT_TEXT = '— end of script —';

const SPEED_MIN = 1;
const SPEED_MAX = 10;
const SPEED_STEP = 1;
const COUNTDOWN_MIN = 0;
const COUNTDOWN_MAX = 10;
const SETTINGS_WIDTH = 280;
const LIGHT_SCHEME_QUERY = '(prefers-color-scheme: light)';

const DEFAULT_WIDTH = 400;
const DEFAULT_HEIGHT = 250;
const RESET_SETTLE_MS = 50;
const ONBOARDING_FADE_MS = 200;
const VOICE_HINT_MS = 6000;

const VAD_FFT_SIZE = 256;
const VAD_SMOOTHING = 0.3;
const VAD_SILENCE_DELAY = 300;
const MIC_LEVEL_FULL_SCALE = 80; // the mean bin value that fills the voice button
const MIC_LEVEL_HOT_PERCENT = 85;

// The automatic threshold learns the room from one level sample per 50 ms over the last 5 s, whatever the display's
// frame rate. A low percentile is the quiet between words, so talking from the first moment is not taken for noise.
const NOISE_SAMPLE_MS = 50;
const NOISE_WINDOW_SAMPLES = 100;
const NOISE_MIN_SAMPLES = 20;
const NOISE_PERCENTILE = 0.1;
const AUTO_THRESHOLD_MARGIN = 8;

// Ctrl+Alt+Shift with a key GNOME, KDE and Xfce leave free: their own bindings use Ctrl+Alt+arrows and
// Shift+Ctrl+Alt+arrows (workspaces), Super, Ctrl+Alt+T/L/Del, Ctrl+Alt+Shift+R (GNOME's screencast) and
// Ctrl+Alt+Shift+Del/PgUp/PgDown (KDE's log-out and shut-down).
const SHORTCUT_ACTIONS = ['pause', 'faster', 'slower', 'stop'];
const DEFAULT_SHORTCUTS = {
  pause: '<Control><Alt><Shift>space',
  faster: '<Control><Alt><Shift>equal',
  slower: '<Control><Alt><Shift>minus',
  stop: '<Control><Alt><Shift>x',
};
const SHORTCUTS_UNAVAILABLE_TEXT = 'Global shortcuts are unavailable';
const SHORTCUT_UNSET_TEXT = 'None';
const SHORTCUT_RECORDING_TEXT = 'Press keys…';

const UPDATING_TEXT = 'Updating…';
const UPDATE_FAILED_TEXT = 'Update failed';
const RETRY_TEXT = 'Retry';

// The markup holds the texts that are true everywhere; these are used only where the host keeps the window out of
// screen capture.
const WELCOME_TEXT_CAPTURE_EXCLUDED =
  'This window stays on top and is invisible to screen recording. Paste your script, position the window, and press Start.';
const PLACEHOLDER_CAPTURE_EXCLUDED = 'Paste your script here and press Start — this overlay is invisible to screen recording';

const ICON_ATTRS = 'class="icon" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
  'stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"';
const PLAY_ICON = `<svg ${ICON_ATTRS}><path d="M7 4v16l13 -8l-13 -8"/></svg>`;
const PAUSE_ICON = `<svg ${ICON_ATTRS}>` +
  '<path d="M6 6a1 1 0 0 1 1 -1h2a1 1 0 0 1 1 1v12a1 1 0 0 1 -1 1h-2a1 1 0 0 1 -1 -1l0 -12"/>' +
  '<path d="M14 6a1 1 0 0 1 1 -1h2a1 1 0 0 1 1 1v12a1 1 0 0 1 -1 1h-2a1 1 0 0 1 -1 -1l0 -12"/></svg>';

// ---------- Elements ----------

const byId = (id) => document.getElementById(id);

const editMode = byId('edit-mode');
const playMode = byId('play-mode');
const welcomeBanner = byId('welcome-banner');
const welcomeText = welcomeBanner.querySelector('.welcome-text');
const textInput = byId('text-input');
const readingTime = byId('reading-time');
const btnPlay = byId('btn-play');
const btnPause = byId('btn-pause');
const btnStop = byId('btn-stop');
const btnVoice = byId('btn-voice');
const btnVoiceEdit = byId('btn-voice-edit');
const speedLabel = byId('speed-label');
const speedLabelEdit = byId('speed-label-edit');
const countdownOverlay = byId('countdown-overlay');
const countdownNumber = byId('countdown-number');
const countdownRingProgress = byId('countdown-ring-progress');
const scrollContainer = byId('scroll-container');
const scrollText = byId('scroll-text');
const playToolbar = playMode.querySelector('.toolbar');
const progressFill = byId('scroll-progress-fill');
const voiceHint = byId('voice-hint');
const settingsPanel = byId('settings-panel');
const settingsButtons = document.querySelectorAll('.btn-settings');
const opacitySlider = byId('opacity-slider');
const fontSizeSlider = byId('font-size-slider');
const fontSizeValue = byId('font-size-value');
const fontSelect = byId('font-select');
const alignButtons = document.querySelectorAll('.align-btn');
const themeSelect = byId('theme-select');
const micSelect = byId('mic-select');
const sensitivitySlider = byId('sensitivity-slider');
const sensitivityValue = byId('sensitivity-value');
const countdownSlider = byId('countdown-slider');
const countdownValue = byId('countdown-value');
const updateToast = byId('update-toast');
const updateToastText = byId('update-toast-text');
const updateToastBtn = byId('update-toast-btn');
const timeLeftLabel = byId('time-left');
const mirrorXButton = byId('mirror-x');
const mirrorYButton = byId('mirror-y');
const autoThresholdButton = byId('auto-threshold');
const shortcutsUnavailable = byId('shortcuts-unavailable');
const shortcutButtons = document.querySelectorAll('.shortcut-btn');

const lightSchemeQuery = window.matchMedia(LIGHT_SCHEME_QUERY);

// ---------- State ----------

let speed = 3;
let scrollY = 0;
let animFrameId = null;
let isPaused = false;
let scrollMode = 'manual';
let preferVoiceMode = false;
let isSpeaking = false;
let countdownSeconds = 3;
let countdownRingFrameId = null;
let countdownCallback = null;
// The 150 ms step of a Start that has not shown play mode yet; Stop cancels it.
let startTimer = null;

let vadThreshold = 15;
let selectedDeviceId = '';
let micListLoaded = false;
let audioStream = null;
let audioContext = null;
let analyser = null;
let vadSilenceTimer = null;
// The analyser's bins, read into the same buffer every frame.
let levelBins = null;
// Bumped by every voice start and stop, so a start that finishes late can tell it was abandoned.
let vadGeneration = 0;

let settingsOpen = false;
// Window resizes run one after another, each reading the size the previous one left.
let windowTasks = Promise.resolve();

let voiceHintTimer = null;
let flashFrameId = null;

// Stored under PRESENTER_KEY; the defaults are the behaviour of a prompter without these controls.
const presenter = {
  mirrorX: false,
  mirrorY: false,
  autoThreshold: false,
  shortcuts: { ...DEFAULT_SHORTCUTS },
};
// The learned noise floor: a ring of level samples and their histogram, so a percentile costs no sort.
const noiseSamples = new Uint8Array(NOISE_WINDOW_SAMPLES);
const noiseHistogram = new Uint16Array(256);
let noiseSampleCount = 0;
let noiseSampleNext = 0;
let noiseSampledAt = -Infinity;
let noiseFloor = null;
// Only the answer to the latest shortcuts.configure is shown.
let shortcutsGeneration = 0;
let recordingShortcut = null;

// ---------- Storage ----------

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch (err) {
    console.warn(`Failed to read ${key}:`, err);
    return null;
  }
}

// A full quota is not the user's problem: the stored copy simply keeps its last good value.
function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (err) {
    console.warn(`Failed to store ${key}:`, err);
  }
}

// A stored JSON object, or null when there is none or it is unreadable (which is logged with `failureText`).
function storedRecord(key, failureText) {
  const text = readStored(key);
  if (!text) return null;
  try {
    const record = JSON.parse(text);
    return record !== null && typeof record === 'object' ? record : null;
  } catch (err) {
    console.warn(failureText, err);
    return null;
  }
}

function isSeen(key) {
  return Boolean(readStored(key));
}

// ---------- Script editing ----------

function formatReadingTime(words) {
  const totalSeconds = Math.round((words * 60) / readingWordsPerMinute());
  if (totalSeconds < 60) {
    return `~0:${String(Math.max(1, totalSeconds)).padStart(2, '0')}`;
  }
  const minutes = Math.floor(totalSeconds / 60);
  const seconds = totalSeconds % 60;
  return `~${minutes}:${String(seconds).padStart(2, '0')}`;
}

// trim() and \s cover exactly the Unicode white space of the reading-time rules.
function updateReadingTime() {
  const text = textInput.value.trim();
  if (!text) {
    readingTime.textContent = '';
    btnPlay.classList.remove('ready');
    return;
  }
  btnPlay.classList.add('ready');
  readingTime.textContent = formatReadingTime(countWordsToRead(text));
}

function onScriptInput() {
  store(TEXT_KEY, textInput.value);
  updateReadingTime();
}

function restoreScript() {
  const stored = readStored(TEXT_KEY);
  if (stored) textInput.value = stored;
  updateReadingTime();
}

// ---------- Mode crossfades ----------

// A mode on its way out takes no keys or clicks: its handlers would act on a state that is already being left.
function fadeOutMode(mode) {
  mode.classList.add('fade-out');
  mode.inert = true;
}

function showMode(from, to) {
  from.classList.add('hidden');
  from.classList.remove('fade-out');
  from.inert = false;
  to.classList.remove('hidden');
  to.classList.add('fade-out');
  void to.offsetWidth; // render the transparent state first, so the fade-in runs
  to.classList.remove('fade-out');
}

function isModeSettled(mode) {
  return !mode.classList.contains('hidden') && !mode.classList.contains('fade-out');
}

// Play mode shows, no countdown is pending and no fade is under way.
function isPlaybackLive() {
  return isModeSettled(playMode) && countdownCallback === null;
}

// Focus that was left behind in a mode that has gone moves on; focus the user has put elsewhere (the settings
// panel, the title bar) stays where it is.
function moveFocusIfLost(target) {
  const active = document.activeElement;
  if (!active || active === document.body || editMode.contains(active) || playMode.contains(active)) target.focus();
}

// ---------- Playback ----------

function setPauseEnabled(enabled) {
  btnPause.disabled = !enabled;
  btnPause.classList.toggle('disabled', !enabled);
}

function showPauseButton(paused) {
  btnPause.innerHTML = paused ? PLAY_ICON : PAUSE_ICON;
  btnPause.title = paused ? 'Resume' : 'Pause';
}

function setProgress(fraction) {
  if (!fillMovesOnScreen(fraction)) return;
  progressFill.style.transform = `scaleX(${fraction})`;
  progressFill.classList.toggle('complete', fraction >= 1);
}

function applyScrollPosition() {
  if (textMovesOnScreen(scrollY)) scrollText.style.transform = `translateY(${-scrollY}px)`;
}

function clearScrollPosition() {
  scrollText.style.transform = '';
  forgetTextOnScreen();
}

function startPlayback() {
  // Only from a settled edit mode: a second click during the fade must not start twice.
  if (!isModeSettled(editMode)) return;
  const script = textInput.value.trim();
  if (!script) return;

  const endMarker = document.createElement('div');
  endMarker.className = 'end-of-script';
  endMarker.textContent = END_OF_SCRIPT_TEXT;
  scrollText.replaceChildren(...playViewNodes(script), endMarker);
  maxScrollCache = null;

  scrollY = 0;
  isPaused = false;
  clearScrollPosition();
  setProgress(0);
  resetTimeLeft();
  showPauseButton(false);

  fadeOutMode(editMode);
  startTimer = setTimeout(() => {
    startTimer = null;
    showMode(editMode, playMode);
    placeAtStart();
    showSectionMarks();
    retireWelcomeBanner();
    startWithCountdown(beginPlayback);
  }, CROSSFADE_MS);
}

async function beginPlayback() {
  showVoiceHint();
  if (preferVoiceMode && isFollowChosen()) {
    moveFocusIfLost(btnPause);
    await beginFollowing();
    return;
  }
  if (preferVoiceMode) {
    scrollMode = 'voice';
    setVoiceActive(true);
    setPauseEnabled(false);
  }
  moveFocusIfLost(btnPause.disabled ? btnStop : btnPause);
  if (scrollMode === 'voice') {
    if (!(await runVoiceStart())) return;
    if (scrollMode !== 'voice') setPauseEnabled(true);
  }
  if (!isPaused) startScrolling();
}

// The overlay stops the pointer; inert stops the keyboard reaching what lies under it.
function showCountdownOverlay(shown) {
  countdownOverlay.classList.toggle('hidden', !shown);
  playToolbar.inert = shown;
  scrollContainer.inert = shown;
}

function restartCountdownTick() {
  countdownNumber.style.animation = 'none';
  void countdownNumber.offsetWidth;
  countdownNumber.style.animation = '';
}

function startWithCountdown(action) {
  const seconds = countdownSeconds;
  if (seconds <= 0) {
    action();
    return;
  }
  countdownCallback = action;
  showCountdownOverlay(true);
  countdownNumber.textContent = String(seconds);
  countdownRingProgress.setAttribute('stroke-dashoffset', '0');
  restartCountdownTick();

  const startTime = performance.now();
  const total = seconds * 1000;
  let lastShown = seconds;

  const onFrame = (now) => {
    const elapsed = now - startTime;
    const fraction = Math.min(1, Math.max(0, elapsed / total));
    countdownRingProgress.setAttribute('stroke-dashoffset', (RING_CIRCUMFERENCE * fraction).toFixed(2));
    const remaining = seconds - Math.floor(elapsed / 1000);
    if (remaining < lastShown && remaining > 0) {
      countdownNumber.textContent = String(remaining);
      restartCountdownTick();
      lastShown = remaining;
    }
    if (elapsed >= total) {
      countdownRingFrameId = null;
      countdownCallback = null;
      showCountdownOverlay(false);
      action();
    } else {
      countdownRingFrameId = requestAnimationFrame(onFrame);
    }
  };
  countdownRingFrameId = requestAnimationFrame(onFrame);
}

function cancelCountdown() {
  if (countdownRingFrameId !== null) {
    cancelAnimationFrame(countdownRingFrameId);
    countdownRingFrameId = null;
  }
  showCountdownOverlay(false);
}

function skipCountdown() {
  cancelCountdown();
  const action = countdownCallback;
  countdownCallback = null;
  if (action) action();
}

// How far the text can move, measured again only when the text or its container changes size: reading
// scrollHeight after the frame's transform write would cost a layout every frame.
let maxScrollCache = null;
new ResizeObserver(() => {
  maxScrollCache = null;
}).observe(scrollText);
new ResizeObserver(() => {
  maxScrollCache = null;
}).observe(scrollContainer);

function maxScroll() {
  if (maxScrollCache === null) maxScrollCache = scrollText.scrollHeight - scrollContainer.clientHeight;
  return maxScrollCache;
}

function updateProgress() {
  const max = maxScroll();
  if (max <= 0) return;
  setProgress(Math.min(1, scrollY / max));
}

// Runs on the display frames where something is drawn differently (scroll-wake.js).
function scrollStep(now) {
  animFrameId = null;
  if (scrollMode === 'voice') checkVoiceLevel();
  advanceScroll(now);
}

function advanceScroll(now) {
  const frames = framesSinceLastStep(now);
  const step = pixelsToMove(now, frames);
  if (scrollMode === 'manual' || isSpeaking) {
    scrollY += step;
    applyScrollPosition();
  }
  updateProgress();
  trackTimeLeft(now, frames);
  scheduleScrollStep(now);
}

function startScrolling() {
  if (animFrameId !== null || isScrollLoopWaiting()) return;
  if (scrollMode === 'follow') return glideToFollowTarget();
  restartFrameMeter();
  restartPaceClock();
  requestScrollFrame();
}

function stopScrolling() {
  cancelScrollWake();
  if (animFrameId === null) return;
  cancelAnimationFrame(animFrameId);
  animFrameId = null;
}

function togglePause() {
  if (!isPlaybackLive()) return;
  isPaused = !isPaused;
  showPauseButton(isPaused);
  if (isPaused) stopScrolling();
  else startScrolling();
}

function onScrollWheel(event) {
  event.preventDefault();
  scrollY = Math.max(0, scrollY + event.deltaY);
  applyScrollPosition();
}

// Takes back a Start whose fade has not ended, so the fade can't go on to play the script.
function cancelPendingStart() {
  clearTimeout(startTimer);
  startTimer = null;
  editMode.classList.remove('fade-out');
  editMode.inert = false;
  moveFocusIfLost(btnPlay);
}

function stopAndEdit() {
  if (startTimer !== null) {
    cancelPendingStart();
    return;
  }
  // Already on the way back (a second Stop during the fade).
  if (!isModeSettled(playMode)) return;

  cancelCountdown();
  countdownCallback = null;

  stopScrolling();
  rememberPlace();
  isPaused = false;
  scrollY = 0;
  clearScrollPosition();
  setProgress(0);
  resetTimeLeft();

  if (scrollMode === 'voice') {
    setVoiceActive(false);
    btnVoice.classList.remove('speaking');
    stopVAD();
  }
  if (scrollMode === 'follow') stopFollowing();
  scrollMode = 'manual';
  setPauseEnabled(true);
  syncVoiceButtons();
  hideVoiceHintNow();

  fadeOutMode(playMode);
  setTimeout(() => {
    showMode(playMode, editMode);
    showPlaceInEditor();
    moveFocusIfLost(btnPlay);
  }, CROSSFADE_MS);
}

// ---------- Voice mode ----------

// Asks the host first, because on some systems the webview can capture only once the OS lets the app record.
// Without the host's service the webview's own capture request decides.
async function requestMicPermission() {
  try {
    const invoke = __HOST__.core.invoke;
    if ((await invoke('permissions.check_microphone')) === true) return true;
    await invoke('permissions.request_microphone');
    return (await invoke('permissions.check_microphone')) === true;
  } catch (err) {
    console.warn('Microphone permission service unavailable:', err);
    return true;
  }
}

// A chosen device is demanded exactly: a missing one fails rather than silently listening to another input.
function micConstraints() {
  return { audio: selectedDeviceId ? { deviceId: { exact: selectedDeviceId } } : true };
}

function releaseCapture(stream, context) {
  if (stream) for (const track of stream.getTracks()) track.stop();
  if (context) context.close().catch((err) => console.warn('Failed to close the audio context:', err));
}

function endVoiceMode() {
  scrollMode = 'manual';
  setVoiceActive(false);
}

// `generation` is the caller's: once vadGeneration has moved on the start is abandoned, so whatever arrives
// after that is released at once and nothing else is touched. Never throws; failure leaves scrollMode "manual".
async function startVAD(generation) {
  const abandoned = () => generation !== vadGeneration;
  if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
    console.error('getUserMedia not available in this webview');
    endVoiceMode();
    return;
  }
  const granted = await requestMicPermission();
  if (abandoned()) return;
  if (!granted) {
    console.error('Microphone permission denied by OS');
    endVoiceMode();
    return;
  }
  let stream = null;
  let context = null;
  try {
    stream = await navigator.mediaDevices.getUserMedia(micConstraints());
    if (abandoned()) {
      releaseCapture(stream, null);
      return;
    }
    context = new AudioContext();
    const source = context.createMediaStreamSource(stream);
    const node = context.createAnalyser();
    node.fftSize = VAD_FFT_SIZE;
    node.smoothingTimeConstant = VAD_SMOOTHING;
    source.connect(node); // and to nothing else: the microphone is measured, never played back
    audioStream = stream;
    audioContext = context;
    analyser = node;
    levelBins = new Uint8Array(node.frequencyBinCount);
  } catch (err) {
    releaseCapture(stream, context);
    if (abandoned()) return;
    console.error('Mic access failed:', err?.name, err?.message);
    endVoiceMode();
  }
}

// Safe with nothing open; also abandons a start that is still waiting.
function stopVAD() {
  vadGeneration += 1;
  clearTimeout(vadSilenceTimer);
  vadSilenceTimer = null;
  releaseCapture(audioStream, audioContext);
  audioStream = null;
  audioContext = null;
  analyser = null;
  isSpeaking = false;
  btnVoice.classList.remove('speaking', 'hot');
  btnVoice.style.setProperty('--mic-level', '0%');
  forgetNoiseFloor();
}

function showMicLevel(mean) {
  // Multiplying first keeps the percentage exact for every mean of 128 bytes, so halves round upward.
  const percent = Math.min(100, Math.round((mean * 100) / MIC_LEVEL_FULL_SCALE));
  // An unchanged level is no style change: in silence nothing needs drawing.
  if (btnVoice.style.getPropertyValue('--mic-level') === `${percent}%`) return;
  btnVoice.style.setProperty('--mic-level', `${percent}%`);
  btnVoice.classList.toggle('hot', percent > MIC_LEVEL_HOT_PERCENT);
}

function endSpeech() {
  vadSilenceTimer = null;
  isSpeaking = false;
  btnVoice.classList.remove('speaking');
}

// Speech holds for VAD_SILENCE_DELAY into a quiet stretch, so the text doesn't stop between words.
function detectSpeech(mean) {
  if (mean > speechThreshold()) {
    if (vadSilenceTimer !== null) {
      clearTimeout(vadSilenceTimer);
      vadSilenceTimer = null;
    }
    if (!isSpeaking) {
      isSpeaking = true;
      btnVoice.classList.add('speaking');
    }
  } else if (isSpeaking && vadSilenceTimer === null) {
    vadSilenceTimer = setTimeout(endSpeech, VAD_SILENCE_DELAY);
  }
}

// Once per displayed frame in voice mode. Without an analyser (still opening, or failed) the text waits.
function checkVoiceLevel() {
  if (!analyser) return;
  analyser.getByteFrequencyData(levelBins);
  let sum = 0;
  for (let i = 0; i < levelBins.length; i++) sum += levelBins[i];
  const mean = sum / levelBins.length;
  showMicLevel(mean);
  if (presenter.autoThreshold) learnNoiseFloor(mean, performance.now());
  detectSpeech(mean);
}

// Opening a stream first lets the webview ask for access, which is also what makes device names readable.
async function populateMicList() {
  try {
    releaseCapture(await navigator.mediaDevices.getUserMedia({ audio: true }), null);
    const devices = await navigator.mediaDevices.enumerateDevices();
    const inputs = devices.filter((device) => device.kind === 'audioinput');
    micSelect.replaceChildren(...inputs.map((device, i) => new Option(device.label || `Microphone ${i + 1}`, device.deviceId)));
    // A stored device that is gone leaves the list without a choice rather than pretending another is in use.
    if (selectedDeviceId) micSelect.value = selectedDeviceId;
  } catch (err) {
    console.error('Failed to enumerate mic devices:', err);
  }
}

// The caller owns the start's generation, so a later switch-off, Stop or restart abandons it wherever it waits.
// Resolves false when that happened.
async function runVoiceStart() {
  const generation = ++vadGeneration;
  await startVAD(generation);
  return generation === vadGeneration;
}

function setPressed(button, pressed) {
  button.classList.toggle('active', pressed);
  button.setAttribute('aria-pressed', String(pressed));
}

function setVoiceActive(active) {
  setPressed(btnVoice, active);
}

function syncVoiceButtons() {
  setPressed(btnVoiceEdit, preferVoiceMode);
}

function sensitivityToThreshold(sensitivity) {
  return 85 - 8 * sensitivity;
}

function thresholdToSensitivity(threshold) {
  return Math.min(10, Math.max(1, Math.round((85 - threshold) / 8)));
}

function showSensitivity(threshold) {
  const sensitivity = thresholdToSensitivity(threshold);
  sensitivitySlider.value = String(sensitivity);
  sensitivityValue.textContent = String(sensitivity);
}

function toggleVoicePreference() {
  preferVoiceMode = !preferVoiceMode;
  syncVoiceButtons();
  saveSettings();
}

async function toggleVoiceMode() {
  if (!isPlaybackLive()) return;
  if (scrollMode === 'follow' || (scrollMode === 'manual' && isFollowChosen())) return toggleFollowing();
  if (scrollMode === 'voice') {
    scrollMode = 'manual';
    preferVoiceMode = false;
    setVoiceActive(false);
    btnVoice.classList.remove('speaking');
    stopVAD();
    setPauseEnabled(true);
    saveSettings();
    if (!isPaused) startScrolling();
    return;
  }
  scrollMode = 'voice';
  preferVoiceMode = true;
  setVoiceActive(true);
  setPauseEnabled(false);
  if (isPaused) {
    isPaused = false;
    showPauseButton(false);
  }
  if (!(await runVoiceStart())) return;
  if (scrollMode !== 'voice') {
    preferVoiceMode = false;
    setPauseEnabled(true);
  }
  saveSettings();
  startScrolling();
}

async function changeMicDevice() {
  selectedDeviceId = micSelect.value;
  saveSettings();
  if (scrollMode === 'follow') return restartFollowCapture();
  if (scrollMode !== 'voice') return;
  stopVAD();
  if (!(await runVoiceStart())) return;
  if (scrollMode !== 'voice') setPauseEnabled(true);
  // The restart may have replaced the first start of this playback, which then never started the loop.
  startScrolling();
}

function changeSensitivity() {
  const sensitivity = parseInt(sensitivitySlider.value, 10);
  vadThreshold = sensitivityToThreshold(sensitivity);
  sensitivityValue.textContent = String(sensitivity);
  saveSettings();
}

// ---------- Settings ----------

function setTextStyle(property, value) {
  textInput.style[property] = value;
  scrollText.style[property] = value;
}

function fontFamilyValue(family) {
  return `"${family}", sans-serif`;
}

function setAlignment(align) {
  let matched = false;
  for (const button of alignButtons) {
    const isMatch = button.dataset.align === align;
    setPressed(button, isMatch);
    matched = matched || isMatch;
  }
  if (matched) setTextStyle('textAlign', align);
}

function setOpacity(value) {
  document.body.style.setProperty('--bg-opacity', String(value));
}

function setFontSize(value) {
  setTextStyle('fontSize', `${value}px`);
  fontSizeValue.textContent = `${value}px`;
}

function setCountdownLabel() {
  countdownValue.textContent = `${countdownSeconds}s`;
}

function updateSpeedLabel() {
  const [value, unitText] = speedLabelParts();
  for (const label of [speedLabel, speedLabelEdit]) {
    const unit = document.createElement('span');
    unit.className = 'speed-unit';
    unit.textContent = unitText;
    label.replaceChildren(value, unit);
  }
}

function flashSpeedLabel() {
  const label = playMode.classList.contains('hidden') ? speedLabelEdit : speedLabel;
  if (flashFrameId !== null) cancelAnimationFrame(flashFrameId);
  for (const other of [speedLabel, speedLabelEdit]) other.classList.remove('flash');
  label.classList.add('flash');
  // Two frames: the accent colour is painted once before it fades back.
  flashFrameId = requestAnimationFrame(() => {
    flashFrameId = requestAnimationFrame(() => {
      flashFrameId = null;
      label.classList.remove('flash');
    });
  });
}

// Whole steps within a control's range, so a damaged or hand-edited record can't run the text backwards.
function wholeInRange(value, min, max) {
  return Math.min(max, Math.max(min, Math.round(value)));
}

function adjustSpeed(delta) {
  if (reading.pace) stepPace(delta);
  else speed = wholeInRange(speed + delta, SPEED_MIN, SPEED_MAX);
  updateSpeedLabel();
  flashSpeedLabel();
  saveSettings();
  refreshTimeLeft();
  wakeScrollLoop();
}

function applyTheme(theme) {
  document.body.classList.remove('theme-light');
  const effective = theme === 'system' ? (lightSchemeQuery.matches ? 'light' : 'dark') : theme;
  if (effective === 'light') document.body.classList.add('theme-light');
}

function followSystemTheme() {
  if (themeSelect.value === 'system') applyTheme('system');
}

function saveSettings() {
  const activeAlign = document.querySelector('.align-btn.active');
  const record = {
    opacity: opacitySlider.value,
    fontSize: fontSizeSlider.value,
    fontFamily: fontSelect.value,
    textAlign: activeAlign ? activeAlign.dataset.align : 'center',
    speed,
    vadThreshold,
    micDeviceId: selectedDeviceId,
    preferVoiceMode,
    countdownSeconds,
    theme: themeSelect.value,
  };
  store(SETTINGS_KEY, JSON.stringify(record));
}

// A stored number may come as a JSON number or a numeric string; anything else is skipped
// so a damaged field can't break scrolling or the layout.
function storedNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const number = Number(value);
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

function storedString(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function loadSettings() {
  const text = readStored(SETTINGS_KEY);
  if (!text) return;
  let record;
  try {
    record = JSON.parse(text);
    if (record === null) throw new TypeError('stored settings are null');
  } catch (err) {
    console.warn('Failed to load settings:', err);
    return;
  }
  if (typeof record !== 'object') return;

  const opacity = storedNumber(record.opacity);
  if (opacity !== null) {
    opacitySlider.value = String(opacity);
    setOpacity(opacity);
  }
  const fontSize = storedNumber(record.fontSize);
  if (fontSize !== null) {
    fontSizeSlider.value = String(fontSize);
    setFontSize(fontSize);
  }
  const fontFamily = storedString(record.fontFamily);
  if (fontFamily !== null) {
    fontSelect.value = fontFamily;
    setTextStyle('fontFamily', fontFamilyValue(fontFamily));
  }
  const textAlign = storedString(record.textAlign);
  if (textAlign !== null) setAlignment(textAlign);
  const storedSpeed = storedNumber(record.speed);
  if (storedSpeed !== null) {
    speed = wholeInRange(storedSpeed, SPEED_MIN, SPEED_MAX);
    updateSpeedLabel();
  }
  const threshold = storedNumber(record.vadThreshold);
  if (threshold !== null) {
    vadThreshold = threshold;
    showSensitivity(vadThreshold);
  }
  const micDeviceId = storedString(record.micDeviceId);
  if (micDeviceId !== null) selectedDeviceId = micDeviceId;
  if (typeof record.preferVoiceMode === 'boolean') preferVoiceMode = record.preferVoiceMode;
  const seconds = storedNumber(record.countdownSeconds);
  if (seconds !== null) {
    countdownSeconds = wholeInRange(seconds, COUNTDOWN_MIN, COUNTDOWN_MAX);
    countdownSlider.value = String(countdownSeconds);
    setCountdownLabel();
  }
  const theme = storedString(record.theme);
  if (theme !== null) {
    themeSelect.value = theme;
    applyTheme(theme);
  }
}

// ---------- Window ----------

function queueWindowTask(task, failureText) {
  windowTasks = windowTasks.then(task).catch((err) => console.warn(failureText, err));
  return windowTasks;
}

function setSettingsOpen(open) {
  settingsOpen = open;
  settingsPanel.classList.toggle('hidden', !open);
  for (const button of settingsButtons) button.setAttribute('aria-expanded', String(open));
}

function toggleSettings() {
  return queueWindowTask(async () => {
    const hostWindow = __HOST__.window;
    const appWindow = hostWindow.getCurrentWindow();
    const size = await appWindow.innerSize();
    const scale = await appWindow.scaleFactor();
    const width = size.width / scale;
    const height = size.height / scale;

    setSettingsOpen(!settingsOpen);
    const newWidth = Math.round(settingsOpen ? width + SETTINGS_WIDTH : width - SETTINGS_WIDTH);
    const resized = appWindow.setSize(new hostWindow.LogicalSize(newWidth, Math.round(height)));
    if (settingsOpen && !micListLoaded) {
      micListLoaded = true;
      populateMicList();
    }
    await resized;
  }, 'Failed to resize the window for the settings panel:');
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function resetWindowPosition() {
  return queueWindowTask(async () => {
    if (settingsOpen) setSettingsOpen(false);
    const hostWindow = __HOST__.window;
    const appWindow = hostWindow.getCurrentWindow();
    await appWindow.setSize(new hostWindow.LogicalSize(DEFAULT_WIDTH, DEFAULT_HEIGHT));
    await delay(RESET_SETTLE_MS); // let the new size land before moving
    const monitor = await hostWindow.currentMonitor();
    if (!monitor) return;
    // Top centre of the monitor that holds the window, which need not sit at the desktop's origin.
    const scale = monitor.scaleFactor;
    const x = Math.round(monitor.position.x / scale + (monitor.size.width / scale - DEFAULT_WIDTH) / 2);
    const y = Math.round(monitor.position.y / scale);
    await appWindow.setPosition(new hostWindow.LogicalPosition(x, y));
  }, 'Failed to reset the window position:');
}

function callWindow(method, failureText) {
  Promise.resolve()
    .then(() => __HOST__.window.getCurrentWindow()[method]())
    .catch((err) => console.warn(failureText, err));
}

// ---------- Onboarding ----------

// Synchronous at start, before the first paint, so no text ever shows a claim the platform doesn't keep.
function applyCaptureTexts() {
  const host = window.__HOST__;
  if (!host || !host.platform || host.platform.captureExclusion !== true) return;
  welcomeText.textContent = WELCOME_TEXT_CAPTURE_EXCLUDED;
  textInput.placeholder = PLACEHOLDER_CAPTURE_EXCLUDED;
}

function showWelcomeBanner() {
  if (!isSeen(ONBOARDING_KEY)) welcomeBanner.classList.remove('hidden');
}

function dismissWelcomeBanner() {
  store(ONBOARDING_KEY, '1');
  welcomeBanner.classList.add('fade-out');
  setTimeout(() => welcomeBanner.classList.add('hidden'), ONBOARDING_FADE_MS);
}

// Starting to read counts as having seen the banner.
function retireWelcomeBanner() {
  if (welcomeBanner.classList.contains('hidden')) return;
  store(ONBOARDING_KEY, '1');
  welcomeBanner.classList.add('hidden');
}

function showVoiceHint() {
  if (isSeen(VOICE_HINT_KEY)) return;
  voiceHint.classList.remove('hidden', 'fade-out');
  clearTimeout(voiceHintTimer);
  voiceHintTimer = setTimeout(dismissVoiceHint, VOICE_HINT_MS);
}

function dismissVoiceHint() {
  clearTimeout(voiceHintTimer);
  voiceHintTimer = null;
  store(VOICE_HINT_KEY, '1');
  voiceHint.classList.add('fade-out');
  setTimeout(() => voiceHint.classList.add('hidden'), ONBOARDING_FADE_MS);
}

// Stopping early doesn't count as seen: the hint comes back at the next playback.
function hideVoiceHintNow() {
  if (voiceHint.classList.contains('hidden')) return;
  clearTimeout(voiceHintTimer);
  voiceHintTimer = null;
  voiceHint.classList.add('hidden');
}

// ---------- Links and updates ----------

// A link's script replaces the current one as if typed, and play mode (or a Start on its way) gives way to
// edit mode so the new text shows. Only the first URL of a list counts.
function handleDeepLinkUrls(urls) {
  if (!Array.isArray(urls) || urls.length === 0) return;
  let text = null;
  try {
    text = new URL(urls[0]).searchParams.get('text');
  } catch (err) {
    console.warn('Failed to parse deep link URL:', err);
  }
  if (text) {
    textInput.value = text;
    store(TEXT_KEY, textInput.value); // what the field holds: it keeps line feeds only
    updateReadingTime();
    if (!playMode.classList.contains('hidden') || startTimer !== null) stopAndEdit();
  }
  Promise.resolve()
    .then(() => __HOST__.window.getCurrentWindow().setFocus())
    .catch(() => {});
}

function startLinkIntake() {
  Promise.resolve()
    .then(() => __HOST__.event.listen('deep-link://new-url', (event) => handleDeepLinkUrls(event.payload)))
    .catch((err) => console.warn('Failed to listen for deep links:', err));
  Promise.resolve()
    .then(() => __HOST__.deepLink && __HOST__.deepLink.getCurrent().then((urls) => handleDeepLinkUrls(urls)))
    .catch((err) => console.warn('Failed to get initial deep link:', err));
}

// Queued behind the host calls of the rest of start-up, and nothing waits on it: the toast shows when an update
// is found.
function checkForUpdate() {
  Promise.resolve()
    .then(() => __HOST__.updater.check())
    .then(
      (update) => update && offerUpdate(update),
      (err) => console.warn('Update check failed:', err),
    );
}

function offerUpdate(update) {
  updateToastText.textContent = `v${update.version} available`;
  updateToast.classList.remove('hidden');
  updateToastBtn.addEventListener('click', () => installUpdate(update));
  byId('update-toast-close').addEventListener('click', () => updateToast.classList.add('hidden'));
}

function setUpdateButton(text, enabled) {
  updateToastBtn.textContent = text;
  updateToastBtn.disabled = !enabled;
}

// The toast may have been dismissed meanwhile; its hidden elements still follow the outcome.
async function installUpdate(update) {
  setUpdateButton(UPDATING_TEXT, false);
  try {
    await update.downloadAndInstall(downloadProgressReceiver());
  } catch (err) {
    console.error('Update failed:', err);
    updateToastText.textContent = UPDATE_FAILED_TEXT;
    setUpdateButton(RETRY_TEXT, true);
    return;
  }
  // The running app stays on its version until the next start.
  updateToastText.textContent = `v${update.version} installed — restart to use it`;
  updateToastBtn.classList.add('hidden');
}

// One receiver per installation. A download comes in thousands of chunks, so the button is written only when the
// whole percent changes; without an announced size it keeps the plain text.
function downloadProgressReceiver() {
  let total = 0;
  let received = 0;
  let shownPercent = null;
  return (message) => {
    if (message.event === 'Started') total = message.data.contentLength ?? 0;
    else if (message.event === 'Progress') received += message.data.chunkLength;
    if (!(total > 0)) return;
    const percent = Math.min(100, Math.max(0, Math.floor((received * 100) / total)));
    if (percent === shownPercent) return;
    shownPercent = percent;
    updateToastBtn.textContent = `${UPDATING_TEXT} ${percent} %`;
  };
}

// ---------- Presenter controls ----------

function savePresenterSettings() {
  store(PRESENTER_KEY, JSON.stringify(presenter));
}

// Each field is taken only when it has the right type, so a damaged record leaves the rest at its defaults.
function loadPresenterSettings() {
  const record = storedRecord(PRESENTER_KEY, 'Failed to load presenter settings:');
  if (record === null) return;
  for (const name of ['mirrorX', 'mirrorY', 'autoThreshold']) {
    if (typeof record[name] === 'boolean') presenter[name] = record[name];
  }
  const shortcuts = record.shortcuts;
  if (shortcuts !== null && typeof shortcuts === 'object') {
    for (const action of SHORTCUT_ACTIONS) {
      if (typeof shortcuts[action] === 'string') presenter.shortcuts[action] = shortcuts[action];
    }
  }
}

function showPresenterSettings() {
  scrollContainer.classList.toggle('mirror-x', presenter.mirrorX);
  scrollContainer.classList.toggle('mirror-y', presenter.mirrorY);
  setPressed(mirrorXButton, presenter.mirrorX);
  setPressed(mirrorYButton, presenter.mirrorY);
  setPressed(autoThresholdButton, presenter.autoThreshold);
  // The slider's threshold is not in force while the learned one is.
  sensitivitySlider.disabled = presenter.autoThreshold;
  for (const button of shortcutButtons) showShortcut(button);
}

function togglePresenterSetting(name) {
  presenter[name] = !presenter[name];
  if (name === 'autoThreshold') forgetNoiseFloor();
  showPresenterSettings();
  savePresenterSettings();
}

// Keys of the reader and of presentation clickers, in play mode only. Held keys repeat only where that is useful.
const PRESENTER_KEYS = {
  ' ': 'pause',
  ArrowUp: 'faster',
  ArrowDown: 'slower',
  Escape: 'stop',
  PageDown: 'forward',
  ArrowRight: 'forward',
  PageUp: 'back',
  ArrowLeft: 'back',
  // A clicker's blank-screen key: like Space, it pauses and resumes.
  b: 'pause',
  B: 'pause',
  '.': 'pause',
};
const REPEATING_ACTIONS = new Set(['faster', 'slower', 'forward', 'back']);

function runPresenterAction(action) {
  switch (action) {
    case 'pause':
      if (!btnPause.disabled) togglePause();
      break;
    case 'faster':
      adjustSpeed(SPEED_STEP);
      break;
    case 'slower':
      adjustSpeed(-SPEED_STEP);
      break;
    case 'stop':
      stopAndEdit();
      break;
    case 'forward':
      stepLine(1);
      break;
    case 'back':
      stepLine(-1);
      break;
  }
}

function stepLine(direction) {
  const lineHeight = parseFloat(getComputedStyle(scrollText).lineHeight);
  scrollY = Math.max(0, scrollY + direction * lineHeight);
  applyScrollPosition();
  updateProgress();
  noteManualScroll();
}

// Form controls keep their own keys: typing, sliders, lists and the shortcut fields.
function keepsOwnKeys(target) {
  return target instanceof Element && target.closest('input, select, textarea, .shortcut-btn') !== null;
}

// Taken once, on keydown, with the default prevented: a focused button then doesn't act on the same key too.
function onPresenterKey(event) {
  if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  const action = PRESENTER_KEYS[event.key];
  if (!action || !presenterActionActs(action) || keepsOwnKeys(event.target)) return;
  event.preventDefault();
  if (event.repeat && !REPEATING_ACTIONS.has(action)) return;
  runPresenterAction(action);
}

// ---------- Automatic voice threshold ----------

function speechThreshold() {
  return presenter.autoThreshold && noiseFloor !== null ? noiseFloor + AUTO_THRESHOLD_MARGIN : vadThreshold;
}

function forgetNoiseFloor() {
  noiseSamples.fill(0);
  noiseHistogram.fill(0);
  noiseSampleCount = 0;
  noiseSampleNext = 0;
  noiseSampledAt = -Infinity;
  noiseFloor = null;
  btnVoice.classList.remove('noise-floor');
  btnVoice.style.removeProperty('--noise-floor');
}

function learnNoiseFloor(mean, now) {
  if (now - noiseSampledAt < NOISE_SAMPLE_MS) return;
  noiseSampledAt = now;
  const level = Math.min(255, Math.round(mean));
  if (noiseSampleCount === NOISE_WINDOW_SAMPLES) noiseHistogram[noiseSamples[noiseSampleNext]] -= 1;
  else noiseSampleCount += 1;
  noiseSamples[noiseSampleNext] = level;
  noiseHistogram[level] += 1;
  noiseSampleNext = (noiseSampleNext + 1) % NOISE_WINDOW_SAMPLES;
  if (noiseSampleCount < NOISE_MIN_SAMPLES) return;

  const rank = Math.floor(noiseSampleCount * NOISE_PERCENTILE);
  let floor = 0;
  for (let seen = noiseHistogram[0]; seen <= rank; seen += noiseHistogram[floor]) floor += 1;
  if (floor === noiseFloor) return;
  noiseFloor = floor;
  const percent = Math.min(100, Math.round((floor * 100) / MIC_LEVEL_FULL_SCALE));
  btnVoice.style.setProperty('--noise-floor', `${percent}%`);
  btnVoice.classList.add('noise-floor');
}

// ---------- Global shortcuts ----------

const SHORTCUT_KEY_NAMES = {
  Space: 'space',
  Equal: 'equal',
  Minus: 'minus',
  Period: 'period',
  Comma: 'comma',
  Slash: 'slash',
  Semicolon: 'semicolon',
  Quote: 'apostrophe',
  BracketLeft: 'bracketleft',
  BracketRight: 'bracketright',
  Backslash: 'backslash',
  Backquote: 'grave',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  PageUp: 'Page_Up',
  PageDown: 'Page_Down',
  Home: 'Home',
  End: 'End',
  Insert: 'Insert',
  Delete: 'Delete',
  Enter: 'Return',
  Tab: 'Tab',
};
const SHORTCUT_KEY_LABELS = {
  space: 'Space',
  equal: '=',
  minus: '-',
  period: '.',
  comma: ',',
  slash: '/',
  semicolon: ';',
  apostrophe: "'",
  bracketleft: '[',
  bracketright: ']',
  backslash: '\\',
  grave: '`',
};
const SHORTCUT_MODIFIERS = [
  ['ctrlKey', '<Control>', 'Ctrl'],
  ['altKey', '<Alt>', 'Alt'],
  ['shiftKey', '<Shift>', 'Shift'],
  ['metaKey', '<Super>', 'Super'],
];

// The key as GTK names it: letters and digits as the layout types them, other keys by their position.
function shortcutKeyName(event) {
  if (/^[a-z0-9]$/i.test(event.key)) return event.key.toLowerCase();
  if (/^F([1-9]|1[0-2])$/.test(event.code)) return event.code;
  return SHORTCUT_KEY_NAMES[event.code] ?? null;
}

// "<Control><Alt><Shift>space" reads "Ctrl+Alt+Shift+Space".
function shortcutLabel(accelerator) {
  if (accelerator === '') return SHORTCUT_UNSET_TEXT;
  const match = /^((?:<[A-Za-z]+>)*)(.*)$/.exec(accelerator);
  const parts = [];
  for (const [, modifier] of match[1].matchAll(/<([A-Za-z]+)>/g)) {
    const known = SHORTCUT_MODIFIERS.find(([, name]) => name.toLowerCase() === `<${modifier.toLowerCase()}>`);
    parts.push(known ? known[2] : modifier === 'Primary' ? 'Ctrl' : modifier);
  }
  const key = match[2];
  parts.push(SHORTCUT_KEY_LABELS[key] ?? (key.length === 1 ? key.toUpperCase() : key.replace(/_/g, ' ')));
  return parts.join('+');
}

function showShortcut(button) {
  const recording = button === recordingShortcut;
  button.classList.toggle('recording', recording);
  button.textContent = recording ? SHORTCUT_RECORDING_TEXT : shortcutLabel(presenter.shortcuts[button.dataset.action]);
}

function startRecordingShortcut(button) {
  const previous = recordingShortcut;
  recordingShortcut = button === previous ? null : button;
  if (previous) showShortcut(previous);
  showShortcut(button);
  button.focus(); // the keys go to the field that listens
}

function stopRecordingShortcut() {
  const button = recordingShortcut;
  recordingShortcut = null;
  if (button) showShortcut(button);
}

function setShortcut(action, accelerator) {
  presenter.shortcuts[action] = accelerator;
  stopRecordingShortcut();
  savePresenterSettings();
  configureShortcuts();
}

// While a shortcut field listens, every key is its own: Escape cancels, Backspace clears, and a key with Ctrl,
// Alt or Super becomes the shortcut (a bare key would be taken from every other program).
function onShortcutKey(event) {
  const button = event.currentTarget;
  if (button !== recordingShortcut) return;
  event.preventDefault();
  event.stopPropagation();
  const modified = event.ctrlKey || event.altKey || event.metaKey;
  if (event.key === 'Escape' && !modified) {
    stopRecordingShortcut();
    return;
  }
  if (event.key === 'Backspace' && !modified && !event.shiftKey) {
    setShortcut(button.dataset.action, '');
    return;
  }
  const key = modified ? shortcutKeyName(event) : null;
  if (key === null) return;
  const modifiers = SHORTCUT_MODIFIERS.filter(([flag]) => event[flag]).map(([, name]) => name);
  setShortcut(button.dataset.action, modifiers.join('') + key);
}

function showShortcutsAnswer(answer) {
  const available = answer !== null && typeof answer === 'object' && answer.available === true;
  const reason = available ? '' : typeof answer?.reason === 'string' && answer.reason ? answer.reason : SHORTCUTS_UNAVAILABLE_TEXT;
  shortcutsUnavailable.textContent = reason;
  shortcutsUnavailable.classList.toggle('hidden', available);
  showShortcutRoute(answer);
  const bindings = available && answer.bindings !== null && typeof answer.bindings === 'object' ? answer.bindings : {};
  for (const action of SHORTCUT_ACTIONS) {
    const binding = bindings[action];
    const error = binding && binding.grabbed !== true && typeof binding.error === 'string' ? binding.error : '';
    byId(`shortcut-${action}-status`).textContent = error;
  }
}

// Sent at start and after every change; the host releases the previous grabs and reports each new one.
function configureShortcuts() {
  const generation = ++shortcutsGeneration;
  const bindings = { ...presenter.shortcuts };
  Promise.resolve()
    .then(() => __HOST__.core.invoke('shortcuts.configure', { bindings }))
    .then(
      (answer) => generation === shortcutsGeneration && showShortcutsAnswer(answer),
      (err) => {
        console.warn('Failed to set the global shortcuts:', err);
        if (generation === shortcutsGeneration) showShortcutsAnswer(null);
      },
    );
}

function startShortcuts() {
  Promise.resolve()
    .then(() => __HOST__.event.listen('shortcuts://pressed', onShortcutPressed))
    .then(() => __HOST__.event.listen('shortcuts://changed', () => configureShortcuts()))
    .catch((err) => console.warn('Failed to listen for global shortcuts:', err));
  configureShortcuts();
}

function wirePresenterControls() {
  document.addEventListener('keydown', onPresenterKey);
  mirrorXButton.addEventListener('click', () => togglePresenterSetting('mirrorX'));
  mirrorYButton.addEventListener('click', () => togglePresenterSetting('mirrorY'));
  autoThresholdButton.addEventListener('click', () => togglePresenterSetting('autoThreshold'));
  for (const button of shortcutButtons) {
    button.addEventListener('click', () => startRecordingShortcut(button));
    button.addEventListener('keydown', onShortcutKey);
    button.addEventListener('blur', () => button === recordingShortcut && stopRecordingShortcut());
  }
}

// ---------- Start-up ----------

function wireControls() {
  textInput.addEventListener('input', onScriptInput);

  btnPlay.addEventListener('click', startPlayback);
  btnPause.addEventListener('click', togglePause);
  btnStop.addEventListener('click', stopAndEdit);
  countdownOverlay.addEventListener('click', skipCountdown);
  scrollContainer.addEventListener('wheel', onScrollWheel, { passive: false });

  byId('btn-slower').addEventListener('click', () => adjustSpeed(-SPEED_STEP));
  byId('btn-slower-edit').addEventListener('click', () => adjustSpeed(-SPEED_STEP));
  byId('btn-faster').addEventListener('click', () => adjustSpeed(SPEED_STEP));
  byId('btn-faster-edit').addEventListener('click', () => adjustSpeed(SPEED_STEP));

  btnVoiceEdit.addEventListener('click', toggleVoicePreference);
  btnVoice.addEventListener('click', toggleVoiceMode);
  micSelect.addEventListener('change', changeMicDevice);
  sensitivitySlider.addEventListener('input', changeSensitivity);

  opacitySlider.addEventListener('input', () => {
    setOpacity(opacitySlider.value);
    saveSettings();
  });
  fontSizeSlider.addEventListener('input', () => {
    setFontSize(fontSizeSlider.value);
    saveSettings();
  });
  fontSelect.addEventListener('change', () => {
    setTextStyle('fontFamily', fontFamilyValue(fontSelect.value));
    saveSettings();
  });
  for (const button of alignButtons) {
    button.addEventListener('click', () => {
      setAlignment(button.dataset.align);
      saveSettings();
    });
  }
  themeSelect.addEventListener('change', () => {
    applyTheme(themeSelect.value);
    saveSettings();
  });
  countdownSlider.addEventListener('input', () => {
    countdownSeconds = parseInt(countdownSlider.value, 10);
    setCountdownLabel();
    saveSettings();
  });

  for (const button of settingsButtons) {
    button.addEventListener('click', toggleSettings);
  }
  byId('btn-reset-position').addEventListener('click', resetWindowPosition);
  byId('btn-minimize').addEventListener('click', () => callWindow('minimize', 'Failed to minimize the window:'));
  byId('btn-close').addEventListener('click', () => callWindow('close', 'Failed to close the window:'));

  byId('welcome-dismiss').addEventListener('click', dismissWelcomeBanner);
  byId('voice-hint-dismiss').addEventListener('click', dismissVoiceHint);
  wirePresenterControls();
}

function start() {
  applyCaptureTexts();
  lightSchemeQuery.addEventListener('change', followSystemTheme);
  showWelcomeBanner();
  setTextStyle('fontFamily', fontFamilyValue(fontSelect.value));
  showSensitivity(vadThreshold);
  loadSettings();
  loadPresenterSettings();
  showPresenterSettings();
  startReadingOptions();
  syncVoiceButtons();
  updateReadingTime();
  restoreScript();
  wireControls();
  startFollowControls();
  startLinkIntake();
  startShortcuts();
  afterFirstFrame();
}

// The first frame goes up without the blurs (their shaders compile slowly without a GPU) and without the update
// check, whose download helper would take CPU from it.
function afterFirstFrame() {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      document.documentElement.classList.add('frosted');
      checkForUpdate();
    }),
  );
}

start();
