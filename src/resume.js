'use strict';

// Resuming where the reading stopped. Stop keeps the line that was on the reading line (the editor's caret and
// view go there too) and the next Start begins at it, unless the text above it has changed since; "From the top"
// forgets the place and starts at the beginning.

const btnFromTop = document.getElementById('btn-from-top');

// FNV-1a: enough to tell whether the text above the place is still what was read.
function textDigest(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return `${text.length}:${(hash >>> 0).toString(16)}`;
}

// Where the played script starts in the text field: the play view shows it trimmed.
function scriptStart() {
  const value = textInput.value;
  return value.length - value.trimStart().length;
}

// The place in the text field, if the text above it is unchanged.
function validPlace() {
  const place = reading.place;
  if (!reading.resume || !place) return null;
  const value = textInput.value;
  if (place.offset > value.length || textDigest(value.slice(0, place.offset)) !== place.digest) return null;
  return place.offset;
}

function showResumeChoice() {
  btnFromTop.classList.toggle('hidden', !reading.resume || reading.place === null);
}

// At Stop, while the play view still shows what was read.
function rememberPlace() {
  if (!reading.resume || playLines.length === 0) return;
  const offset = scriptStart() + playLines[lineAtReadingLine()].source;
  reading.place = { offset, digest: textDigest(textInput.value.slice(0, offset)) };
  saveReadingOptions();
  showResumeChoice();
}

// A copy of the text field that measures how far down a line of it lies, wrapping as the field wraps.
function editorLineTop(offset) {
  const mirror = document.createElement('textarea');
  const style = getComputedStyle(textInput);
  mirror.style.cssText = `position:absolute;visibility:hidden;overflow:hidden;height:0;box-sizing:${style.boxSizing}`;
  for (const property of ['width', 'padding', 'border', 'font', 'letterSpacing', 'lineHeight', 'textAlign', 'whiteSpace']) {
    mirror.style[property] = style[property];
  }
  mirror.value = textInput.value.slice(0, offset);
  textInput.after(mirror);
  const top = mirror.scrollHeight;
  mirror.remove();
  return top;
}

// Once edit mode shows again: a hidden field can't be scrolled.
function showPlaceInEditor() {
  const offset = validPlace();
  if (offset === null) return;
  textInput.setSelectionRange(offset, offset);
  const lineHeight = parseFloat(getComputedStyle(textInput).lineHeight) || 0;
  textInput.scrollTop = Math.max(0, editorLineTop(offset) - textInput.clientHeight / 3 - lineHeight);
}

// Once play mode shows and the text is laid out: the place goes on the reading line.
function placeAtStart() {
  const offset = validPlace();
  if (offset === null) return;
  const source = offset - scriptStart();
  let index = playLines.findIndex((line) => line.source >= source);
  if (index < 0) index = playLines.length - 1;
  moveToReadingLine(lineTops()[index]);
}

function startFromTop() {
  reading.place = null;
  saveReadingOptions();
  showResumeChoice();
  startPlayback();
}

function wireResume() {
  btnFromTop.addEventListener('click', startFromTop);
}
