// Canonical JSON computed without any of the launcher's code, to check it
// against: one JSON document per input line, its canonical text per output
// line. Scalars go through JSON.stringify; object keys are sorted with the
// default sort, which compares UTF-16 code units. The object text is built by
// hand because a JavaScript object lists array-index keys ("1", "10") first,
// whatever order they were added in.
import { readFileSync } from 'node:fs';

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const members = Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}

const lines = readFileSync(0, 'utf8').split('\n').filter((line) => line !== '');
process.stdout.write(lines.map((line) => `${canonical(JSON.parse(line))}\n`).join(''));
