// An Ed448 signer written without any of the launcher's code, so that the
// launcher's canonical texts are checked against texts built independently.
//
//   node sign.mjs <mode> [private-key.pem] < document.json > signed.json
//
// mode: json      sets "signature" over the canonical JSON without it
//       manifest  sets "signatures" with the five section signatures
//       assets    sets "signature" over the asset-index text
//       addons    sets "signature" over the add-on list text
//       servers   sets "signature" over the server list text
//
// The key defaults to keys/ed448-test.pem beside this script. The texts follow
// the signing side's rules as written, without the launcher's refusals: a
// negative size is written with its minus sign, tabs and line feeds go in as
// they are. Sizes must be safe integers (JSON.parse loses precision beyond 2^53).
import { createPrivateKey, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [mode, keyArgument] = process.argv.slice(2);
const keyPath = keyArgument ?? join(dirname(fileURLToPath(import.meta.url)), 'keys', 'ed448-test.pem');
const privateKey = createPrivateKey(readFileSync(keyPath));
const signText = (text) => sign(null, Buffer.from(text, 'utf8'), privateKey).toString('base64');

// Object keys in the default sort order, which compares UTF-16 code units.
const sortedKeys = (object) => Object.keys(object ?? {}).sort();

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    // Built by hand: a JavaScript object lists array-index keys first.
    const members = sortedKeys(value).map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}

const text = (value, absent = '') => (value === undefined || value === null ? absent : String(value));

function size(value) {
  if (value === undefined || value === null) return '0';
  if (!Number.isSafeInteger(value)) throw new Error(`size ${value} is not a safe integer`);
  return String(value);
}

const lines = (head, records) => [...head, ...records.map((fields) => fields.join('\t'))].join('\n');

function fileSectionText(document, section) {
  const files = document[section] ?? {};
  const records = sortedKeys(files).map((path) => {
    const entry = files[path] ?? {};
    return [path, text(entry.sha256), size(entry.size)];
  });
  const zips = document.zips ?? {};
  const archive = `${section}.zip`;
  if (Object.hasOwn(zips, archive)) {
    const zip = zips[archive] ?? {};
    records.push(['#zip', text(zip.sha256), size(zip.size)]);
  }
  return lines(['v1', `manifest-${section}`], records);
}

function baseSectionText(document) {
  const records = [['version', text(document.version)]];
  const client = document.client;
  if (client !== undefined && client !== null) {
    records.push(['client', text(client.sha256), text(client.sha1), size(client.size)]);
  }
  for (const [tag, member] of [['lib', 'libraries'], ['nat', 'natives']]) {
    const files = document[member] ?? {};
    for (const path of sortedKeys(files)) {
      const entry = files[path] ?? {};
      records.push([tag, path, text(entry.sha256), text(entry.sha1), size(entry.size)]);
    }
  }
  const java = document.java ?? {};
  for (const name of sortedKeys(java)) {
    const entry = java[name] ?? {};
    records.push(['java', name, text(entry.sha256), size(entry.size)]);
  }
  return lines(['v1', 'manifest-base'], records);
}

function assetsText(document) {
  const objects = document.objects ?? {};
  const records = sortedKeys(objects).map((name) => {
    const object = objects[name] ?? {};
    return [name, text(object.hash), size(object.size)];
  });
  return lines(['v1', 'assets'], records);
}

function addonsText(document) {
  const records = [];
  for (const addon of document.addons ?? []) {
    if (!Array.isArray(addon.files)) continue;
    for (const file of addon.files) {
      records.push([text(file.fileName, 'null'), text(file.sha256), size(file.size)].join('\t'));
    }
  }
  return ['v2', 'addons', ...records.sort()].join('\n');
}

function serversText(document) {
  const records = (document.servers ?? []).map((entry) => [
    text(entry.name, 'null'),
    text(entry.ip, 'null'),
    entry.resourcePackPrompt === true ? '1' : '0',
  ]);
  return lines(['v1', text(document.region, 'null')], records);
}

const document = JSON.parse(readFileSync(0, 'utf8'));
switch (mode) {
  case 'json': {
    const unsigned = { ...document };
    delete unsigned.signature;
    document.signature = signText(canonical(unsigned));
    break;
  }
  case 'manifest': {
    const signatures = {};
    for (const section of ['mods', 'resourcepacks', 'config', 'other']) {
      signatures[section] = signText(fileSectionText(document, section));
    }
    signatures.base = signText(baseSectionText(document));
    document.signatures = signatures;
    break;
  }
  case 'assets':
    document.signature = signText(assetsText(document));
    break;
  case 'addons':
    document.signature = signText(addonsText(document));
    break;
  case 'servers':
    document.signature = signText(serversText(document));
    break;
  default:
    process.stderr.write(`sign.mjs: unknown mode ${mode}\n`);
    process.exit(2);
}
process.stdout.write(JSON.stringify(document));
