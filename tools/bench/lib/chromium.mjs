// Debian's Chromium as a user would start the same document as an app window, with a fresh profile. Running as
// root needs --no-sandbox; the other switches keep it from phoning home or asking first-run questions, which a
// user's second start would not do either.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { ROOT } from '../../../tests/e2e/lib/driver.mjs';

export const DOCUMENT_URL = pathToFileURL(path.join(ROOT, 'src/index.html')).href;

export function chromiumProfile() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quor-bench-chromium-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export function chromiumArgs(profileDir, extra = []) {
  return [
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--password-store=basic',
    `--user-data-dir=${profileDir}`,
    // The app's own window size, so both paint the same area.
    '--window-size=425,270',
    ...extra,
    `--app=${DOCUMENT_URL}`,
  ];
}

// The DevTools port Chromium picked for --remote-debugging-port=0, once it has written it.
export function devToolsPort(profileDir) {
  try {
    return Number(readFileSync(path.join(profileDir, 'DevToolsActivePort'), 'utf8').split('\n')[0]) || null;
  } catch {
    return null;
  }
}
