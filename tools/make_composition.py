#!/usr/bin/env python3
"""Writes src/text/composition.h: what Unicode composition (NFC) needs.

Read from Debian's unicode-data package (UnicodeData.txt,
CompositionExclusions.txt, DerivedNormalizationProps.txt): the characters
that may change when text is composed, the canonical combining classes, the
canonical decompositions (one step each) and the pairs that compose. Hangul syllables
are composed by rule in the program. Run from the repository's root:
    python3 tools/make_composition.py [/usr/share/unicode]
"""
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode'


def read_data():
    ccc, decomposition = {}, {}
    first = None
    for line in open(ROOT + '/UnicodeData.txt', encoding='utf-8'):
        f = line.split(';')
        u = int(f[0], 16)
        if f[1].endswith(', First>'):
            first = u
            continue
        if f[1].endswith(', Last>'):
            # ranges (ideographs, Hangul) have class 0 and no mapping
            first = None
            continue
        if int(f[3]):
            ccc[u] = int(f[3])
        if f[5] and not f[5].startswith('<'):
            decomposition[u] = [int(x, 16) for x in f[5].split()]
    return ccc, decomposition


def read_exclusions():
    out = set()
    for line in open(ROOT + '/CompositionExclusions.txt', encoding='utf-8'):
        line = line.split('#')[0].strip()
        if line:
            out.add(int(line, 16))
    return out


def read_not_quick():
    # NFC_QC No or Maybe: text without any of these is composed already
    out = []
    for line in open(ROOT + '/DerivedNormalizationProps.txt', encoding='utf-8'):
        f = [x.strip() for x in line.split('#')[0].split(';')]
        if len(f) == 3 and f[1] == 'NFC_QC':
            a, _, b = f[0].partition('..')
            out.append((int(a, 16), int(b or a, 16)))
    out.sort()
    merged = []
    for a, b in out:
        if merged and merged[-1][1] == a - 1:
            merged[-1][1] = b
        else:
            merged.append([a, b])
    return merged


def version():
    for line in open(ROOT + '/ReadMe.txt', encoding='utf-8'):
        for word in line.split():
            if word[:1].isdigit() and word.count('.') == 2:
                return word.rstrip('.,')
    return 'unknown'


def main():
    ccc, decomposition = read_data()
    exclusions = read_exclusions()
    ranges = []
    for u in sorted(ccc):
        if ranges and ranges[-1][1] == u - 1 and ranges[-1][2] == ccc[u]:
            ranges[-1][1] = u
        else:
            ranges.append([u, u, ccc[u]])
    pairs = []
    for u, d in decomposition.items():
        # singletons, exclusions and decompositions starting with a non-starter never compose
        if len(d) == 2 and u not in exclusions and ccc.get(u, 0) == 0 and ccc.get(d[0], 0) == 0:
            pairs.append((d[0], d[1], u))
    pairs.sort()
    not_quick = read_not_quick()
    with open('src/text/composition.h', 'w', encoding='utf-8') as f:
        f.write('// Written by tools/make_composition.py from the Unicode %s data of\n'
                '// Debian\'s unicode-data package: what composing text (NFC) needs.\n'
                '#pragma once\n\n'
                'struct CombiningClassRange {\n  char32_t first, last;\n  unsigned char value;\n};\n\n'
                '// One canonical step: `code` is `first` followed by `second` (0: a\n'
                '// single character).\n'
                'struct CanonicalStep {\n  char32_t code, first, second;\n};\n\n'
                '// `first` followed by `second` composes to `composed`.\n'
                'struct CompositionPair {\n  char32_t first, second, composed;\n};\n\n' % version())

        def table(head, rows):
            f.write(head + ' = {\n')
            for k in range(0, len(rows), 4):
                f.write('    ' + ' '.join(rows[k:k + 4]) + '\n')
            f.write('};\n\n')

        table('// Sorted: the characters that composing may change or join to the one\n'
              '// before (first, last).\nconstexpr char32_t kMayCompose[][2]',
              ['{0x%04X, 0x%04X},' % tuple(r) for r in not_quick])
        table('// Sorted; every character not in it has class 0.\n'
              'constexpr CombiningClassRange kCombiningClasses[]',
              ['{0x%04X, 0x%04X, %d},' % tuple(r) for r in ranges])
        table('// Sorted by code.\nconstexpr CanonicalStep kCanonicalSteps[]',
              ['{0x%04X, 0x%04X, 0x%04X},' % (u, d[0], d[1] if len(d) > 1 else 0)
               for u, d in sorted(decomposition.items())])
        table('// Sorted by first, then second.\nconstexpr CompositionPair kCompositionPairs[]',
              ['{0x%04X, 0x%04X, 0x%04X},' % p for p in pairs])
    print(len(not_quick), 'ranges that may compose,', len(ranges), 'class ranges,', len(decomposition), 'decompositions,', len(pairs), 'pairs')


main()
