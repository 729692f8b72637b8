#!/usr/bin/env bash
# Brings the catalogues po/de.po and po/en.po up to the messages of the
# command line's sources: a new message comes into de.po untranslated (give
# it its German) and into en.po as itself. The run-time error texts (their
# ids are the window's German words) stay in en.po with their English.
# The suite's LanguageTest fails while a message lacks a translation.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
pot=$(mktemp)
trap 'rm -f "$pot" "$pot.errors"' EXIT
xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=Msg --keyword=N_ --keyword=MsgN:1,2 \
  --no-location --sort-output --package-name=mervik -o "$pot" src/cli/*.cpp app/main.cpp
sed -i "s/charset=CHARSET/charset=UTF-8/" "$pot"
msggrep --extracted-comment --regexp='a run-time error' po/en.po -o "$pot.errors"
msgfilter --keep-header -i "$pot.errors" -o "$pot.errors" sed -e d  # ids only: German needs no translation
msgcat --use-first "$pot" "$pot.errors" -o "$pot"
for lang in de en; do
  msgmerge --quiet --update --no-fuzzy-matching --backup=none --no-location "po/$lang.po" "$pot"
done
msgen po/en.po -o po/en.po
msgattrib --no-obsolete po/de.po -o po/de.po
msgattrib --no-obsolete po/en.po -o po/en.po
