#!/usr/bin/env python3
"""Writes the small workbooks, CSV files and pasted texts the sheet tests read, into fixtures/.
Standard library only; run it again after changing it and commit what it wrote.
    python3 tests/core/sheet/make_fixtures.py"""
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlsgen  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')

NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
RNS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
T_DOC = RNS + '/officeDocument'
T_SHEET = RNS + '/worksheet'
T_CHART = RNS + '/chartsheet'
T_STYLES = RNS + '/styles'
T_SST = RNS + '/sharedStrings'


def esc(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def col_name(c):
    s = ''
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


class Xlsx:
    """A workbook written part by part, so that fixtures can bend any of them."""

    def __init__(self):
        self.strings = []
        self.numfmts = {}  # id -> code
        self.xfs = [0]  # numFmtId per cellXfs entry
        self.rows = {}  # row -> list of cell xml
        self.date1904 = False
        self.sheet_prefix = ''
        self.extra_parts = {}
        self.sheets = None  # [(name, rid, type, path)]
        self.sheet_xml = None
        self.doctype = ''

    def style(self, fmt):
        if isinstance(fmt, str):
            for k, v in self.numfmts.items():
                if v == fmt:
                    fid = k
                    break
            else:
                fid = 164 + len(self.numfmts)
                self.numfmts[fid] = fmt
        else:
            fid = fmt
        self.xfs.append(fid)
        return len(self.xfs) - 1

    def sst(self, s):
        if s not in self.strings:
            self.strings.append(s)
        return self.strings.index(s)

    def cell(self, r, c, inner='', t=None, s=None, ref=True):
        attrs = ''
        if ref:
            attrs += ' r="%s%d"' % (col_name(c), r + 1)
        if t:
            attrs += ' t="%s"' % t
        if s:
            attrs += ' s="%d"' % s
        xml = '<c%s>%s</c>' % (attrs, inner) if inner else '<c%s/>' % attrs
        self.rows.setdefault(r, []).append(xml)

    def text(self, r, c, s, **kw):
        self.cell(r, c, '<v>%d</v>' % self.sst(s), t='s', **kw)

    def num(self, r, c, v, s=None):
        self.cell(r, c, '<v>%s</v>' % v, s=s)

    def sheet(self):
        if self.sheet_xml is not None:
            return self.sheet_xml
        body = ''
        for r in sorted(self.rows):
            body += '<row r="%d">%s</row>' % (r + 1, ''.join(self.rows[r]))
        return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n%s'
                '<worksheet xmlns="%s" xmlns:r="%s"><dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/>'
                '</sheetViews><sheetData>%s</sheetData><pageMargins left="0.7" right="0.7" top="0.75" '
                'bottom="0.75" header="0.3" footer="0.3"/></worksheet>' % (self.doctype, NS, RNS, body))

    def parts(self):
        sheets = self.sheets or [('Sheet1', 'rId1', T_SHEET, 'worksheets/sheet1.xml')]
        wb = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s" xmlns:r="%s">'
              '%s<sheets>%s</sheets></workbook>' % (
                  NS, RNS, '<workbookPr date1904="1"/>' if self.date1904 else '<workbookPr/>',
                  ''.join('<sheet name="%s" sheetId="%d" r:id="%s"/>' % (n, i + 1, rid)
                          for i, (n, rid, _, _) in enumerate(sheets))))
        rels = ''.join('<Relationship Id="%s" Type="%s" Target="%s"/>' % (rid, t, p) for _, rid, t, p in sheets)
        rels += '<Relationship Id="rId90" Type="%s" Target="styles.xml"/>' % T_STYLES
        rels += '<Relationship Id="rId91" Type="%s" Target="sharedStrings.xml"/>' % T_SST
        fmts = ''.join('<numFmt numFmtId="%d" formatCode="%s"/>' % (k, esc(v)) for k, v in self.numfmts.items())
        styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="%s">'
                  '<numFmts count="%d">%s</numFmts><fonts count="1"><font><sz val="11"/></font></fonts>'
                  '<cellStyleXfs count="1"><xf numFmtId="3" fontId="0"/></cellStyleXfs>'
                  '<cellXfs count="%d">%s</cellXfs></styleSheet>' % (
                      NS, len(self.numfmts), fmts, len(self.xfs),
                      ''.join('<xf numFmtId="%d" fontId="0" applyNumberFormat="1"/>' % f for f in self.xfs)))
        sst = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="%s" count="%d" '
               'uniqueCount="%d">%s</sst>' % (NS, len(self.strings), len(self.strings), ''.join(
                   s if s.startswith('<si>') else '<si><t xml:space="preserve">%s</t></si>' % esc(s)
                   for s in self.strings)))
        parts = {
            '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                                   'openxmlformats.org/package/2006/content-types"/>',
            '_rels/.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship '
                           'Id="rId1" Type="%s" Target="xl/workbook.xml"/></Relationships>' % (PKG, T_DOC),
            'xl/workbook.xml': wb,
            'xl/_rels/workbook.xml.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s'
                                          '</Relationships>' % (PKG, rels),
            'xl/styles.xml': styles,
            'xl/sharedStrings.xml': sst,
        }
        first = sheets[0][3] if self.sheets is None else None
        if first:
            parts['xl/' + first] = self.sheet()
        parts.update(self.extra_parts)
        return parts

    def save(self, name, method=zipfile.ZIP_DEFLATED):
        write_zip(os.path.join(OUT, name), self.parts(), method)


