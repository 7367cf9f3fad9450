#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""The licence and copyright lines at the top of every source file.

    scripts/spdx.py          add the two lines where they are missing (idempotent)
    scripts/spdx.py --check  name each source file without them; exit 1 if there is one

A source file is a tracked file (git ls-files; without git, every file outside build
directories) of a kind listed in comment_for(). The lines go first, after a shebang line.
"""
import os
import subprocess
import sys

LICENSE = 'SPDX-License-Identifier: MIT'
COPYRIGHT = 'SPDX-FileCopyrightText: 2026 The Tolvex developers'
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Only this far down do the lines count as the file's own, not a text that mentions them.
HEAD_LINES = 5


def comment_for(path):
    """The comment leader of a source file, or None for a file that is not source."""
    name = os.path.basename(path)
    if name in ('CMakeLists.txt', 'Doxyfile.in'):
        return '#'
    if name.endswith('.1.in'):
        return '.\\"'  # roff
    for suffix, leader in (('.h.in', '//'), ('.cpp', '//'), ('.h', '//'), ('.c', '//'),
                           ('.py', '#'), ('.sh', '#'), ('.cmake', '#'), ('.cmake.in', '#'),
                           ('.pc.in', '#'), ('.supp', '#'), ('.po', '#'), ('.pot', '#')):
        if name.endswith(suffix):
            return leader
    if '.' not in name:
        # A script without a suffix (./dev, .ci/run) is known by its shebang.
        try:
            with open(os.path.join(TOP, path), 'rb') as f:
                if f.read(2) == b'#!':
                    return '#'
        except OSError:
            pass
    return None


def tracked_files():
    try:
        out = subprocess.run(['git', '-C', TOP, 'ls-files', '-z'], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        return [p for p in out.decode('utf-8').split('\0') if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for root, dirs, names in os.walk(TOP):
            dirs[:] = [d for d in dirs if not d.startswith(('build', '.git'))]
            files += [os.path.relpath(os.path.join(root, n), TOP) for n in names]
        return sorted(files)


def sources():
    for path in tracked_files():
        leader = comment_for(path)
        if leader and os.path.isfile(os.path.join(TOP, path)):
            yield path, leader


def has_lines(lines, text):
    return any(text in line for line in lines[:HEAD_LINES + 1])


def fix(path, leader):
    """Adds what is missing; True when the file changed."""
    full = os.path.join(TOP, path)
    with open(full, encoding='utf-8', newline='') as f:
        lines = f.read().splitlines(keepends=True)
    eol = '\r\n' if lines and lines[0].endswith('\r\n') else '\n'
    at = 1 if lines and lines[0].startswith('#!') else 0
    missing = [f'{leader} {text}{eol}' for text in (LICENSE, COPYRIGHT) if not has_lines(lines, text)]
    if not missing:
        return False
    if has_lines(lines, LICENSE):  # only the copyright line is missing: it goes below
        at = next(i for i, line in enumerate(lines) if LICENSE in line) + 1
    lines[at:at] = missing
    with open(full, 'w', encoding='utf-8', newline='') as f:
        f.write(''.join(lines))
    return True


def main(argv):
    check = argv[1:] == ['--check']
    if argv[1:] and not check:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lacking = []
    for path, leader in sources():
        if check:
            with open(os.path.join(TOP, path), encoding='utf-8', errors='replace') as f:
                head = [next(f, '') for _ in range(HEAD_LINES + 1)]
            if not (has_lines(head, LICENSE) and has_lines(head, COPYRIGHT)):
                lacking.append(path)
        elif fix(path, leader):
            print(f'spdx: {path}')
    for path in lacking:
        print(f'{path}: lacks the licence and copyright lines at the top (./dev spdx adds them)',
              file=sys.stderr)
    return 1 if lacking else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
