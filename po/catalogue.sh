#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# The library's message catalogue, from the texts in its sources.
#   po/catalogue.sh update   extract the template (.pot) and merge it into every <lang>.po
#   po/catalogue.sh check    fail, naming the text, when the sources have a text the template
#                            lacks, or a catalogue leaves one untranslated or fuzzy
# The texts are the ones handed to parlod() (domain, text), the transport's transportText()
# and NEXO_TEXT(); a comment "TRANSLATORS:" right above one goes along to the translators.
set -eu
cd "$(dirname "$0")/.."
domain=libtolvexclient5
pot=po/$domain.pot

extract() { # extract OUTPUT
    # Sorted by file, locations without line numbers: the template changes only when a text
    # does. The project has no address for bug reports, which xgettext would like to hear.
    find src platform -name '*.cpp' | LC_ALL=C sort | xargs xgettext --from-code=UTF-8 --language=C++ --qt \
        --keyword= --keyword=parlod:2 --keyword=transportText:1 --keyword=NEXO_TEXT:1 \
        --flag=parlod:2:qt-format --flag=transportText:1:qt-format --flag=NEXO_TEXT:1:qt-format \
        --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
        --package-name=TolvexClient --copyright-holder='The Tolvex developers' -o "$1" 2>&1 \
        | grep -Ev 'msgid-bugs-address|MSGID_BUGS_ADDRESS|Makevars' >&2 || true
    [ -s "$1" ] || { echo "po/catalogue.sh: xgettext made no template" >&2; exit 1; }
    sed -i -e 's/^# SOME DESCRIPTIVE TITLE\./# Messages of the Tolvex XML-RPC client library./' \
        -e '/^# FIRST AUTHOR/d' \
        -e 's/^# Copyright (C) YEAR The Tolvex developers$/# SPDX-License-Identifier: MIT\n# SPDX-FileCopyrightText: 2026 The Tolvex developers/' \
        -e 's/charset=CHARSET/charset=UTF-8/' "$1"
}

case "${1:-}" in
    update)
        extract "$pot"
        for po in po/*.po; do
            msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" "$pot"
        done
        ;;
    check)
        fresh=$(mktemp)
        trap 'rm -f "$fresh"' EXIT
        extract "$fresh"
        status=0
        # msgcmp names each text of the sources that a file lacks or leaves untranslated
        # (fuzzy counts as untranslated).
        msgcmp --use-untranslated "$pot" "$fresh" || { echo "$pot is out of date: run po/catalogue.sh update" >&2; status=1; }
        for po in po/*.po; do
            msgcmp "$po" "$fresh" || status=1
            msgfmt --check --statistics -o /dev/null "$po" 2>&1 | grep -Eq 'untranslated|fuzzy' \
                && { echo "$po: $(msgfmt --statistics -o /dev/null "$po" 2>&1)" >&2; status=1; }
        done
        exit $status
        ;;
    *)
        echo "usage: po/catalogue.sh update | check" >&2
        exit 2
        ;;
esac
