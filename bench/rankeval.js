// node rankeval.js PLACES.csv FIRST COUNT KINDS: query cases for the order
// of a lookup, from the pinyin of the places of rows FIRST..FIRST+COUNT of
// the sample table as pinyin-pro gives it (an independent romaniser; from
// npm, not part of this project: NODE_PATH must find it). KINDS is
// "ranking" (what people type while the list is open: the first character,
// two characters, initials, the first syllable, full pinyin with its last
// letter cut, full pinyin, with 省 or 市) or "slips" (full pinyin with one
// slip of each kind). Writes kind, query and the place's record number,
// split by tabs, a case a line.
const { pinyin } = require('pinyin-pro');
const fs = require('fs');
const [file, first, count, kinds] = process.argv.slice(2);
const rows = fs.readFileSync(file, 'utf8').trim().split('\n').slice(1);
let seed = 1;  // the same cases every run
const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
const letter = () => 'abcdefghijklmnopqrstuwxyz'[Math.floor(random() * 25)];
const slips = {
  'z/zh': s => s.startsWith('zh') ? 'z' + s.slice(2) : s.startsWith('z') ? 'zh' + s.slice(1) : null,
  'c/ch': s => s.startsWith('ch') ? 'c' + s.slice(2) : s.startsWith('c') ? 'ch' + s.slice(1) : null,
  's/sh': s => s.startsWith('sh') ? 's' + s.slice(2) : s.startsWith('s') ? 'sh' + s.slice(1) : null,
  'n/l': s => s.startsWith('n') ? 'l' + s.slice(1) : s.startsWith('l') ? 'n' + s.slice(1) : null,
  'r/l': s => s.startsWith('r') ? 'l' + s.slice(1) : null,
  'f/h': s => s.startsWith('f') ? 'h' + s.slice(1) : s.startsWith('h') ? 'f' + s.slice(1) : null,
  'an/ang': s => s.endsWith('ang') ? s.slice(0, -1) : s.endsWith('an') ? s + 'g' : null,
  'en/eng': s => s.endsWith('eng') ? s.slice(0, -1) : s.endsWith('en') ? s + 'g' : null,
  'in/ing': s => s.endsWith('ing') ? s.slice(0, -1) : s.endsWith('in') ? s + 'g' : null,
  'swapped': s => {
    if (s.length < 2) return null;
    const p = Math.floor(random() * (s.length - 1));
    return s[p] === s[p + 1] ? null : s.slice(0, p) + s[p + 1] + s[p] + s.slice(p + 2);
  },
  'missing': s => {
    if (s.length < 3) return null;
    const p = Math.floor(random() * s.length);
    return s.slice(0, p) + s.slice(p + 1);
  },
  'extra': s => {
    const p = Math.floor(random() * (s.length + 1));
    return s.slice(0, p) + letter() + s.slice(p);
  },
  'wrong': s => {
    if (s.length < 3) return null;
    const p = Math.floor(random() * s.length);
    let c;
    do c = letter(); while (c === s[p]);
    return s.slice(0, p) + c + s.slice(p + 1);
  },
};
const out = [];
rows.slice(+first, +first + +count).forEach((row, i) => {
  const [name, , , , , , kind] = row.split(',');
  const record = +first + i + 3;
  const syllables = pinyin(name, { toneType: 'none', type: 'array', v: true });
  const full = syllables.join('');
  const initials = syllables.map(s => s[0]).join('');
  const add = (what, query) => out.push(`${what}\t${query}\t${record}`);
  if (kinds === 'ranking') {
    const characters = [...name];
    add('first character', characters[0]);
    if (characters.length >= 2) add('two characters', characters.slice(0, 2).join(''));
    add('initials', initials);
    add('first syllable', syllables[0]);
    if (syllables[syllables.length - 1].length >= 2) add('last letter cut', full.slice(0, -1));
    add('full pinyin', full);
    const suffix = kind === 'province' ? 'sheng' : kind === 'city' ? 'shi' : null;
    if (suffix && !/自治|香港|澳门|台湾/.test(name)) {
      add('with suffix', full + suffix);
      add('initials, suffix', initials + suffix[0]);
    }
  } else if (syllables.every(s => /^[a-z]+$/.test(s))) {
    for (const [what, slip] of Object.entries(slips)) {
      for (let k = 0; k < syllables.length; ++k) {
        const changed = slip(syllables[k]);
        if (changed === null || changed === syllables[k]) continue;
        add(what, [...syllables.slice(0, k), changed, ...syllables.slice(k + 1)].join(''));
        break;
      }
    }
  }
});
process.stdout.write(out.join('\n') + '\n');