def write_zip(path, parts, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, 'w', method) as z:
        for n, data in parts.items():
            z.writestr(zipfile.ZipInfo(n, (2024, 1, 1, 0, 0, 0)), data.encode('utf-8') if isinstance(data, str)
                       else data, compress_type=method)


# ---------------------------------------------------------------------------------------------
# .xlsx fixtures

def xlsx_display():
    """Every row of the display table, with the format of each cell."""
    x = Xlsx()
    heads = ['종류', '값', None, '비고', '비고']
    for c, h in enumerate(heads):
        if h is not None:
            x.text(0, c, h)
    comma0 = x.style(3)
    comma2 = x.style(4)
    won = x.style('#,##0"원"')
    date = x.style(14)
    datetime_ = x.style('yyyy-mm-dd hh:mm')
    time_ = x.style('h:mm')
    quoted = x.style('0" days"')
    escaped = x.style('0\\d')
    red = x.style('[Red]0.00')
    elapsed = x.style('[h]:mm:ss')
    korean = x.style('yyyy"년" m"월" d"일"')
    locale = x.style('[$-412]yyyy-mm-dd')
    text = x.style(49)
    pct = x.style(10)
    rows = [
        ('comma whole', '<v>1234</v>', None, comma0),
        ('comma whole float', '<v>1234.0</v>', None, comma0),
        ('comma fraction', '<v>1234.5</v>', None, comma0),
        ('comma two decimals', '<v>1234567.125</v>', None, comma2),
        ('comma custom', '<v>-9876543</v>', None, won),
        ('general whole', '<v>1234</v>', None, None),
        ('general fraction', '<v>1234.5</v>', None, None),
        ('general phone', '<v>1012345678</v>', None, None),
        ('general exponent whole', '<v>1.012345678E9</v>', None, None),
        ('general tenth', '<v>0.1</v>', None, None),
        ('general tiny', '<v>1.0000000000000001E-5</v>', None, None),
        ('general small', '<v>0.0001</v>', None, None),
        ('general big', '<v>1E+20</v>', None, None),
        ('general negative', '<v>-0.5</v>', None, None),
        ('date', '<v>45306</v>', None, date),
        ('datetime', '<v>45306.395833333336</v>', None, datetime_),
        ('time', '<v>0.3958333333333333</v>', None, time_),
        ('time midnight', '<v>0</v>', None, time_),
        ('quoted d is no date', '<v>5</v>', None, quoted),
        ('escaped d is no date', '<v>5</v>', None, escaped),
        ('bracket is no date', '<v>2.5</v>', None, red),
        ('elapsed', '<v>1.5</v>', None, elapsed),
        ('korean date', '<v>45306</v>', None, korean),
        ('locale date', '<v>45306</v>', None, locale),
        ('early 1900 date', '<v>59</v>', None, date),
        ('after the leap day', '<v>61</v>', None, date),
        ('text format number', '<v>42</v>', None, text),
        ('percent', '<v>0.25</v>', None, pct),
        ('bool true', '<v>1</v>', 'b', None),
        ('bool false', '<v>0</v>', 'b', None),
        ('bool comma', '<v>1</v>', 'b', comma0),
        ('error', '<v>#N/A</v>', 'e', None),
        ('formula number', '<f>1+1</f><v>2</v>', None, None),
        ('formula comma', '<f>SUM(A1:A2)</f><v>2469</v>', None, comma0),
        ('formula text', '<f>"a"&amp;"b"</f><v>ab</v>', 'str', None),
        ('formula bool', '<f>TRUE()</f><v>1</v>', 'b', None),
        ('formula error', '<f>1/0</f><v>#DIV/0!</v>', 'e', None),
        ('formula date', '<f>DATE(2024,1,15)</f><v>45306</v>', None, date),
        ('formula uncached', '<f>1+1</f>', None, None),
        ('inline', '<is><t>인라인</t></is>', 'inlineStr', None),
        ('inline rich', '<is><r><t>굵</t></r><r><rPr><b/></rPr><t>게</t></r></is>', 'inlineStr', None),
        ('inline empty', '<is/>', 'inlineStr', None),
        ('entities', '<v>&lt;a&gt; &amp; &#54620;&#xAE00;</v>', 'str', None),
        ('escape', '<v>줄_x000D_바꿈_x005F_x0041_</v>', 'str', None),
        ('cdata', '<v><![CDATA[<&>]]></v>', 'str', None),
    ]
    for i, (label, inner, t, s) in enumerate(rows):
        r = i + 1
        x.text(r, 0, label)
        x.cell(r, 1, inner, t=t, s=s)
    r = len(rows) + 1
    x.text(r, 0, 'rich shared')
    x.strings.append('<si><r><t>홍</t></r><r><rPr><b/></rPr><t xml:space="preserve">길동 </t></r>'
                     '<rPh sb="0" eb="1"><t>ホン</t></rPh><phoneticPr fontId="1"/></si>')
    x.cell(r, 1, '<v>%d</v>' % (len(x.strings) - 1), t='s')
    x.text(r + 1, 0, 'empty shared')
    x.cell(r + 1, 1, '<v>%d</v>' % x.sst(''), t='s')
    x.text(r + 2, 0, 'styled empty')
    x.cell(r + 2, 1, '', s=comma0)
    x.text(r + 3, 0, 'cells without r')
    x.rows[r + 3].append('<c><v>7</v></c><c t="inlineStr"><is><t>다음</t></is></c>')
    # A row in the middle without any cell, then a last row.
    x.text(r + 5, 0, 'after a gap')
    x.save('display.xlsx')
    # The same book with stored entries, and its XML parts alone: seeds that let the fuzz target's
    # mutations reach the XML scanner.
    x.save('display_stored.xlsx', zipfile.ZIP_STORED)
    p = x.parts()
    with open(os.path.join(OUT, 'display.parts'), 'w', encoding='utf-8') as f:
        f.write('\n--part--\n'.join([p['xl/workbook.xml'], p['xl/_rels/workbook.xml.rels'], p['xl/styles.xml'],
                                      p['xl/sharedStrings.xml'], p['xl/worksheets/sheet1.xml']]))


