#!/usr/bin/env python3
"""Writes src/text/lookalikes.h and the look-alike table of README.md.

A character the code page lacks becomes a plain form of the same letter or
sign: its compatibility form (NFKD), with accents dropped from the end until
what is left is in the code page, or a form named below; anything else "?".
The three code page characters that share their byte with a line end or the
end of a file get a look-alike too. Run from the repository's root:
    python3 tools/make_lookalikes.py
"""
import re
import unicodedata

LOW = [0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
       0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
       0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
       0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]
CODE = {}
for b in range(256):
    u = LOW[b] if b < 32 else 0x2302 if b == 127 else ord(bytes([b]).decode('cp437'))
    CODE[u] = b

# Characters whose code page byte ends a line, a record or the file.
LINE_BYTES = {0x25D9: '?', 0x266A: '?', 0x2192: '->'}

NAMED = {
    # letters without a decomposition
    0x00D8: 'O', 0x00F8: 'o', 0x0110: 'D', 0x0111: 'd', 0x0126: 'H', 0x0127: 'h',
    0x0131: 'i', 0x0141: 'L', 0x0142: 'l', 0x0152: 'OE', 0x0153: 'oe', 0x0166: 'T',
    0x0167: 't', 0x00D0: 'D', 0x00F0: 'd', 0x00DE: 'TH', 0x00FE: 'th', 0x1E9E: '\u00df',
    0x0180: 'b', 0x0189: 'D', 0x0197: 'I', 0x019A: 'l', 0x01B5: 'Z', 0x01B6: 'z',
    0x01E4: 'G', 0x01E5: 'g', 0x023A: 'A', 0x023B: 'C', 0x023C: 'c', 0x023E: 'T',
    0x0243: 'B', 0x0246: 'E', 0x0247: 'e', 0x03BC: '\u00b5', 0x2211: '\u03a3',
    # signs
    0x00A4: '?', 0x00A6: '|', 0x00A8: '"', 0x00A9: '(C)', 0x00AD: '', 0x00AE: '(R)',
    0x00AF: '-', 0x00B4: "'", 0x00B8: ',', 0x00BE: '3/4', 0x00D7: 'x',
    0x02B9: "'", 0x02BA: '"', 0x02BC: "'", 0x02C6: '^', 0x02C8: "'", 0x02DC: '~',
    0x2010: '-', 0x2011: '-', 0x2012: '-', 0x2013: '-', 0x2014: '-', 0x2015: '-',
    0x2018: "'", 0x2019: "'", 0x201A: "'", 0x201B: "'", 0x201C: '"', 0x201D: '"',
    0x201E: '"', 0x201F: '"', 0x2032: "'", 0x2033: '"', 0x2035: "'", 0x2036: '"',
    0x2039: "'", 0x203A: "'", 0x2043: '-', 0x2044: '/', 0x2212: '-', 0x2215: '/',
    0x20AC: 'EUR', 0x2026: '...', 0x21D2: '=>', 0x21D0: '<=', 0x21D4: '<=>',
    0x27F6: '->', 0x27F5: '<-', 0x2260: '!=', 0x2217: '*', 0x2223: '|',
    0x2329: '<', 0x232A: '>', 0x27E8: '<', 0x27E9: '>', 0x2028: ' ', 0x2029: ' ',
    0x200B: '', 0x200C: '', 0x200D: '', 0x2060: '', 0xFEFF: '',
}


def printable(text):
    return all(ord(c) in CODE and CODE[ord(c)] >= 32 and CODE[ord(c)] != 127 for c in text)


def plain_form(u):
    if u in NAMED:
        return NAMED[u]
    ch = chr(u)
    form = unicodedata.normalize('NFKD', ch)
    if form == ch:
        return None
    # Drop accents from the end until the rest composes to code page characters.
    while form:
        composed = unicodedata.normalize('NFC', form)
        if printable(composed) and 0 < len(composed) <= 3:
            # a lone accent is no blank
            blank = composed.strip() == ''
            return None if blank and unicodedata.category(ch) != 'Zs' else composed
        if unicodedata.category(form[-1]) != 'Mn':
            return None
        form = form[:-1]
    return None


def entries():
    table = {}
    for u in range(0xA0, 0x10000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        if u in LINE_BYTES:
            table[u] = LINE_BYTES[u]
            continue
        if u in CODE:
            continue
        form = plain_form(u)
        if form is not None and form != '?':
            table[u] = form
    return table


def c_string(text):
    out = ''
    for b in text.encode('cp437'):
        out += chr(b) if 32 <= b < 127 and chr(b) not in '"\\' else '\\%03o' % b
    return '"' + out + '"'


def main():
    table = entries()
    with open('src/text/lookalikes.h', 'w', encoding='utf-8') as f:
        f.write('// Written by tools/make_lookalikes.py: the plain form (code page 437) of\n'
                '// each character the code page lacks, and of the three whose byte ends a\n'
                '// line or the file. Sorted by code point.\n'
                '#pragma once\n\n'
                'struct LookAlikeEntry {\n  char32_t unicode;\n  const char* plain;\n};\n\n'
                'constexpr LookAlikeEntry kLookAlikeTable[] = {\n')
        for u, form in sorted(table.items()):
            f.write('    {0x%04X, %s},\n' % (u, c_string(form)))
        f.write('};\n')
    groups = {}
    for u, form in sorted(table.items()):
        groups.setdefault(form, []).append(u)

    def shown(u):
        return 'U+%04X' % u if unicodedata.category(chr(u))[0] in 'CZ' else chr(u)

    rows = ['| stored as | characters |', '|---|---|']
    for form in sorted(groups, key=lambda f: (f.lower(), f)):
        name = '(nothing)' if form == '' else '`' + form.replace('|', '\\|') + '`'
        chars = ' '.join(shown(u) for u in groups[form]).replace('|', '\\|').replace('`', '\\`')
        rows.append('| %s | %s |' % (name, chars))
    readme = open('README.md', encoding='utf-8').read()
    begin, end = '<!-- look-alikes begin -->\n', '<!-- look-alikes end -->\n'
    block = begin + '\n'.join(rows) + '\n' + end
    readme, n = re.subn(re.escape(begin) + '.*?' + re.escape(end), lambda m: block, readme, flags=re.S)
    if n != 1:
        raise SystemExit('README.md has no look-alike table markers')
    open('README.md', 'w', encoding='utf-8').write(readme)
    print(len(table), 'look-alikes')


main()
