#!/usr/bin/env python3
"""Writes the benchmark inputs from a fixed seed into a folder (nothing large is committed):
  recipients.xlsx  100,000 rows x 2 (name, number; half the numbers as number cells)
  merge.xlsx       100,000 rows x 6 with grouped amounts, dates, formulas with cached results
  merge.xls        20,000 rows x 6, the same kinds of cell
  recipients.csv   1,000,000 lines in CP949
  paste.txt        1,000,000 pasted lines (name, tab, number)
Standard library only.   gen_inputs.py OUT_DIR [--seed N]"""
import os
import random
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'core', 'sheet'))
import xlsgen  # noqa: E402

NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
RNS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'

FAMILY = '김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진나지엄채원천방공현함변염여추도소석선설마길연위표명기반라왕금옥육인맹제모탁국어은편용예경봉사부가복태목형피두감음빈동온송'
GIVEN = '민서준지우현도하윤예은수호연아진성영재희정혜원태경주승동혁유나린율채다비소건한시온'


CT = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
    'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
    'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
    '<Override PartName="/xl/styles.xml" ContentType="%sstyles+xml"/>'
    '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/></Types>' % (CT, CT, CT, CT))


def esc(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


def name(rng):
    return rng.choice(FAMILY) + rng.choice(GIVEN) + rng.choice(GIVEN)


def mobile(rng):
    return '010%08d' % rng.randrange(10 ** 8)


def col(c):
    return chr(65 + c)


def write_xlsx(path, rows, styles_xml, strings):
    """rows: list of lists of cell xml fragments (already with r=)."""
    sheet = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s" xmlns:r="%s">'
             '<dimension ref="A1:F%d"/><sheetData>' % (NS, RNS, len(rows))]
    for r, cells in enumerate(rows):
        sheet.append('<row r="%d" spans="1:%d">%s</row>' % (r + 1, len(cells), ''.join(cells)))
    sheet.append('</sheetData></worksheet>')
    sst = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="%s" count="%d" uniqueCount="%d">'
           % (NS, len(strings), len(strings))]
    sst.extend('<si><t>%s</t></si>' % esc(s) for s in strings)
    sst.append('</sst>')
    parts = {
        '[Content_Types].xml': CONTENT_TYPES,
        '_rels/.rels': '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/'
                       'officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, RNS),
        'xl/workbook.xml': '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><workbookPr/><sheets><sheet '
                           'name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (NS, RNS),
        'xl/_rels/workbook.xml.rels': '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                                      'Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" '
                                      'Type="%s/styles" Target="styles.xml"/><Relationship Id="rId3" Type="%s/'
                                      'sharedStrings" Target="sharedStrings.xml"/></Relationships>'
                                      % (PKG, RNS, RNS, RNS),
        'xl/styles.xml': styles_xml,
        'xl/worksheets/sheet1.xml': ''.join(sheet),
        'xl/sharedStrings.xml': ''.join(sst),
    }
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(zipfile.ZipInfo(n, (2024, 1, 1, 0, 0, 0)), data.encode('utf-8'),
                       compress_type=zipfile.ZIP_DEFLATED, compresslevel=6)


STYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="%s"><numFmts count="1">'
          '<numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd\\ hh:mm"/></numFmts><fonts count="1"><font><sz val="11"/>'
          '</font></fonts><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs><cellXfs count="5">'
          '<xf numFmtId="0"/><xf numFmtId="3" applyNumberFormat="1"/><xf numFmtId="14" applyNumberFormat="1"/>'
          '<xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="10" applyNumberFormat="1"/></cellXfs>'
          '</styleSheet>' % NS)


