'use strict';

// ---------- Constants ----------

const TEXT_KEY = 'quorprompter-text';
const SETTINGS_KEY = 'quorprompter-settings';
const ONBOARDING_KEY = 'quorprompter-onboarding-seen';
const VOICE_HINT_KEY = 'quorprompter-voice-hint-seen';

const WORDS_PER_MINUTE = 140;

const RING_CIRCUMFERENCE = 326.73;
const SCROLL_PX_PER_SPEED_STEP = 0.125;
const CROSSFADE_MS = 150;
const END_OF_SCRIPT_TEXT = '— end of script —';

const SPEED_MIN = 1;
const SPEED_MAX = 10;
const SPEED_STEP = 1;
const SETTINGS_WIDTH = 280;
const LIGHT_SCHEME_QUERY = '(prefers-color-scheme: light)';

const DEFAULT_WIDTH = 400;
const DEFAULT_HEIGHT = 250;
const RESET_SETTLE_MS = 50;
const ONBOARDING_FADE_MS = 200;
const VOICE_HINT_MS = 6000;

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
const progressFill = byId('scroll-progress-fill');
const voiceHint = byId('voice-hint');
const settingsPanel = byId('settings-panel');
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

let vadThreshold = 15;
let selectedDeviceId = '';
let micListLoaded = false;
// Bumped by every voice start and stop, so a start that finishes late can tell it was abandoned.
let vadGeneration = 0;

let settingsOpen = false;
// Window resizes run one after another, each reading the size the previous one left.
let windowTasks = Promise.resolve();

let voiceHintTimer = null;
let flashFrameId = null;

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

function isSeen(key) {
  return Boolean(readStored(key));
}

// ---------- Script editing ----------