def xlsx_1904():
    x = Xlsx()
    x.date1904 = True
    x.text(0, 0, '날짜')
    d = x.style(14)
    x.num(1, 0, 43844, s=d)  # 2024-01-15 in the 1904 system
    x.num(2, 0, '43844.5', s=d)
    x.save('date1904.xlsx')


def xlsx_order():
    """The first worksheet in workbook order: a chart sheet and later-numbered parts come first."""
    x = Xlsx()
    x.sheets = [('Chart', 'rId5', T_CHART, 'chartsheets/sheet1.xml'),
                ('Second', 'rId3', T_SHEET, 'worksheets/sheet2.xml'),
                ('First', 'rId4', T_SHEET, 'worksheets/sheet1.xml')]
    first = Xlsx()
    first.text(0, 0, '시트')
    first.text(1, 0, 'sheet2.xml')
    first.strings = x.strings = ['시트', 'sheet2.xml', 'sheet1.xml']
    x.extra_parts['xl/worksheets/sheet2.xml'] = first.sheet()
    other = Xlsx()
    other.strings = x.strings
    other.text(0, 0, '시트')
    other.text(1, 0, 'sheet1.xml')
    x.extra_parts['xl/worksheets/sheet1.xml'] = other.sheet()
    x.extra_parts['xl/chartsheets/sheet1.xml'] = '<chartsheet xmlns="%s"/>' % NS
    x.save('order.xlsx')


def xlsx_prefixed():
    """Namespace prefixes on every element, attributes in single quotes, comments between tags."""
    x = Xlsx()
    x.text(0, 0, '이름')
    x.text(0, 1, '번호')
    x.text(1, 0, '김')
    sheet = ("<?xml version='1.0'?><!-- written by hand --><x:worksheet xmlns:x='%s'><x:sheetData>"
             "<x:row r='1'><x:c r='A1' t='s'><x:v>0</x:v></x:c><x:c r='B1' t='s'><x:v>1</x:v></x:c></x:row>"
             "<x:row r='2'><x:c r='A2' t='s'><x:v>2</x:v></x:c><x:c r='B2'><x:v><!-- c -->1012345678</x:v>"
             "</x:c></x:row></x:sheetData></x:worksheet>" % NS)
    x.strings = ['이름', '번호', '김']
    x.sheet_xml = sheet
    x.save('prefixed.xlsx')


def xlsx_recipients():
    """The import's column rules: number in either column, number wins in the first, one-column rows."""
    x = Xlsx()
    rows = [
        ('홍길동', '010-1234-5678'),
        ('01022223333', '이순신'),
        ('01044445555', '01066667777'),
        ('강감찬', 1012345679),  # a number cell without its leading zero
        ('없는번호', '02-123-4567'),
        (None, '01088889999'),
        ('중복', '010 1234 5678'),
        ('세번째열', '', '01077778888'),
    ]
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v is None or v == '':
                continue
            if isinstance(v, int):
                x.num(r, c, v)
            else:
                x.text(r, c, v)
    x.save('recipients.xlsx')

    one = Xlsx()
    for r, v in enumerate(['휴대폰', '01011112222', 1033334444, '12345678']):
        if isinstance(v, int):
            one.num(r, 0, v)
        else:
            one.text(r, 0, v)
    one.save('one_column.xlsx')

    none = Xlsx()
    none.text(0, 0, '이름')
    none.text(0, 1, '주소')
    none.text(1, 0, '김')
    none.text(1, 1, '서울')
    none.save('no_mobile.xlsx')

    empty = Xlsx()
    empty.save('empty.xlsx')


