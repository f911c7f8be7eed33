'use strict';

// Opening a script from a file: chosen with Ctrl+O or the toolbar's button, or dropped on the window (the host reads
// a dropped file and hands its bytes over). Text and Markdown in UTF-8, UTF-16 with a byte-order mark or
// Windows-1252; Word and OpenDocument documents are zips of XML, read here with the platform's own inflater and XML
// parser. The script is replaced only once the whole file has been read, and Ctrl+Z in the field takes it back.

const IMPORT_FILE_MAX_BYTES = 20 * 1024 * 1024;
const IMPORT_XML_MAX_BYTES = 20 * 1024 * 1024;
const IMPORT_TEXT_MAX_CHARS = 5 * 1024 * 1024;
const FILE_DROP_EVENT = 'file-drop://dropped';

const IMPORT_NOT_SCRIPT = 'it is not a text, Markdown, Word (.docx) or OpenDocument (.odt) file';
const IMPORT_EMPTY = 'the file is empty';
const IMPORT_NO_TEXT = 'it holds no text';
const IMPORT_TOO_LARGE = 'the file is larger than 20 MB';
const IMPORT_DAMAGED = 'the file is damaged';
const IMPORT_UNPACKS_TOO_LARGE = 'it unpacks to more than 20 MB';
const IMPORT_TEXT_TOO_LONG = 'its text is longer than 5 MB';
const IMPORT_UNREADABLE = 'the file could not be read';

const WORD_NS = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const ODF_OFFICE_NS = 'urn:oasis:names:tc:opendocument:xmlns:office:1.0';
const ODF_TEXT_NS = 'urn:oasis:names:tc:opendocument:xmlns:text:1.0';

const importMessage = document.getElementById('import-message');
const importMessageText = document.getElementById('import-message-text');
const fileInput = document.getElementById('file-input');

// A refusal whose reason the user reads; anything else thrown while reading means a damaged file.
class ImportRefusal extends Error {}

function refuse(reason) {
  throw new ImportRefusal(reason);
}

function fileExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// ---------- Text ----------

function startsWithBytes(bytes, prefix) {
  return prefix.every((byte, i) => bytes[i] === byte);
}

// A byte-order mark decides; without one, text that is valid UTF-8 is UTF-8 and anything else is what older
// Windows programs write.
function decodeScriptText(bytes) {
  if (startsWithBytes(bytes, [0xef, 0xbb, 0xbf])) return new TextDecoder('utf-8').decode(bytes);
  if (startsWithBytes(bytes, [0xff, 0xfe])) return new TextDecoder('utf-16le').decode(bytes);
  if (startsWithBytes(bytes, [0xfe, 0xff])) return new TextDecoder('utf-16be').decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

function plainTextScript(bytes) {
  if (bytes.length > IMPORT_TEXT_MAX_CHARS * 4) refuse(IMPORT_TEXT_TOO_LONG);
  const text = decodeScriptText(bytes);
  // No text file holds a zero character: this is some other kind of file with a text file's name.
  if (text.includes('\0')) refuse(IMPORT_NOT_SCRIPT);
  return text.replace(/\r\n?/g, '\n');
}

// ---------- Zip ----------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// Inflates at most `cap` bytes: a small zip can claim or hold far more, so the claim is not trusted.
async function inflateCapped(data, method, cap) {
  if (method === 0) {
    if (data.length > cap) refuse(IMPORT_UNPACKS_TOO_LARGE);
    return data;
  }
  if (method !== 8) refuse(IMPORT_DAMAGED);
  const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      reader.cancel().catch(() => {});
      refuse(IMPORT_UNPACKS_TOO_LARGE);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

// The named entry of a zip, inflated and checked, or null when the zip has none. Found through the central
// directory at the end of the file, as zip readers do.
async function readZipEntry(bytes, wanted) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 0xffff); i--) {
    if (u32(i) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) refuse(IMPORT_DAMAGED);
  const names = new TextDecoder('utf-8');
  let at = u32(end + 16);
  for (let n = u16(end + 10); n > 0; n--) {
    if (at + 46 > bytes.length || u32(at) !== 0x02014b50) refuse(IMPORT_DAMAGED);
    const nameEnd = at + 46 + u16(at + 28);
    if (names.decode(bytes.subarray(at + 46, nameEnd)) === wanted) {
      if (u16(at + 8) & 1) refuse(IMPORT_DAMAGED); // encrypted
      const method = u16(at + 10);
      const crc = u32(at + 16);
      const size = u32(at + 20);
      const local = u32(at + 42);
      if (local + 30 > bytes.length || u32(local) !== 0x04034b50) refuse(IMPORT_DAMAGED);
      const start = local + 30 + u16(local + 26) + u16(local + 28);
      if (start + size > bytes.length) refuse(IMPORT_DAMAGED);
      const data = await inflateCapped(bytes.subarray(start, start + size), method, IMPORT_XML_MAX_BYTES);
      if (crc32(data) !== crc) refuse(IMPORT_DAMAGED);
      return data;
    }
    at = nameEnd + u16(at + 30) + u16(at + 32);
  }
  return null;
}