function formatReadingTime(words) {
  const totalSeconds = Math.round((words * 60) / WORDS_PER_MINUTE);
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
  readingTime.textContent = formatReadingTime(text.split(/\s+/).length);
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

function showMode(from, to) {
  from.classList.add('hidden');
  from.classList.remove('fade-out');
  to.classList.remove('hidden');
  to.classList.add('fade-out');
  void to.offsetWidth; // render the transparent state first, so the fade-in runs
  to.classList.remove('fade-out');
}

function isEditModeSettled() {
  return !editMode.classList.contains('hidden') && !editMode.classList.contains('fade-out');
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
  progressFill.style.width = `${fraction * 100}%`;
  progressFill.classList.toggle('complete', fraction >= 1);
}

function applyScrollPosition() {
  scrollText.style.transform = `translateY(${-scrollY}px)`;
}

function startPlayback() {
  // Only from a settled edit mode: a second click during the fade must not start twice.
  if (!isEditModeSettled()) return;
  const script = textInput.value.trim();
  if (!script) return;

  const endMarker = document.createElement('div');
  endMarker.className = 'end-of-script';
  endMarker.textContent = END_OF_SCRIPT_TEXT;
  scrollText.replaceChildren(document.createTextNode(script), endMarker);

  scrollY = 0;
  isPaused = false;
  scrollText.style.transform = '';
  setProgress(0);
  showPauseButton(false);

  editMode.classList.add('fade-out');
  setTimeout(() => {
    showMode(editMode, playMode);
    retireWelcomeBanner();
    startWithCountdown(beginPlayback);
  }, CROSSFADE_MS);
}

async function beginPlayback() {
  showVoiceHint();
  if (preferVoiceMode) {
    scrollMode = 'voice';
    btnVoice.classList.add('active');
    setPauseEnabled(false);
    if (!(await runVoiceStart())) return;
    if (scrollMode !== 'voice') setPauseEnabled(true);
  }
  startScrolling();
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
  countdownOverlay.classList.remove('hidden');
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
      countdownOverlay.classList.add('hidden');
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
  countdownOverlay.classList.add('hidden');
}

function skipCountdown() {
  cancelCountdown();
  const action = countdownCallback;
  countdownCallback = null;
  if (action) action();
}

function updateProgress() {
  const maxScroll = scrollText.scrollHeight - scrollContainer.clientHeight;
  if (maxScroll <= 0) return;
  setProgress(Math.min(1, scrollY / maxScroll));
}

function scrollStep() {
  if (scrollMode === 'voice') checkVoiceLevel();
  if (scrollMode === 'manual' || isSpeaking) {
    scrollY += speed * SCROLL_PX_PER_SPEED_STEP;
    applyScrollPosition();
  }
  updateProgress();
  animFrameId = requestAnimationFrame(scrollStep);
}

function startScrolling() {
  if (animFrameId !== null) return;
  animFrameId = requestAnimationFrame(scrollStep);
}

function stopScrolling() {
  if (animFrameId === null) return;
  cancelAnimationFrame(animFrameId);
  animFrameId = null;
}

function togglePause() {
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

function stopAndEdit() {
  // Already on the way back (a second Stop during the fade).
  if (playMode.classList.contains('hidden') || playMode.classList.contains('fade-out')) return;

  cancelCountdown();
  countdownCallback = null;

  stopScrolling();
  isPaused = false;
  scrollY = 0;
  scrollText.style.transform = '';
  setProgress(0);

  if (scrollMode === 'voice') {
    btnVoice.classList.remove('active', 'speaking');
    stopVAD();
  }
  scrollMode = 'manual';
  setPauseEnabled(true);
  syncVoiceButtons();
  hideVoiceHintNow();

  playMode.classList.add('fade-out');
  setTimeout(() => showMode(playMode, editMode), CROSSFADE_MS);
}

// ---------- Voice mode ----------
// Microphone capture and level detection plug in through startVAD, stopVAD, checkVoiceLevel and
// populateMicList. Until they exist every voice start reports failure, so playback runs at
// constant speed exactly as it does when the microphone is refused.

async function startVAD() {
  vadGeneration += 1;
  scrollMode = 'manual';
  btnVoice.classList.remove('active');
}

function stopVAD() {
  vadGeneration += 1;
  isSpeaking = false;
  btnVoice.classList.remove('speaking', 'hot');
  btnVoice.style.setProperty('--mic-level', '0%');
}

// Nothing to measure without an analyser: the text waits, as it does while the microphone opens.
function checkVoiceLevel() {}

// Keeps the single "Default" entry (the system input) until devices can be listed.
function populateMicList() {}

// Resolves false when the start was abandoned meanwhile (switched off, Stop, or a newer start).
async function runVoiceStart() {
  const pending = startVAD();
  const generation = vadGeneration;
  await pending;
  return generation === vadGeneration;
}

function syncVoiceButtons() {
  btnVoiceEdit.classList.toggle('active', preferVoiceMode);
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
  if (scrollMode === 'voice') {
    scrollMode = 'manual';
    preferVoiceMode = false;
    btnVoice.classList.remove('active', 'speaking');
    stopVAD();
    setPauseEnabled(true);
    saveSettings();
    if (!isPaused) startScrolling();
    return;
  }
  scrollMode = 'voice';
  preferVoiceMode = true;
  btnVoice.classList.add('active');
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
  if (scrollMode !== 'voice') return;
  stopVAD();
  if (!(await runVoiceStart())) return;
  if (scrollMode !== 'voice') setPauseEnabled(true);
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
    button.classList.toggle('active', isMatch);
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
  for (const label of [speedLabel, speedLabelEdit]) {
    const unit = document.createElement('span');
    unit.className = 'speed-unit';
    unit.textContent = '×';
    label.replaceChildren(String(speed), unit);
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

function adjustSpeed(delta) {
  speed = Math.min(SPEED_MAX, Math.max(SPEED_MIN, speed + delta));
  updateSpeedLabel();
  flashSpeedLabel();
  saveSettings();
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
    speed = storedSpeed;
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
    countdownSeconds = seconds;
    countdownSlider.value = String(seconds);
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

function toggleSettings() {
  return queueWindowTask(async () => {
    const hostWindow = __HOST__.window;
    const appWindow = hostWindow.getCurrentWindow();
    const size = await appWindow.innerSize();
    const scale = await appWindow.scaleFactor();
    const width = size.width / scale;
    const height = size.height / scale;

    settingsOpen = !settingsOpen;
    settingsPanel.classList.toggle('hidden', !settingsOpen);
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
    if (settingsOpen) {
      settingsPanel.classList.add('hidden');
      settingsOpen = false;
    }
    const hostWindow = __HOST__.window;
    const appWindow = hostWindow.getCurrentWindow();
    await appWindow.setSize(new hostWindow.LogicalSize(DEFAULT_WIDTH, DEFAULT_HEIGHT));
    await delay(RESET_SETTLE_MS); // let the new size land before moving
    const monitor = await hostWindow.currentMonitor();
    if (!monitor) return;
    const screenWidth = monitor.size.width / monitor.scaleFactor;
    const x = Math.round((screenWidth - DEFAULT_WIDTH) / 2);
    await appWindow.setPosition(new hostWindow.LogicalPosition(x, 0));
  }, 'Failed to reset the window position:');
}

function callWindow(method, failureText) {
  Promise.resolve()
    .then(() => __HOST__.window.getCurrentWindow()[method]())
    .catch((err) => console.warn(failureText, err));
}

// ---------- Onboarding ----------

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
// Import from a link and the update offer are wired in with their own features; until then a
// delivered link changes nothing and no update is looked for.

function handleDeepLinkUrls(urls) {}

function startLinkIntake() {
  Promise.resolve()
    .then(() => __HOST__.event.listen('deep-link://new-url', (event) => handleDeepLinkUrls(event.payload)))
    .catch((err) => console.warn('Failed to listen for deep links:', err));
  Promise.resolve()
    .then(() => __HOST__.deepLink && __HOST__.deepLink.getCurrent().then((urls) => handleDeepLinkUrls(urls)))
    .catch((err) => console.warn('Failed to get initial deep link:', err));
}

function checkForUpdate() {}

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

  for (const button of document.querySelectorAll('.btn-settings')) {
    button.addEventListener('click', toggleSettings);
  }
  byId('btn-reset-position').addEventListener('click', resetWindowPosition);
  byId('btn-minimize').addEventListener('click', () => callWindow('minimize', 'Failed to minimize the window:'));
  byId('btn-close').addEventListener('click', () => callWindow('close', 'Failed to close the window:'));

  byId('welcome-dismiss').addEventListener('click', dismissWelcomeBanner);
  byId('voice-hint-dismiss').addEventListener('click', dismissVoiceHint);
}

function start() {
  lightSchemeQuery.addEventListener('change', followSystemTheme);
  showWelcomeBanner();
  setTextStyle('fontFamily', fontFamilyValue(fontSelect.value));
  showSensitivity(vadThreshold);
  loadSettings();
  syncVoiceButtons();
  updateReadingTime();
  restoreScript();
  wireControls();
  startLinkIntake();
  checkForUpdate();
}

start();
