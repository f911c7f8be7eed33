'use strict';

// How the script is read: sections and cues, pace in words per minute, resuming, the reading line. Stored under a
// key of their own, so the settings record keeps exactly the fields it always had; every default is the prompter's
// look and behaviour without these options.

const READING_KEY = 'quorprompter-reading';

const WPM_MIN = 80;
const WPM_MAX = 260;
const WPM_STEP = 10;
const WPM_DEFAULT = 140;
const READING_LINE_DEFAULT = 1 / 3;

const reading = {
  sections: false,
  pace: false,
  wpm: WPM_DEFAULT,
  resume: false,
  readingLine: false,
  readingLineAt: READING_LINE_DEFAULT,
  // Where the last playback stopped: the offset of a line of the script and a digest of the text above it.
  place: null,
};

function saveReadingOptions() {
  store(READING_KEY, JSON.stringify(reading));
}

function isFraction(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 1;
}

// Each field is taken only with the right type and range, so a damaged record leaves the rest at its defaults.
function loadReadingOptions() {
  const record = storedRecord(READING_KEY, 'Failed to load reading options:');
  if (record === null) return;
  for (const name of ['sections', 'pace', 'resume', 'readingLine']) {
    if (typeof record[name] === 'boolean') reading[name] = record[name];
  }
  if (typeof record.wpm === 'number' && Number.isFinite(record.wpm)) reading.wpm = wholeInRange(record.wpm, WPM_MIN, WPM_MAX);
  if (isFraction(record.readingLineAt)) reading.readingLineAt = record.readingLineAt;
  const place = record.place;
  if (place && Number.isInteger(place.offset) && place.offset >= 0 && typeof place.digest === 'string') {
    reading.place = { offset: place.offset, digest: place.digest };
  }
}

const READING_TOGGLES = [
  ['reading-sections', 'sections'],
  ['reading-pace', 'pace'],
  ['reading-resume', 'resume'],
  ['reading-line-toggle', 'readingLine'],
];

function showReadingOptions() {
  for (const [id, name] of READING_TOGGLES) setPressed(byId(id), reading[name]);
  showReadingLine();
  showResumeChoice();
  updateSpeedLabel();
  updateReadingTime();
}

function toggleReadingOption(name) {
  reading[name] = !reading[name];
  saveReadingOptions();
  showReadingOptions();
}

// Called once at start, after the settings record: the speed label and the reading time depend on these options.
function startReadingOptions() {
  loadReadingOptions();
  for (const [id, name] of READING_TOGGLES) byId(id).addEventListener('click', () => toggleReadingOption(name));
  wireReadingLine();
  wireResume();
  wireSections();
  wirePace();
  wireImport();
  showReadingOptions();
}