async function documentXml(bytes, part) {
  const data = await readZipEntry(bytes, part);
  if (data === null) refuse(IMPORT_DAMAGED);
  const doc = new DOMParser().parseFromString(new TextDecoder('utf-8').decode(data), 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) refuse(IMPORT_DAMAGED);
  return doc;
}

// ---------- Documents ----------

// The elements (and with `withText` the text) of `root` in document order, without what `skip` names (nested
// paragraphs, notes, properties).
function walkText(root, skip, visit, withText = true) {
  const shown = withText ? NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT : NodeFilter.SHOW_ELEMENT;
  const walker = document.createTreeWalker(root, shown, {
    acceptNode: (node) => (node !== root && skip(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) visit(node);
}

function headingLine(level, text) {
  return level > 0 ? `${'#'.repeat(Math.min(6, level))} ${text.trim()}` : text;
}

// Word: every paragraph is a line; one in a heading or title style, or with an outline level, is a section title.
function wordLines(doc) {
  const body = doc.getElementsByTagNameNS(WORD_NS, 'body')[0];
  if (!body) refuse(IMPORT_DAMAGED);
  const lines = [];
  // Nested paragraphs are lines of their own; run properties hold no text. Word's text is all in its elements.
  const skip = (node) => node.namespaceURI === WORD_NS && (node.localName === 'p' || node.localName === 'rPr');
  for (const paragraph of body.getElementsByTagNameNS(WORD_NS, 'p')) {
    let text = '';
    let level = 0;
    walkText(paragraph, skip, (node) => {
      if (node.namespaceURI !== WORD_NS) return;
      const name = node.localName;
      if (name === 't') text += node.textContent;
      else if (name === 'tab') text += '\t';
      else if (name === 'br' || name === 'cr') text += '\n';
      else if (name === 'pStyle') {
        const style = node.getAttributeNS(WORD_NS, 'val') || '';
        const heading = /^heading\s*(\d)$/i.exec(style);
        if (heading) level = Number(heading[1]);
        else if (/^title$/i.test(style)) level = 1;
      } else if (name === 'outlineLvl' && level === 0) {
        const outline = Number(node.getAttributeNS(WORD_NS, 'val'));
        if (Number.isInteger(outline) && outline < 9) level = outline + 1;
      }
    }, false);
    lines.push(headingLine(level, text));
  }
  return lines;
}

// OpenDocument: paragraphs and headings; white space in the XML counts as one space, and text:s writes spaces.
function openDocumentLines(doc) {
  const body = doc.getElementsByTagNameNS(ODF_OFFICE_NS, 'text')[0];
  if (!body) refuse(IMPORT_DAMAGED);
  const lines = [];
  const isBlock = (node) => node.namespaceURI === ODF_TEXT_NS && (node.localName === 'p' || node.localName === 'h');
  const skip = (node) => isBlock(node) || (node.namespaceURI === ODF_TEXT_NS && node.localName === 'note');
  for (const block of body.getElementsByTagNameNS(ODF_TEXT_NS, '*')) {
    if (!isBlock(block)) continue;
    let text = '';
    walkText(block, skip, (node) => {
      if (node.nodeType === Node.TEXT_NODE) {
        text += node.nodeValue.replace(/[ \t\r\n]+/g, ' ');
        return;
      }
      if (node.namespaceURI !== ODF_TEXT_NS) return;
      if (node.localName === 's') text += ' '.repeat(Math.max(1, Number(node.getAttributeNS(ODF_TEXT_NS, 'c')) || 1));
      else if (node.localName === 'tab') text += '\t';
      else if (node.localName === 'line-break') text += '\n';
    });
    const level = block.localName === 'h' ? Number(block.getAttributeNS(ODF_TEXT_NS, 'outline-level')) || 1 : 0;
    lines.push(headingLine(level, text));
  }
  return lines;
}

// The script a file holds. Throws an ImportRefusal with the reason when there is none.
async function scriptFromFile(name, bytes) {
  if (bytes.length === 0) refuse(IMPORT_EMPTY);
  if (bytes.length > IMPORT_FILE_MAX_BYTES) refuse(IMPORT_TOO_LARGE);
  const kind = fileExtension(name);
  let text;
  if (kind === 'txt' || kind === 'md' || kind === 'markdown' || kind === 'text') {
    text = plainTextScript(bytes);
  } else if (kind === 'docx') {
    text = wordLines(await documentXml(bytes, 'word/document.xml')).join('\n');
  } else if (kind === 'odt') {
    text = openDocumentLines(await documentXml(bytes, 'content.xml')).join('\n');
  } else {
    refuse(IMPORT_NOT_SCRIPT);
  }
  text = text.replace(/[ \t]+$/gm, '').trim();
  if (!text) refuse(kind === 'docx' || kind === 'odt' ? IMPORT_NO_TEXT : IMPORT_EMPTY);
  if (text.length > IMPORT_TEXT_MAX_CHARS) refuse(IMPORT_TEXT_TOO_LONG);
  return text;
}

// ---------- Replacing the script ----------

function showImportMessage(text) {
  importMessageText.textContent = text;
  importMessage.classList.toggle('hidden', text === '');
}

function showRefusal(name, reason) {
  showImportMessage(`Couldn't open "${name}": ${reason}.`);
}

async function untilEditMode() {
  if (!isModeSettled(editMode)) stopAndEdit();
  for (let i = 0; i < 60 && !isModeSettled(editMode); i++) await new Promise((resolve) => setTimeout(resolve, 16));
}

// The scripts before and after the last import. The editing engine takes seconds to insert a long script as an
// undoable edit, so the field's Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) swap them while it holds one of the two.
let importUndo = null;

function setScriptText(text) {
  textInput.value = text;
  onScriptInput();
  textInput.focus();
  textInput.setSelectionRange(0, 0);
  textInput.scrollTop = 0;
}

function replaceScriptText(text) {
  importUndo = { before: textInput.value, after: text };
  setScriptText(text);
}

function onImportUndoKey(event) {
  if (!importUndo || !event.ctrlKey || event.altKey || event.metaKey) return;
  const key = event.key.toLowerCase();
  const undo = key === 'z' && !event.shiftKey;
  const redo = (key === 'z' && event.shiftKey) || key === 'y';
  let text = null;
  if (undo && textInput.value === importUndo.after) text = importUndo.before;
  else if (redo && textInput.value === importUndo.before) text = importUndo.after;
  if (text === null) return;
  event.preventDefault();
  setScriptText(text);
}

async function importScriptFile(name, bytes) {
  let text;
  try {
    text = await scriptFromFile(name, bytes);
  } catch (err) {
    if (!(err instanceof ImportRefusal)) console.warn('Failed to import a script:', err);
    showRefusal(name, err instanceof ImportRefusal ? err.message : IMPORT_DAMAGED);
    return;
  }
  showImportMessage('');
  await untilEditMode();
  replaceScriptText(text);
}

async function importChosenFile() {
  const file = fileInput.files[0];
  fileInput.value = '';
  if (!file) return;
  if (file.size > IMPORT_FILE_MAX_BYTES) {
    showRefusal(file.name, IMPORT_TOO_LARGE);
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (err) {
    showRefusal(file.name, IMPORT_UNREADABLE);
    return;
  }
  await importScriptFile(file.name, bytes);
}

// The host read the dropped file (or says why it couldn't); its bytes come as Base64.
function onFileDropped(event) {
  const file = event?.payload;
  if (!file || typeof file.name !== 'string') return;
  if (typeof file.error === 'string') {
    showRefusal(file.name, file.error);
    return;
  }
  if (typeof file.data !== 'string') return;
  let bytes;
  try {
    const raw = atob(file.data);
    bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  } catch {
    showRefusal(file.name, IMPORT_UNREADABLE);
    return;
  }
  importScriptFile(file.name, bytes);
}

const carriesFiles = (event) => {
  const types = event.dataTransfer ? [...event.dataTransfer.types] : [];
  return types.includes('Files') || types.includes('text/uri-list');
};

// Accepting a dragged file tells the desktop the window takes it; the host then reads it, and nothing navigates.
function acceptFileDrag(event) {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
}

// Where the webview itself hands the page a file (not WebKitGTK, whose host takes the drop), it is read here.
function onPageDrop(event) {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (!file) return;
  file.arrayBuffer().then(
    (buffer) => importScriptFile(file.name, new Uint8Array(buffer)),
    () => showRefusal(file.name, IMPORT_UNREADABLE),
  );
}

function onOpenKey(event) {
  if (event.key !== 'o' && event.key !== 'O') return;
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || recordingShortcut) return;
  event.preventDefault();
  fileInput.click();
}

function wireImport() {
  byId('btn-open').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', importChosenFile);
  byId('import-message-dismiss').addEventListener('click', () => showImportMessage(''));
  document.addEventListener('keydown', onOpenKey);
  textInput.addEventListener('keydown', onImportUndoKey);
  document.addEventListener('dragenter', acceptFileDrag, true);
  document.addEventListener('dragover', acceptFileDrag, true);
  document.addEventListener('drop', onPageDrop, true);
  Promise.resolve()
    .then(() => __HOST__.event.listen(FILE_DROP_EVENT, onFileDropped))
    .catch((err) => console.warn('Failed to listen for dropped files:', err));
}
