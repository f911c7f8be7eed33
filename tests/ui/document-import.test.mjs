// Opening a script from a file: the kinds and encodings that become a script, the files that don't (each with a
// message naming it and its reason, the script untouched), a drop handed over by the host, and Ctrl+Z after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';

import { useDocument } from './document-fixture.mjs';
import { W, wordDocument, wordParagraph, zip } from './zip-fixture.mjs';

const doc = useDocument();
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const BEFORE = 'The script before';

const ODF = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"';
const openDocument = (text) =>
  zip({
    mimetype: 'application/vnd.oasis.opendocument.text',
    'content.xml': `<?xml version="1.0" encoding="UTF-8"?><office:document-content ${ODF}><office:body><office:text>${text}</office:text></office:body></office:document-content>`,
  });

const utf16 = (text, bigEndian) => {
  const le = Buffer.from(text, 'utf16le');
  if (bigEndian) for (let i = 0; i < le.length; i += 2) [le[i], le[i + 1]] = [le[i + 1], le[i]];
  return Buffer.concat([Buffer.from(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]), le]);
};

const talk = wordDocument(
  wordParagraph(['<w:t>Welcome</w:t>'], 'Heading1') +
    wordParagraph(['<w:t xml:space="preserve">Hello, </w:t>', '<w:t>wor</w:t>', '<w:t>ld</w:t>', '<w:tab/><w:t>again</w:t>']) +
    wordParagraph([]) +
    wordParagraph(['<w:t>Details</w:t>'], 'Heading2') +
    wordParagraph(['<w:t>Line one</w:t><w:br/><w:t>line two</w:t>', '<w:delText>gone</w:delText>']),
);

// [file name, bytes, the script it becomes | the reason it is refused]
const IMPORTS = [
  ['notes.txt', Buffer.from('First line\r\nSecond line\r\n\r\n'), 'First line\nSecond line'],
  ['notes.md', Buffer.from('\ufeff# Title\n\nSome *words*'), '# Title\n\nSome *words*'],
  ['old-word-export.txt', Buffer.from([0x43, 0x61, 0x66, 0xe9, 0x20, 0x93, 0x6f, 0x6b, 0x94, 0x20, 0x80, 0x35]), 'Café “ok” €5'],
  ['utf16le.txt', utf16('Grüße 👋\r\nzwei'), 'Grüße 👋\nzwei'],
  ['utf16be.txt', utf16('Grüße 👋', true), 'Grüße 👋'],
  ['talk.docx', talk, '# Welcome\nHello, world\tagain\n\n## Details\nLine one\nline two'],
  ['talk.odt',
    openDocument(
      '<text:h text:outline-level="2">Opening</text:h><text:p>A<text:s text:c="3"/>B\n   wrapped  in  XML</text:p>' +
        '<text:p>C<text:line-break/>D<text:tab/>E</text:p>',
    ),
    '## Opening\nA   B wrapped in XML\nC\nD\tE'],
  ['damaged.docx', talk.subarray(0, talk.length - 30), { reason: 'the file is damaged' }],
  ['checksum.docx', zip({ 'word/document.xml': '<w:document/>' }, { badCrc: true }), { reason: 'the file is damaged' }],
  ['not-xml.docx', zip({ 'word/document.xml': '<w:document><unclosed>' }), { reason: 'the file is damaged' }],
  ['no-document.docx', zip({ 'other.xml': '<a/>' }), { reason: 'the file is damaged' }],
  ['bomb.docx', zip({ 'word/document.xml': `<w:document ${W}><w:body>${' '.repeat(21 * 1024 * 1024)}</w:body></w:document>` }),
    { reason: 'it unpacks to more than 20 MB' }],
  ['blank.docx', wordDocument(wordParagraph([]) + wordParagraph(['<w:t>  </w:t>'])), { reason: 'it holds no text' }],
  ['empty.txt', Buffer.alloc(0), { reason: 'the file is empty' }],
  ['spaces.md', Buffer.from(' \n\t\n'), { reason: 'the file is empty' }],
  ['picture.png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), { reason: 'it is not a text, Markdown, Word (.docx) or OpenDocument (.odt) file' }],
  ['binary.txt', Buffer.from([0x41, 0x00, 0x42]), { reason: 'it is not a text, Markdown, Word (.docx) or OpenDocument (.odt) file' }],
];

const outcome = (page) =>
  page.evaluate(() => ({
    script: document.getElementById('text-input').value,
    stored: localStorage.getItem('quorprompter-text'),
    message: document.getElementById('import-message').classList.contains('hidden')
      ? null
      : document.getElementById('import-message-text').textContent,
  }));

async function expectOutcome(page, name, expected) {
  const want = typeof expected === 'string'
    ? { script: expected, stored: expected, message: null }
    : { script: BEFORE, stored: BEFORE, message: `Couldn't open "${name}": ${expected.reason}.` };
  let got;
  for (let i = 0; i < 150; i++) {
    got = await outcome(page);
    if (isDeepStrictEqual(got, want)) break;
    await page.waitForTimeout(20);
  }
  assert.deepEqual(got, want, name);
}

test('files chosen in the file chooser: each becomes the script or leaves it with a message naming file and reason', async () => {
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': BEFORE } }, async (page) => {
    for (const [name, buffer, expected] of IMPORTS) {
      await page.evaluate((text) => {
        const field = document.getElementById('text-input');
        field.value = text;
        field.dispatchEvent(new Event('input'));
        showImportMessage('');
      }, BEFORE);
      await page.setInputFiles('#file-input', { name, mimeType: 'application/octet-stream', buffer });
      await expectOutcome(page, name, expected);
    }
    // A success clears the last message.
    await page.setInputFiles('#file-input', { name: 'ok.txt', mimeType: 'text/plain', buffer: Buffer.from('Fine') });
    await expectOutcome(page, 'ok.txt', 'Fine');
  });
});

test('a file dropped on the window comes from the host: its bytes become the script, its failure shows as a message', async () => {
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': BEFORE, 'quorprompter-settings': { countdownSeconds: 0 } } }, async (page, host) => {
    await host.emit('file-drop://dropped', { name: 'huge.docx', error: 'the file is larger than 20 MB' });
    await expectOutcome(page, 'huge.docx', { reason: 'the file is larger than 20 MB' });
    // Dropped during playback: back to edit mode with the new script.
    await page.click('#btn-play');
    await page.waitForSelector('#play-mode:not(.hidden)');
    await host.emit('file-drop://dropped', { name: 'talk.docx', data: talk.toString('base64') });
    await expectOutcome(page, 'talk.docx', IMPORTS[5][2]);
    assert.equal(await page.$eval('#play-mode', (m) => m.classList.contains('hidden')), true);
  });
});

test('Ctrl+O opens the chooser, and Ctrl+Z in the field brings back the script from before an import', async () => {
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': BEFORE } }, async (page) => {
    // The page finishes starting up over its first frames; a key pressed before that may open no chooser.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Control+o');
    await (await chooser).setFiles({ name: 'talk.docx', mimeType: 'application/octet-stream', buffer: talk });
    await expectOutcome(page, 'talk.docx', IMPORTS[5][2]);
    await page.focus('#text-input');
    await page.keyboard.press('Control+z');
    assert.deepEqual(await outcome(page), { script: BEFORE, stored: BEFORE, message: null });
    await page.keyboard.press('Control+Shift+z');
    assert.equal((await outcome(page)).script, IMPORTS[5][2]);
  });
});
