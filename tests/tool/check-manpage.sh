#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# check-manpage.sh MANPAGE TOLVEX-CALL GROFF [MANDOC]
# Fails when the page draws a warning from groff (or mandoc's linter, when there is
# one) or leaves out an option that tolvex-call --help lists.
set -euo pipefail
page=$1 tool=$2 groff=$3 mandoc=${4:-}

if [ -z "$groff" ]; then
    echo "groff is missing (Debian: groff-base)" >&2
    exit 1
fi
warnings=$("$groff" -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf 'groff warns about %s:\n%s\n' "$page" "$warnings" >&2
    exit 1
fi
if [ -n "$mandoc" ]; then
    "$mandoc" -T lint -W warning "$page" >&2 || { echo "mandoc -T lint warns about $page" >&2; exit 1; }
else
    echo "mandoc not found (Debian: mandoc): only groff checked the page"
fi

text=$("$groff" -man -Tascii -P-cbou "$page" 2>/dev/null)
missing=0
for option in $("$tool" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
    if ! grep -qF -- "$option" <<<"$text"; then
        echo "the manual page does not name $option" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ]
echo "manual page: ok"