def xlsx_limits():
    # More than 100:1 once past the first 100 KiB.
    x = Xlsx()
    x.text(0, 0, 'a')
    x.sheet_xml = x.sheet().replace('<sheetData>', '<sheetData>' + ' ' * (4 << 20))
    x.save('limit_ratio.xlsx')

    # 1,001 entries.
    x = Xlsx()
    x.text(0, 0, 'a')
    parts = x.parts()
    for i in range(1001 - len(parts)):
        parts['xl/media/p%d.bin' % i] = b''
    write_zip(os.path.join(OUT, 'limit_entries.xlsx'), parts, zipfile.ZIP_STORED)

    # Parts of about 150 KiB each: over a part limit of 100 KiB, or a file limit of 250 KiB.
    x = Xlsx()
    for r in range(2500):
        x.text(r, 0, 'name %05d %s' % (r, 'x' * 40))
        x.num(r, 1, 1012340000 + r)
    x.save('limit_parts.xlsx')

    x = Xlsx()
    x.doctype = '<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">]>'
    x.text(0, 0, 'a')
    x.save('limit_doctype.xlsx')

    x = Xlsx()
    x.text(0, 0, 'a' * 32768)
    x.save('limit_cell_text.xlsx')
    x = Xlsx()
    x.text(0, 0, 'a' * 32767)
    x.save('cell_text_at_limit.xlsx')

    x = Xlsx()
    x.cell(0, 16384, '<v>1</v>')
    x.save('limit_columns.xlsx')
    x = Xlsx()
    x.sheet_xml = x.sheet().replace('<sheetData>', '<sheetData><row r="1048577"><c r="A1048577"><v>1</v></c></row>')
    x.save('limit_rows.xlsx')
    x = Xlsx()
    x.num(0, 0, 1)
    x.num(1048575, 16383, 1)
    x.save('limit_sparse.xlsx')

    # Damaged containers.
    x = Xlsx()
    x.text(0, 0, 'a')
    path = os.path.join(OUT, 'damaged_crc.xlsx')
    x.save('damaged_crc.xlsx', zipfile.ZIP_STORED)
    data = bytearray(open(path, 'rb').read())
    at = data.find(b'<sheetData>')
    data[at + 1] = ord('S')  # changes the content, not the sizes
    open(path, 'wb').write(bytes(data))
    whole = open(os.path.join(OUT, 'display.xlsx'), 'rb').read()
    open(os.path.join(OUT, 'damaged_truncated.xlsx'), 'wb').write(whole[:len(whole) // 2])
    # An entry marked as encrypted.
    x = Xlsx()
    x.text(0, 0, 'a')
    x.save('damaged_encrypted.xlsx', zipfile.ZIP_STORED)
    path = os.path.join(OUT, 'damaged_encrypted.xlsx')
    data = bytearray(open(path, 'rb').read())
    pos = 0
    while True:
        pos = data.find(b'PK\x01\x02', pos)
        if pos < 0:
            break
        data[pos + 8] |= 1
        pos += 4
    open(path, 'wb').write(bytes(data))
    # A directory entry that promises more than the file holds.
    x = Xlsx()
    x.text(0, 0, 'a')
    x.save('damaged_sizes.xlsx')
    path = os.path.join(OUT, 'damaged_sizes.xlsx')
    data = bytearray(open(path, 'rb').read())
    pos = data.find(b'PK\x01\x02')
    while data[pos + 46:pos + 46 + 24] != b'xl/worksheets/sheet1.xml':
        pos = data.find(b'PK\x01\x02', pos + 4)
    struct.pack_into('<I', data, pos + 20, 0x7FFFFFFF)
    open(path, 'wb').write(bytes(data))
    # A directory entry that understates the inflated size: the stream path must take over.
    x = Xlsx()
    x.text(0, 0, '작게 적힌 크기')
    x.save('understated.xlsx')
    path = os.path.join(OUT, 'understated.xlsx')
    data = bytearray(open(path, 'rb').read())
    pos = 0
    while True:
        pos = data.find(b'PK\x01\x02', pos)
        if pos < 0:
            break
        struct.pack_into('<I', data, pos + 24, 10)
        pos += 4
    open(path, 'wb').write(bytes(data))
    open(os.path.join(OUT, 'not_a_workbook.xlsx'), 'wb').write(b'this is plain text, not a workbook\n')


def xlsx_from_other_programs():
    """Workbooks as other programs write them: pretty-printed strings, a default cell format that
    is a date, shared-string cells without a value, one stray value far to the right."""
    x = Xlsx()
    x.strings = ['<si>\n    <t>이름</t>\n  </si>',
                 '<si>\n    <r>\n      <t>홍</t>\n    </r>\n    <r>\n      <rPr><b/></rPr>\n'
                 '      <t xml:space="preserve">길동 </t>\n    </r>\n    <rPh sb="0" eb="1">\n'
                 '      <t>ホン</t>\n    </rPh>\n  </si>',
                 '<si>\n  <t>메모</t>\n</si>']
    x.cell(0, 0, '<v>0</v>', t='s')
    x.cell(0, 1, '<v>2</v>', t='s')
    x.cell(1, 0, '<v>1</v>', t='s')
    x.cell(1, 1, '\n    <is>\n      <t>인라인</t>\n    </is>\n  ', t='inlineStr')
    x.save('pretty_strings.xlsx')

    x = Xlsx()
    x.xfs[0] = 14  # the workbook's default cell format is a date
    general = x.style(0)
    x.text(0, 0, '날짜')
    x.text(0, 1, '숫자')
    x.num(1, 0, 45306)  # no s attribute: cellXfs[0]
    x.num(1, 1, 45306, s=general)
    x.save('default_style.xlsx')

    x = Xlsx()
    x.text(0, 0, '이름')
    x.text(0, 1, '메모')
    x.text(1, 0, '김')
    x.cell(1, 1, '<v/>', t='s')
    x.text(2, 0, '이')
    x.cell(2, 1, '<v></v>', t='s')
    x.save('empty_shared.xlsx')

    # 1,999 rows and one value in XFD1: little content, a table 16,384 columns wide.
    x = Xlsx()
    x.text(0, 0, '이름')
    x.text(0, 1, '전화')
    x.text(0, 16383, '끝')
    for r in range(1, 1999):
        x.text(r, 0, '이름%d' % r)
        x.num(r, 1, 1012340000 + r)
    x.save('sparse_far.xlsx')


IMPORT_DATE = 32640  # 1989-05-12
IMPORT_AMOUNT = 1234.5678


def xlsx_import_values():
    """Cells whose digits look like a mobile number although they are a date, an amount or a truth
    value; text cells and whole numbers beside them."""
    x = Xlsx()
    date = x.style(14)
    grouped = x.style(4)
    x.num(0, 0, IMPORT_DATE, s=date)
    x.num(1, 0, IMPORT_AMOUNT)
    x.num(2, 0, IMPORT_AMOUNT, s=grouped)
    x.num(3, 0, IMPORT_DATE, s=date)
    x.num(3, 1, 1012345678)
    x.cell(4, 0, '<v>1</v>', t='b')
    x.text(4, 1, '010-2222-3333')
    x.text(5, 0, '01033334444')
    x.num(5, 1, IMPORT_DATE, s=date)
    x.num(6, 0, 87654321)
    x.text(6, 1, '이름')
    x.save('import_values.xlsx')


# ---------------------------------------------------------------------------------------------
# .xls fixtures

def xls_display():
    wb = xlsgen.Workbook()
    comma0 = wb.fmt(3)
    comma_custom = wb.fmt('#,##0"원"')
    date = wb.fmt(14)
    date_custom = wb.fmt('yyyy-mm-dd')
    time_ = wb.fmt('h:mm')
    quoted = wb.fmt('0" days"')
    korean_id = wb.fmt(31)  # a locale date format without a FORMAT record
    wb.labelsst(0, 0, '종류')
    wb.labelsst(0, 1, '값')
    wb.label(0, 3, '')  # empty text in a heading: unnamed
    wb.labelsst(0, 4, '비고')
    rows = [
        ('comma whole', lambda r: wb.number(r, 1, 1234.0, comma0)),
        ('comma fraction', lambda r: wb.number(r, 1, 1234.5, comma0)),
        ('comma custom', lambda r: wb.number(r, 1, -9876543.0, comma_custom)),
        ('general whole', lambda r: wb.number(r, 1, 1012345678.0)),
        ('general fraction', lambda r: wb.number(r, 1, 0.1)),
        ('general tiny', lambda r: wb.number(r, 1, 1e-05)),
        ('rk integer', lambda r: wb.rk(r, 1, 1012345678 // 8)),
        ('date', lambda r: wb.number(r, 1, 45306.0, date)),
        ('date custom', lambda r: wb.number(r, 1, 45306.75, date_custom)),
        ('date locale id', lambda r: wb.number(r, 1, 45306.0, korean_id)),
        ('date negative', lambda r: wb.number(r, 1, -5.0, date)),
        ('date too large', lambda r: wb.number(r, 1, 3000000.0, date)),
        ('time', lambda r: wb.number(r, 1, 0.3958333333333333, time_)),
        ('quoted d is no date', lambda r: wb.number(r, 1, 5.0, quoted)),
        ('bool true', lambda r: wb.boolerr(r, 1, 1, False)),
        ('bool false', lambda r: wb.boolerr(r, 1, 0, False)),
        ('error', lambda r: wb.boolerr(r, 1, 0x2A, True)),
        ('formula number', lambda r: wb.formula_number(r, 1, 2469.0, comma0)),
        ('formula string', lambda r: wb.formula_special(r, 1, 0, text='계산된 글')),
        ('formula bool', lambda r: wb.formula_special(r, 1, 1, 1)),
        ('formula error', lambda r: wb.formula_special(r, 1, 2, 0x07)),
        ('formula empty', lambda r: wb.formula_special(r, 1, 3)),
        ('label', lambda r: wb.label(r, 1, '레이블')),
        ('rstring', lambda r: wb.rstring(r, 1, 'rich')),
        ('blank', lambda r: wb.blank(r, 1, comma0)),
        ('mulblank', lambda r: wb.mulblank(r, 1, 3)),
    ]
    for i, (label, write) in enumerate(rows):
        wb.labelsst(i + 1, 0, label)
        write(i + 1)
    r = len(rows) + 1
    wb.labelsst(r, 0, 'mulrk')
    wb.mulrk(r, 1, [7, 8, 9])
    # Strings that cross CONTINUE boundaries, one switching to two-byte characters.
    wb.sst_limit = 300
    long_latin = 'L' * 500
    long_korean = '가나다라' * 100
    wb.labelsst(r + 1, 0, 'long latin')
    wb.labelsst(r + 1, 1, long_latin)
    wb.labelsst(r + 2, 0, 'long korean')
    wb.labelsst(r + 2, 1, long_korean)
    wb.labelsst(r + 3, 0, 'rich sst')
    idx = wb.sst('리치' + 'R' * 280)
    wb.rich[idx] = (3, b'\x01\x02\x03\x04\x05\x06')
    wb.labelsst(r + 3, 1, '리치' + 'R' * 280)
    wb.labelsst(r + 4, 0, 'after rich')
    wb.labelsst(r + 4, 1, '끝')
    # A second sheet that must not be read.
    wb.labelsst(0, 0, 'second sheet', sheet=1)
    wb.save(os.path.join(OUT, 'display.xls'))


def xls_small_and_1904():
    wb = xlsgen.Workbook(date1904=True)
    d = wb.fmt(14)
    wb.labelsst(0, 0, '날짜')
    wb.number(1, 0, 43844.0, d)
    wb.save(os.path.join(OUT, 'date1904.xls'))  # small: its stream lives in the mini stream


def xls_recipients():
    wb = xlsgen.Workbook()
    rows = [('홍길동', '010-1234-5678'), ('01022223333', '이순신'), ('강감찬', 1012345679.0),
            ('없는번호', '02-123-4567')]
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if isinstance(v, float):
                wb.number(r, c, v)
            else:
                wb.labelsst(r, c, v)
    # Pad the stream past 4096 bytes so that it is read through the FAT, not the mini stream.
    for r in range(len(rows), len(rows) + 300):
        wb.labelsst(r, 0, '없음%d' % r)
    wb.save(os.path.join(OUT, 'recipients.xls'))


def xls_import_values():
    wb = xlsgen.Workbook()
    date = wb.fmt(14)
    grouped = wb.fmt(4)
    wb.number(0, 0, float(IMPORT_DATE), date)
    wb.number(1, 0, IMPORT_AMOUNT)
    wb.number(2, 0, IMPORT_AMOUNT, grouped)
    wb.number(3, 0, float(IMPORT_DATE), date)
    wb.number(3, 1, 1012345678.0)
    wb.boolerr(4, 0, 1, False)
    wb.labelsst(4, 1, '010-2222-3333')
    wb.labelsst(5, 0, '01033334444')
    wb.number(5, 1, float(IMPORT_DATE), date)
    wb.rk(6, 0, 87654321)
    wb.labelsst(6, 1, '이름')
    wb.save(os.path.join(OUT, 'import_values.xls'))


def xls_from_other_programs():
    # A chart embedded in the sheet: its substream holds NUMBER and LABEL records of its own.
    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, '이름')
    wb.labelsst(0, 1, '값')
    wb.labelsst(1, 0, '가')
    wb.number(1, 1, 1.0)
    wb.chart([xlsgen.rec(0x1003, b'\0' * 12),  # SERIES
              xlsgen.rec(0x0203, struct.pack('<HHHd', 0, 0, 15, 99.0)),
              xlsgen.rec(0x0203, struct.pack('<HHHd', 5, 3, 15, 98.0)),
              xlsgen.rec(0x0204, struct.pack('<HHH', 0, 1, 15) + xlsgen.xl_string('계열'))])
    wb.labelsst(2, 0, '나')
    wb.number(2, 1, 2.0)
    wb.save(os.path.join(OUT, 'chart_in_sheet.xls'))

    # Excel 97 records in a stream whose name is written in capitals.
    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, '대문자')
    wb.labelsst(1, 0, 'WORKBOOK')
    wb.save(os.path.join(OUT, 'upper_workbook.xls'), name='WORKBOOK')

    # Excel 5/95: texts in the workbook's code page, no shared strings.
    b = xlsgen.Biff5Workbook()
    grouped = b.fmt('#,##0.00')
    date = b.fmt(14)
    won = b.fmt('#,##0"원"')
    for c, h in enumerate(['이름', '금액', '날짜', '메모']):
        b.label(0, c, h)
    b.label(1, 0, '홍길동')
    b.number(1, 1, 1234.5, grouped)
    b.number(1, 2, 45306.0, date)
    b.rstring(1, 3, '굵은 글씨')
    b.label(2, 0, '똠방각하')  # a syllable beyond KS X 1001
    b.number(2, 1, -9876543.0, won)
    b.formula_string(2, 3, '계산된 글')
    b.label(3, 0, '010-1234-5678')
    b.number(3, 1, 1012345678.0)
    b.boolerr(3, 2, 1, False)
    b.save(os.path.join(OUT, 'biff5.xls'))
    bare = xlsgen.Biff5Workbook()
    bare.label(0, 0, '이름')
    bare.label(1, 0, '김철수')
    with open(os.path.join(OUT, 'biff5_no_codepage.xls'), 'wb') as f:
        f.write(xlsgen.compound_file(bare.stream(codepage_record=False), name='Book'))
    latin = xlsgen.Biff5Workbook(1252, 'cp1252')
    latin.label(0, 0, 'Name')
    latin.label(1, 0, 'Café Zoë')
    latin.save(os.path.join(OUT, 'biff5_cp1252.xls'))


def xls_damaged():
    def loop(fat):
        # The Workbook stream's second sector points back to its first.
        fat[1] = 0
    wb = xlsgen.Workbook()
    for r in range(400):
        wb.labelsst(r, 0, 'row %d' % r)
    wb.save(os.path.join(OUT, 'damaged_loop.xls'), fat_patch=loop)

    def out_of_file(fat):
        fat[2] = 0x00FFFFFF
    wb.save(os.path.join(OUT, 'damaged_chain.xls'), fat_patch=out_of_file)

    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, 'a')
    stream = bytearray(wb.stream())
    # The last record (EOF of the sheet) claims more bytes than the stream holds.
    struct.pack_into('<H', stream, len(stream) - 2, 500)
    open(os.path.join(OUT, 'damaged_overrun.xls'), 'wb').write(xlsgen.compound_file(bytes(stream)))

    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, 'a')
    open(os.path.join(OUT, 'biff_unknown.xls'), 'wb').write(xlsgen.compound_file(wb.stream(version=0x0400)))
    open(os.path.join(OUT, 'encrypted.xls'), 'wb').write(xlsgen.compound_file(wb.stream(filepass=True)))
    # One FAT sector listed 109 times in the header and 127 times in each of 40 DIFAT sectors.
    wb.save(os.path.join(OUT, 'difat_repeat.xls'), difat_repeats=40)
    open(os.path.join(OUT, 'encrypted_package.xlsx'), 'wb').write(
        xlsgen.compound_file(b'\0' * 5000, name='EncryptedPackage', extra_streams=[('EncryptionInfo', b'\0' * 100)]))
    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, 'x' * 32768)
    wb.save(os.path.join(OUT, 'limit_cell_text.xls'))
    # Strings that cross records with a CONTINUE without data at the crossing, which some writers
    # leave: it carries no option byte, and the next one does.
    wb = xlsgen.Workbook()
    wb.sst_limit = 40
    wb.sst_empty_continues = True
    wb.labelsst(0, 0, '가나다라마바사아자차카타파하' * 2)
    wb.labelsst(1, 0, 'narrow text that crosses two records')
    wb.labelsst(2, 0, '끝')
    wb.formula_string_split(3, 0, '계산된 긴 글', 3)
    wb.formula_string_split(4, 0, 'narrow result', 6)
    wb.save(os.path.join(OUT, 'continue_empty.xls'))
    # The same crossing as the stream's last record: the text runs past the records.
    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, 'a')
    wb.formula_string_split(1, 0, 'cut short', 3)
    wb.sheets[0].pop()
    stream = wb.stream()
    assert stream.endswith(xlsgen.rec(0x003C) + xlsgen.rec(0x000A))
    stream = stream[:-4]  # without the sheet's EOF
    open(os.path.join(OUT, 'damaged_continue_at_end.xls'), 'wb').write(xlsgen.compound_file(stream))


