#!/usr/bin/python3
"""What a user would otherwise run on the benchmark inputs, timed in-process after the imports:
openpyxl for .xlsx, xlrd for .xls, charset_normalizer + pandas for the CSV and a plain Python paste
parser. Each prints one JSON object per line, as bench_sheet does.
    reference.py DIR [--runs N]"""
import io
import json
import re
import statistics
import sys
import time

import charset_normalizer
import openpyxl
import pandas
import xlrd
from openpyxl.utils.datetime import from_excel


def timed(runs, fn):
    times, result = [], None
    for _ in range(runs):
        t = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times), result


def is_mobile(s):
    d = ''.join(c for c in str(s) if c.isdigit())
    if d.startswith('10') and len(d) == 10:
        d = '0' + d
    if not d.startswith('010') and len(d) == 8:
        d = '010' + d
    return '%s-%s-%s' % (d[:3], d[3:7], d[7:]) if len(d) == 11 else 'not_mobile'


def unique(pairs):
    seen, out = set(), []
    for name, num in pairs:
        d = re.sub(r'\D', '', num)
        if d not in seen:
            seen.add(d)
            out.append((name, d))
    return out


def cell_text(v):
    if v is None:
        return ''
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def recipients(rows):
    pairs = []
    for row in rows:
        a = is_mobile(row[0]) if row else 'not_mobile'
        if len(row) > 1:
            b = is_mobile(row[1])
            if a != 'not_mobile':
                pairs.append((row[1], a))
            elif b != 'not_mobile':
                pairs.append((row[0], b))
        elif a != 'not_mobile':
            pairs.append(('', a))
    return len(pairs), unique(pairs)


def xlsx_import(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    ws = wb.worksheets[0]
    rows = [[cell_text(v) for v in r] for r in ws.iter_rows(values_only=True)]
    return recipients(rows)


def display_xlsx(cell):
    v = cell.value
    if v is None:
        return ''
    fmt = cell.number_format or ''
    if isinstance(v, bool):
        return ('1' if v else '0') if ',' in fmt else str(v)
    if isinstance(v, (int, float)):
        if ',' in fmt:
            return '{:,}'.format(int(v)) if float(v).is_integer() else '{:,.2f}'.format(v)
        return str(int(v)) if float(v).is_integer() else repr(float(v))
    if hasattr(v, 'strftime'):
        return v.strftime('%Y-%m-%d %H:%M:%S') if hasattr(v, 'hour') and hasattr(v, 'day') else str(v)
    return str(v)


def xlsx_table(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    ws = wb.worksheets[0]
    rows = list(ws.iter_rows())
    heads = [display_xlsx(c) if c.value is not None else 'Unnamed: %d' % i for i, c in enumerate(rows[0])]
    return heads, [[display_xlsx(c) for c in r] for r in rows[1:]]


def xls_table(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sh = book.sheet_by_index(0)

    def text(r, c):
        cell = sh.cell(r, c)
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or cell.value == '':
            return ''
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            v = cell.value
            if ',' in fmt:
                return '{:,}'.format(int(v)) if v.is_integer() else '{:,.2f}'.format(v)
            return str(int(v)) if v.is_integer() else repr(v)
        if cell.ctype == xlrd.XL_CELL_DATE:
            try:
                return xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).strftime('%Y-%m-%d')
            except Exception:
                return str(cell.value)
        if cell.ctype == xlrd.XL_CELL_BOOLEAN:
            return '1' if cell.value else '0'
        return str(cell.value)

    heads = [text(0, c) or 'Unnamed: %d' % c for c in range(sh.ncols)]
    return heads, [[text(r, c) for c in range(sh.ncols)] for r in range(1, sh.nrows)]


def csv_detect(path):
    data = open(path, 'rb').read()
    best = charset_normalizer.from_bytes(data).best()
    return best.encoding


def csv_read(path, encoding):
    df = pandas.read_csv(path, encoding=encoding, header=None, dtype=str, keep_default_na=False)
    return df.values.tolist()


def paste(text):
    pairs, total = [], 0
    for line in text.splitlines():
        line = line.strip()
        if not line:
            continue
        total += 1
        cells = line.split('\t')
        a = is_mobile(cells[0])
        if len(cells) >= 2:
            b = is_mobile(cells[1])
            if a != 'not_mobile':
                pairs.append((cells[1], a))
            elif b != 'not_mobile':
                pairs.append((cells[0], b))
        elif a != 'not_mobile':
            pairs.append(('', a))
    return unique(pairs), len(pairs), total


def report(case, seconds, **extra):
    extra.update({'case': case, 'median_s': seconds})
    print(json.dumps(extra, ensure_ascii=False), flush=True)


def main():
    d = sys.argv[1]
    runs = int(sys.argv[sys.argv.index('--runs') + 1]) if '--runs' in sys.argv else 3
    t, (valid, pairs) = timed(runs, lambda: xlsx_import(d + '/recipients.xlsx'))
    report('recipients.xlsx import', t, pairs=len(pairs), reader='openpyxl')
    t, (heads, rows) = timed(runs, lambda: xlsx_table(d + '/merge.xlsx'))
    report('merge.xlsx table', t, rows=len(rows), reader='openpyxl')
    t, (heads, rows) = timed(runs, lambda: xls_table(d + '/merge.xls'))
    report('merge.xls table', t, rows=len(rows), reader='xlrd')
    t1, enc = timed(runs, lambda: csv_detect(d + '/recipients.csv'))
    report('recipients.csv detect', t1, encoding=enc, reader='charset_normalizer')
    t2, rows = timed(runs, lambda: csv_read(d + '/recipients.csv', enc))
    report('recipients.csv read', t2, rows=len(rows), reader='pandas')
    report('recipients.csv import', t1 + t2, reader='charset_normalizer + pandas')
    text = open(d + '/paste.txt', encoding='utf-8').read()
    t, (pairs, valid, total) = timed(runs, lambda: paste(text))
    report('paste', t, pairs=len(pairs), reader='python')


if __name__ == '__main__':
    main()
