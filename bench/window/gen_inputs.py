#!/usr/bin/env python3
"""Writes the window benchmark's inputs from a fixed seed into a folder (nothing large is committed),
each holding 1,000,000 distinct mobile numbers with a name, so that every import gives a million rows:
  paste.txt        lines "name<TAB>010-1234-5678" and "01012345678<TAB>name", alternating (UTF-8)
  recipients.csv   lines name,010-1234-5678,"메모, n" in CP949
  recipients.xlsx  two columns, name and number (every second number a number cell without its
                   leading zero, the others texts with hyphens)
With --rejects it writes instead, for the rows an import leaves out, 30 % of the rows not added
(15 % landline numbers, 15 % repeats of an earlier number), both in two columns, name and number:
  rejects.csv      in CP949
  rejects.xlsx     texts only
Files already there are kept. Standard library only.   gen_inputs.py OUT_DIR [--rows N] [--seed N] [--rejects]"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'sheet'))
import gen_inputs as sheet  # noqa: E402  (the sheet benchmark's names and workbook writer)


def numbers(rng, n):
    return ['010%08d' % k for k in rng.sample(range(10 ** 8), n)]


def hyphens(num):
    return '%s-%s-%s' % (num[:3], num[3:7], num[7:])


def paste_text(path, rng, n):
    with open(path, 'w', encoding='utf-8') as f:
        buf = []
        for i, num in enumerate(numbers(rng, n)):
            nm = sheet.name(rng)
            buf.append('%s\t%s\n' % (nm, hyphens(num)) if i % 2 else '%s\t%s\n' % (num, nm))
            if len(buf) == 10000:
                f.write(''.join(buf))
                buf = []
        f.write(''.join(buf))


def csv_cp949(path, rng, n):
    with open(path, 'wb') as f:
        buf = []
        for i, num in enumerate(numbers(rng, n)):
            buf.append('%s,%s,"메모, %d"\r\n' % (sheet.name(rng), hyphens(num), i % 1000))
            if len(buf) == 10000:
                f.write(''.join(buf).encode('cp949'))
                buf = []
        f.write(''.join(buf).encode('cp949'))


def recipients_xlsx(path, rng, n):
    strings, index = [], {}

    def s(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    rows = []
    for r, num in enumerate(numbers(rng, n)):
        a = '<c r="A%d" t="s"><v>%d</v></c>' % (r + 1, s(sheet.name(rng)))
        if r % 2:
            b = '<c r="B%d"><v>%s</v></c>' % (r + 1, num[1:])
        else:
            b = '<c r="B%d" t="s"><v>%d</v></c>' % (r + 1, s(hyphens(num)))
        rows.append([a, b])
    sheet.write_xlsx(path, rows, sheet.STYLES, strings)


def rejects_rows(rng, n):
    """n rows of which 30 % are not added: 15 % landline numbers, 15 % repeats of an earlier number."""
    fresh = iter(numbers(rng, n))
    seen = []
    for i in range(n):
        k = rng.random()
        nm = sheet.name(rng)
        if k < 0.15:
            yield nm, '02-%04d-%04d' % (rng.randrange(10000), rng.randrange(10000))
        elif k < 0.30 and seen:
            yield nm, hyphens(seen[rng.randrange(len(seen))])
        else:
            num = next(fresh)
            seen.append(num)
            yield nm, hyphens(num)


def rejects_csv(path, rng, n):
    with open(path, 'wb') as f:
        buf = []
        for nm, num in rejects_rows(rng, n):
            buf.append('%s,%s\r\n' % (nm, num))
            if len(buf) == 10000:
                f.write(''.join(buf).encode('cp949'))
                buf = []
        f.write(''.join(buf).encode('cp949'))


def rejects_xlsx(path, rng, n):
    strings, index = [], {}

    def s(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    rows = []
    for r, (nm, num) in enumerate(rejects_rows(rng, n)):
        rows.append(['<c r="A%d" t="s"><v>%d</v></c>' % (r + 1, s(nm)),
                     '<c r="B%d" t="s"><v>%d</v></c>' % (r + 1, s(num))])
    sheet.write_xlsx(path, rows, sheet.STYLES, strings)


def main():
    out = sys.argv[1]
    rows = int(sys.argv[sys.argv.index('--rows') + 1]) if '--rows' in sys.argv else 1000000
    seed = int(sys.argv[sys.argv.index('--seed') + 1]) if '--seed' in sys.argv else 20240115
    os.makedirs(out, exist_ok=True)
    inputs = [('paste.txt', paste_text), ('recipients.csv', csv_cp949), ('recipients.xlsx', recipients_xlsx)]
    if '--rejects' in sys.argv:
        inputs = [('rejects.csv', rejects_csv), ('rejects.xlsx', rejects_xlsx)]
    for fname, fn in inputs:
        target = os.path.join(out, fname)
        if not os.path.exists(target):
            fn(target, random.Random('%d-window-%s' % (seed, fname)), rows)
        print(target)


if __name__ == '__main__':
    main()