# ---------------------------------------------------------------------------------------------
# CSV and pasted text

def csv_files():
    rows = '이름,전화,"메모, 쉼표"\r\n홍길동,010-1234-5678,"따옴표 ""안"" 줄\n바꿈"\r\n똠방각하,1012345678,\r\n\r\n,,빈 칸\r\n'
    open(os.path.join(OUT, 'utf8.csv'), 'wb').write(rows.encode('utf-8'))
    open(os.path.join(OUT, 'utf8_bom.csv'), 'wb').write(b'\xef\xbb\xbf' + rows.encode('utf-8'))
    open(os.path.join(OUT, 'cp949.csv'), 'wb').write(rows.encode('cp949'))
    euckr = '이름,전화\n김철수,01011112222\n'
    open(os.path.join(OUT, 'euckr.csv'), 'wb').write(euckr.encode('euc-kr'))
    headings = ',이름,,이름,이름.1,이름\n1,2,3,4,5,6,7\n'
    open(os.path.join(OUT, 'headings.csv'), 'wb').write(headings.encode('utf-8'))
    open(os.path.join(OUT, 'undecodable.csv'), 'wb').write(b'a,b\n\xff\xfe\xff,\x80\x80\n')
    # Recipients: a long ASCII start, then Korean text further down.
    lines = ['name%d,0101000%04d' % (i, i) for i in range(3000)]
    lines.append('홍길동,010-9999-8888')
    lines.append('"01077776666",김영희')
    open(os.path.join(OUT, 'recipients_cp949.csv'), 'wb').write(('\r\n'.join(lines) + '\r\n').encode('cp949'))
    open(os.path.join(OUT, 'empty.csv'), 'wb').write(b'')
    open(os.path.join(OUT, 'limit_cell_text.csv'), 'wb').write(b'a,' + b'x' * 32768 + b'\n')