def recipients_xlsx(path, rng, n=100000):
    strings, index = [], {}

    def s(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    rows = []
    for r in range(n):
        nm, num = name(rng), mobile(rng)
        a = '<c r="A%d" t="s"><v>%d</v></c>' % (r + 1, s(nm))
        if r % 2:
            b = '<c r="B%d"><v>%s</v></c>' % (r + 1, num[1:])  # the leading zero dropped
        else:
            b = '<c r="B%d" t="s"><v>%d</v></c>' % (r + 1, s('%s-%s-%s' % (num[:3], num[3:7], num[7:])))
        rows.append([a, b])
    write_xlsx(path, rows, STYLES, strings)


def merge_xlsx(path, rng, n=100000):
    strings, index = [], {}

    def s(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    heads = ['이름', '휴대폰', '금액', '가입일', '예약시각', '비율']
    rows = [['<c r="%s1" t="s"><v>%d</v></c>' % (col(c), s(h)) for c, h in enumerate(heads)]]
    for r in range(2, n + 2):
        amount = rng.randrange(1000, 10 ** 7)
        rows.append([
            '<c r="A%d" t="s"><v>%d</v></c>' % (r, s(name(rng))),
            '<c r="B%d"><v>%s</v></c>' % (r, mobile(rng)[1:]),
            '<c r="C%d" s="1"><v>%d</v></c>' % (r, amount) if r % 3 else
            '<c r="C%d" s="1"><v>%s</v></c>' % (r, repr(amount + rng.randrange(1, 100) / 100)),
            '<c r="D%d" s="2"><v>%d</v></c>' % (r, rng.randrange(40000, 46000)),
            '<c r="E%d" s="3"><f>D%d+%s</f><v>%s</v></c>' % (r, r, '0.375', repr(rng.randrange(40000, 46000) + 0.375)),
            '<c r="F%d" s="4"><f>C%d/1000000</f><v>%s</v></c>' % (r, r, repr(amount / 1e7)),
        ])
    write_xlsx(path, rows, STYLES, strings)


def merge_xls(path, rng, n=20000):
    wb = xlsgen.Workbook()
    comma, date = wb.fmt(3), wb.fmt(14)
    for c, h in enumerate(['이름', '휴대폰', '금액', '가입일', '메모', '합계']):
        wb.labelsst(0, c, h)
    for r in range(1, n + 1):
        wb.labelsst(r, 0, name(rng))
        wb.number(r, 1, float(mobile(rng)[1:]))
        wb.number(r, 2, float(rng.randrange(1000, 10 ** 7)), comma)
        wb.number(r, 3, float(rng.randrange(40000, 46000)), date)
        wb.labelsst(r, 4, '메모 %d' % rng.randrange(1000))
        wb.formula_number(r, 5, float(rng.randrange(10 ** 6)) / 8, comma)
    wb.save(path)


def sparse_xlsx(path, rng, n=2900):
    """A short list with one stray value in XFD1: a table 16,384 columns wide, just under the
    reader's ceiling of cells, nearly all of them empty."""
    strings, index = [], {}

    def s(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    rows = [['<c r="A1" t="s"><v>%d</v></c>' % s('이름'), '<c r="B1" t="s"><v>%d</v></c>' % s('휴대폰'),
             '<c r="XFD1" t="s"><v>%d</v></c>' % s('메모')]]
    for r in range(2, n + 1):
        rows.append(['<c r="A%d" t="s"><v>%d</v></c>' % (r, s(name(rng))),
                     '<c r="B%d"><v>%s</v></c>' % (r, mobile(rng)[1:])])
    write_xlsx(path, rows, STYLES, strings)


def csv_cp949(path, rng, n=1000000):
    with open(path, 'wb') as f:
        buf = []
        for i in range(n):
            num = mobile(rng)
            buf.append('%s,%s-%s-%s,"메모, %d"\r\n' % (name(rng), num[:3], num[3:7], num[7:], i % 1000))
            if len(buf) == 10000:
                f.write(''.join(buf).encode('cp949'))
                buf = []
        f.write(''.join(buf).encode('cp949'))


def paste_text(path, rng, n=1000000):
    with open(path, 'w', encoding='utf-8') as f:
        for i in range(n):
            num = mobile(rng)
            if i % 2:
                f.write('%s\t%s-%s-%s\n' % (name(rng), num[:3], num[3:7], num[7:]))
            else:
                f.write('%s\t%s\n' % (num, name(rng)))


def main():
    out = sys.argv[1]
    seed = int(sys.argv[sys.argv.index('--seed') + 1]) if '--seed' in sys.argv else 20240115
    os.makedirs(out, exist_ok=True)
    for fname, fn in [('recipients.xlsx', recipients_xlsx), ('merge.xlsx', merge_xlsx), ('merge.xls', merge_xls),
                      ('recipients.csv', csv_cp949), ('paste.txt', paste_text), ('sparse.xlsx', sparse_xlsx)]:
        target = os.path.join(out, fname)
        if not os.path.exists(target):
            fn(target, random.Random('%d-%s' % (seed, fname)))
        print(target)


if __name__ == '__main__':
    main()
