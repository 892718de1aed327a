// Opens a gallery address with the desktop's default handler. Usage: open-gallery.mjs <address>
//
// The address may come from a link opened elsewhere, so only web addresses reach the opener. A
// "kelvane:" link is turned into an address below the configured gallery (KELVANE_CONFIG, "galleryURL").
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const OPENER = process.platform === 'darwin' ? 'open' : 'xdg-open';

function fail(reason) {
  process.stderr.write(`open-gallery: ${reason}\n`);
  process.exit(1);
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

const opener = spawn(OPENER, [address], { stdio: ['ignore', 'ignore', 'pipe'] });
let openerError = '';
opener.stderr.setEncoding('utf8');
opener.stderr.on('data', (chunk) => {
  openerError += chunk;
});

opener.on('error', (error) => {
  fail(error.code === 'ENOENT' ? `${OPENER} was not found` : `cannot run ${OPENER}: ${error.message}`);
});

opener.on('exit', (code, signal) => {
  if (code === 0) {
    process.exit(0);
  }
  const how = signal ? `was stopped by ${signal}` : `failed with exit status ${code}`;
  // A browser started by the opener may keep its standard error open, so do not wait for the pipe
  // to close; what the opener itself wrote has normally arrived by now.
  setImmediate(() => {
    const detail = openerError.trim().split('\n')[0];
    fail(detail ? `${OPENER} ${how}: ${detail}` : `${OPENER} ${how}`);
  });
});