def csv_hanja_and_chinese():
    """Korean lists with Hanja, which the detector alone takes for Chinese or cannot name, and
    Chinese lists that must stay Chinese."""
    def write(name, rows, encoding):
        open(os.path.join(OUT, name), 'wb').write(('\r\n'.join(rows) + '\r\n').encode(encoding))
    # Company names and one-character surnames in Hanja beside Hangul.
    write('hanja_names_cp949.csv', ['金星電子 고객,010-1234-5678', '(주)金星 고객,010-2345-6789',
                                    '崔 고객,010-3456-7890'], 'cp949')
    # The same shape, longer: the detector names GB18030 and would garble every name.
    names = [('大韓物産', '韓國', '鄭'), ('東亞製藥', '三星', '姜'), ('現代建設', '光明', '趙'),
             ('國民銀行', '東洋', '尹')]
    rows = []
    for i, (company, short, surname) in enumerate(names):
        rows += ['%s 고객,010-%d111-2222' % (company, i + 1), '(주)%s 고객,010-%d333-4444' % (short, i + 1),
                 '%s 고객,010-%d555-6666' % (surname, i + 1)]
    write('hanja_names_long_cp949.csv', rows, 'cp949')
    # Addresses and memos mostly in Hanja; the names are titles.
    write('hanja_address_cp949.csv', [
        '대표,010-1111-2222,大韓民國 서울特別市 中區,祝 開業',
        '사장님,010-2222-3333,大韓民國 釜山廣域市 海雲臺區,祝 發展',
        '고객,010-3333-4444,大韓民國 京畿道 水原市,賀 新年',
        '과장,010-4444-5555,大韓民國 大邱廣域市 東區,謹弔'], 'cp949')
    # Hangul names, a memo column mixing Hanja words and Hangul.
    write('hanja_memo_cp949.csv', [
        '김,010-1212-3434,本社 營業部 담당',
        '이,010-2323-4545,支店長 면담 豫定',
        '박,010-3434-5656,"新規 顧客, 電話 要望"',
        '최,010-4545-6767,年末 膳物 發送'], 'cp949')
    chinese = [('王小明', '北京市朝阳区', '老客户'), ('李华', '上海市浦东新区', '已联系'),
               ('张伟', '广州市天河区', '需要回访'), ('刘洋', '深圳市南山区', '朋友介绍')]
    write('chinese_gb18030.csv', ['%s,010-%d000-1234,%s,%s' % (n, 5 + i, a, m)
                                  for i, (n, a, m) in enumerate(chinese)], 'gb18030')
    traditional = [('王小明', '台北市大安區', '老客戶'), ('李華', '新北市板橋區', '已聯繫'),
                   ('張偉', '台中市西屯區', '需要回訪'), ('劉洋', '高雄市前鎮區', '朋友介紹')]
    write('chinese_big5.csv', ['%s,010-%d000-1234,%s,%s' % (n, 5 + i, a, m)
                               for i, (n, a, m) in enumerate(traditional)], 'big5')


