// Opens a gallery address with the desktop's default handler. Usage: open-gallery.mjs <address>
//
// The address may come from a link opened elsewhere, so only web addresses reach the opener. A
// "kelvane:" link is turned into an address below the configured gallery (KELVANE_CONFIG, "galleryURL").
//
// The opener (open on macOS, xdg-open on Linux) runs in a session of its own, with no descriptor of ours:
// xdg-open runs the browser in the foreground when it starts the browser itself, and nothing that stops
// or times out this script may take the user's browser down with it. The script waits OPENER_GRACE_MS
// for an early failure: an opener that exits within it decides the outcome (status 0 is success, any
// other is a failure naming the status and the first line the opener wrote to standard error); an opener
// still running after it has the address and is left running, and the script exits 0 at once.
//
// Exit status 0: the address was handed over. Otherwise exactly one line on standard error, starting with
// "open-gallery: ". On Linux without a graphical display (neither DISPLAY nor WAYLAND_DISPLAY set) the
// exit status is 3, the line starts with "open-gallery: no display:", and the address that would have been
// opened (a "kelvane:" link already turned into its web address) is the one line on standard output, so
// that a caller can show it instead.
import { spawn } from 'node:child_process';
import { closeSync, fstatSync, mkdtempSync, openSync, readFileSync, readSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const OPENER = process.platform === 'darwin' ? 'open' : 'xdg-open';
const OPENER_GRACE_MS = 3_000;
const NO_DISPLAY_STATUS = 3;
const MAX_REASON_BYTES = 4_096;

function fail(reason, status = 1) {
  process.stderr.write(`open-gallery: ${reason}\n`);
  process.exit(status);
}

function parseUrl(text) {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function isWebUrl(url) {
  return url !== null && (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
}

function configuredGalleryUrl() {
  let config;
  try {
    config = JSON.parse(readFileSync(process.env.KELVANE_CONFIG ?? '', 'utf8'));
  } catch {
    return null;
  }
  const url = typeof config?.galleryURL === 'string' ? parseUrl(config.galleryURL) : null;
  return isWebUrl(url) ? url : null;
}

// "kelvane://albums/42?x=1" becomes "<gallery origin>/albums/42?x=1". Leading slashes are dropped so
// that the link can only name a path on the gallery's own origin, never another host.
function galleryAddressFor(link) {
  const gallery = configuredGalleryUrl();
  if (gallery === null) {
    fail('cannot open a kelvane link: the configuration names no web gallery address');
  }
  const rest = link.slice(link.indexOf(':') + 1).replace(/^[/\\]+/, '');
  const address = new URL(`/${rest}`, gallery.origin);
  if (address.origin !== gallery.origin) {
    fail('cannot open a kelvane link that leaves the gallery');
  }
  return address.href;
}

function addressToOpen(argument) {
  // Whitespace or control characters have no place in a link and could confuse the opener.
  if (/[\s\p{Cc}]/u.test(argument)) {
    fail('the gallery address contains spaces or control characters');
  }
  const url = parseUrl(argument);
  if (url?.protocol === 'kelvane:') {
    return galleryAddressFor(argument);
  }
  // Demanding the literal "http://" or "https://" prefix keeps the address passed on unchanged while
  // making sure it cannot be taken for an option or a file name.
  if (!isWebUrl(url) || !/^https?:\/\//i.test(argument)) {
    fail(`not a web address (http or https): ${JSON.stringify(argument)}`);
  }
  return argument;
}

const args = process.argv.slice(2);
if (args.length !== 1) {
  fail('expected exactly one argument, the gallery address');
}
const address = addressToOpen(args[0]);

if (process.platform === 'linux' && !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  process.stdout.write(`${address}\n`);
  fail('no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so no browser can be opened here',
    NO_DISPLAY_STATUS);
}

// The opener's standard error goes to a file rather than a pipe: a browser that outlives this script and
// writes to a pipe nobody reads would be stopped by SIGPIPE. The file is unlinked at once; only the
// descriptors keep it.
function openErrorFile() {
  const folder = mkdtempSync(join(tmpdir(), 'kelvane-open-gallery-'));
  try {
    return openSync(join(folder, 'opener.stderr'), 'w+', 0o600);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function firstLineOf(descriptor) {
  const size = Math.min(fstatSync(descriptor).size, MAX_REASON_BYTES);
  const buffer = Buffer.alloc(size);
  const length = readSync(descriptor, buffer, 0, size, 0);
  return buffer.toString('utf8', 0, length).trim().split('\n')[0].trim();
}

let errorFile;
try {
  errorFile = openErrorFile();
} catch (error) {
  fail(`cannot prepare to run ${OPENER}: ${error.code ?? error.message}`);
}

const opener = spawn(OPENER, [address], { detached: true, stdio: ['ignore', 'ignore', errorFile] });

opener.on('error', (error) => {
  fail(error.code === 'ENOENT' ? `${OPENER} was not found` : `cannot run ${OPENER}: ${error.message}`);
});

const grace = setTimeout(() => {
  // Still running: it has the address and may be the browser itself now.
  closeSync(errorFile);
  opener.unref();
  process.exit(0);
}, OPENER_GRACE_MS);

opener.on('exit', (code, signal) => {
  clearTimeout(grace);
  if (code === 0) {
    process.exit(0);
  }
  const how = signal ? `was stopped by ${signal}` : `failed with exit status ${code}`;
  const detail = firstLineOf(errorFile);
  fail(detail ? `${OPENER} ${how}: ${detail}` : `${OPENER} ${how}`);
});