def paste_files():
    text = ('홍길동\t010-1234-5678\r\n'
            '01022223333\t이순신\n'
            '01044445555\t01066667777\n'
            '\t01088889999\n'
            '1012345678\n'
            '김유신 01077778888\n'
            '01012345678\n'
            '틀린번호\t02-123-4567\n'
            '   \n'
            '세 칸\t 01055556666\t무시\x0b'
            '줄\u2028구분\x1c01033334444\x85 끝 \u3000\n')
    open(os.path.join(OUT, 'paste.txt'), 'wb').write(text.encode('utf-8'))


def sparse_rows():
    """Rows 1 and 5 hold recipients; between them nothing, or only a formatted empty cell; row 7
    holds a value in the third column only (a row, but no number); empty text in row 9."""
    x = Xlsx()
    x.text(0, 0, '홍길동')
    x.text(0, 1, '010-1234-5678')
    x.cell(2, 0, s=x.style(14))  # formatted, no value
    x.text(4, 0, '이순신')
    x.text(4, 1, '01022223333')
    x.text(6, 2, '메모만')
    x.text(8, 0, '')
    x.save('sparse_rows.xlsx')

    wb = xlsgen.Workbook()
    wb.labelsst(0, 0, '홍길동')
    wb.labelsst(0, 1, '010-1234-5678')
    wb.blank(2, 0)
    wb.labelsst(4, 0, '이순신')
    wb.labelsst(4, 1, '01022223333')
    wb.labelsst(6, 2, '메모만')
    wb.save(os.path.join(OUT, 'sparse_rows.xls'))


def main():
    os.makedirs(OUT, exist_ok=True)
    xlsx_display()
    xlsx_1904()
    xlsx_order()
    xlsx_prefixed()
    xlsx_recipients()
    xlsx_limits()
    xlsx_from_other_programs()
    xlsx_import_values()
    xls_display()
    xls_small_and_1904()
    xls_recipients()
    xls_import_values()
    sparse_rows()
    xls_from_other_programs()
    xls_damaged()
    csv_files()
    csv_hanja_and_chinese()
    paste_files()


if __name__ == '__main__':
    main()
