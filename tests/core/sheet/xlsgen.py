"""Writers of the binary formats the fixtures need: an OLE2 compound file holding one stream and the
BIFF8 records of a workbook. Only what our reader reads, plus enough for other readers to agree.
Standard library only."""
import struct

FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF


def _dir_entry(name, typ, start, size, child=NOSTREAM):
    raw = name.encode('utf-16-le') + b'\0\0'
    e = raw.ljust(64, b'\0')
    e += struct.pack('<HBB', len(raw), typ, 1)  # name length, type, colour black
    e += struct.pack('<III', NOSTREAM, NOSTREAM, child)
    e += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16  # clsid, state bits, times
    e += struct.pack('<III', start, size, 0)
    assert len(e) == 128
    return e


def compound_file(stream, name='Workbook', fat_patch=None, extra_streams=(), difat_repeats=0):
    """A version 3 compound file (512-byte sectors). Streams under 4096 bytes go to the mini
    stream. fat_patch(fat) may damage the FAT before it is written. difat_repeats > 0 lists the
    first FAT sector again and again: in all 109 header slots and in that many DIFAT sectors."""
    sec = 512
    sectors = []  # list of 512-byte blocks
    fat = []

    def add_chain(data):
        n = max(1, (len(data) + sec - 1) // sec)
        start = len(sectors)
        for i in range(n):
            sectors.append(data[i * sec:(i + 1) * sec].ljust(sec, b'\0'))
            fat.append(start + i + 1 if i + 1 < n else END)
        return start

    streams = [(name, stream)] + list(extra_streams)
    entries = [None]
    mini = b''
    minifat = []
    for sname, data in streams:
        if len(data) >= 4096:
            start = add_chain(data)
            entries.append((sname, start, len(data)))
        else:
            mstart = len(mini) // 64
            n = max(1, (len(data) + 63) // 64)
            mini += data.ljust(n * 64, b'\0')
            for i in range(n):
                minifat.append(mstart + i + 1 if i + 1 < n else END)
            entries.append((sname, mstart, len(data)))
    root_start, root_size = END, 0
    if mini:
        root_start = add_chain(mini)
        root_size = len(mini)
    minifat_start = END
    if minifat:
        mf = b''.join(struct.pack('<I', v) for v in minifat)
        mf = mf.ljust(((len(mf) + sec - 1) // sec) * sec, b'\xff')
        minifat_start = add_chain(mf)
    direntries = _dir_entry('Root Entry', 5, root_start, root_size, child=1)
    for i, (sname, start, size) in enumerate(entries[1:]):
        e = bytearray(_dir_entry(sname, 2, start, size))
        if i + 2 < len(entries):
            struct.pack_into('<I', e, 72, i + 2)  # right sibling: the next stream
        direntries += bytes(e)
    while len(direntries) % sec:
        direntries += _dir_entry('', 0, 0, 0)[:0] + b'\0' * 128
    dir_start = add_chain(direntries)
    # FAT sectors at the end, marked as such.
    nfat = 1
    while (len(sectors) + nfat) > nfat * (sec // 4):
        nfat += 1
    fat_start = len(sectors)
    for i in range(nfat):
        fat.append(FATSECT)
        sectors.append(b'')
    fat += [FREE] * (nfat * (sec // 4) - len(fat))
    if fat_patch:
        fat_patch(fat)
    fatbytes = b''.join(struct.pack('<I', v) for v in fat)
    for i in range(nfat):
        sectors[fat_start + i] = fatbytes[i * sec:(i + 1) * sec]
    assert nfat <= 109
    difat_start, ndifat = END, 0
    difat = [fat_start + i for i in range(nfat)] + [FREE] * (109 - nfat)
    if difat_repeats:
        difat = [fat_start] * 109
        difat_start, ndifat = len(sectors), difat_repeats
        for i in range(difat_repeats):
            nxt = difat_start + i + 1 if i + 1 < difat_repeats else END
            sectors.append(b''.join(struct.pack('<I', v) for v in [fat_start] * 127 + [nxt]))
        nfat = 109 + 127 * difat_repeats
    header = b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' + b'\0' * 16
    header += struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6
    header += struct.pack('<IIIIIIIII', 0, nfat, dir_start, 0, 4096, minifat_start, len(minifat) and
                          ((len(minifat) * 4 + sec - 1) // sec), difat_start, ndifat)
    header += b''.join(struct.pack('<I', v) for v in difat)
    assert len(header) == 512
    return header + b''.join(sectors)


def rec(typ, data=b''):
    return struct.pack('<HH', typ, len(data)) + data


def xl_string(s, count_bytes=2):
    """XLUnicodeString: compressed when every character is below U+0100."""
    wide = any(ord(c) > 0xFF for c in s)
    body = s.encode('utf-16-le') if wide else s.encode('latin-1')
    return struct.pack('<H' if count_bytes == 2 else '<B', len(s)) + bytes([1 if wide else 0]) + body


def bof(dt, version=0x0600):
    return rec(0x0809, struct.pack('<HHHHII', version, dt, 0x0DBB, 0x07CC, 0, 0x06))


def sst_records(strings, limit=8224, rich=None, empty_continues=False):
    """SST with CONTINUE records; a string that crosses a record boundary restarts with its
    option byte, as BIFF8 writers do. rich maps a string index to (runs, ext bytes).
    empty_continues puts a CONTINUE without data after every record that ends inside a string's
    characters."""
    rich = rich or {}
    parts = []  # list of (bytes, splittable, wide)
    for i, s in enumerate(strings):
        wide = any(ord(c) > 0xFF for c in s)
        flags = 1 if wide else 0
        runs, ext = rich.get(i, (0, b''))
        if runs:
            flags |= 0x08
        if ext:
            flags |= 0x04
        head = struct.pack('<HB', len(s), flags)
        if runs:
            head += struct.pack('<H', runs)
        if ext:
            head += struct.pack('<I', len(ext))
        parts.append((head, None, None))
        parts.append((s.encode('utf-16-le') if wide else s.encode('latin-1'), 'chars', wide))
        tail = b'\0\0\0\0' * runs + ext
        if tail:
            parts.append((tail, 'raw', None))
    records = []
    cur = struct.pack('<II', len(strings), len(strings))
    first = True
    for data, kind, wide in parts:
        if kind is None:
            # The header of a string is never split.
            if len(cur) + len(data) > limit:
                records.append((first, cur))
                first = False
                cur = b''
            cur += data
            continue
        step = 2 if wide else 1
        while data:
            room = limit - len(cur)
            if kind == 'chars':
                room -= room % step
            if room <= 0 or (kind == 'chars' and room < step):
                records.append((first, cur))
                first = False
                cur = bytes([1 if wide else 0]) if kind == 'chars' else b''
                continue
            cur += data[:room]
            data = data[room:]
            if data:
                records.append((first, cur))
                first = False
                if empty_continues and kind == 'chars':
                    records.append((False, b''))
                cur = bytes([1 if wide else 0]) if kind == 'chars' else b''
    records.append((first, cur))
    return b''.join(rec(0x00FC if f else 0x003C, d) for f, d in records)


def rk_int(v):
    return (v << 2) | 2


class Workbook:
    """Cells of one worksheet (plus optional further sheets) and the formats they use."""

    def __init__(self, date1904=False):
        self.date1904 = date1904
        self.formats = {}  # id -> code (custom, from 164)
        self.xf_formats = []  # format id per cell XF (after the 16 style XFs)
        self.strings = []
        self.sheets = [[]]  # records of each worksheet's cell area
        self.sst_limit = 8224
        self.sst_empty_continues = False
        self.rich = {}

    def fmt(self, code_or_id):
        """XF index for a format code or built-in id."""
        if isinstance(code_or_id, int):
            fid = code_or_id
        else:
            for k, v in self.formats.items():
                if v == code_or_id:
                    fid = k
                    break
            else:
                fid = 164 + len(self.formats)
                self.formats[fid] = code_or_id
        if fid not in self.xf_formats:
            self.xf_formats.append(fid)
        return 16 + self.xf_formats.index(fid)

    def sst(self, s):
        if s not in self.strings:
            self.strings.append(s)
        return self.strings.index(s)

    def add(self, record, sheet=0):
        while len(self.sheets) <= sheet:
            self.sheets.append([])
        self.sheets[sheet].append(record)

    def number(self, r, c, v, xf=15, sheet=0):
        self.add(rec(0x0203, struct.pack('<HHHd', r, c, xf, v)), sheet)

    def rk(self, r, c, v, xf=15):
        self.add(rec(0x027E, struct.pack('<HHHI', r, c, xf, rk_int(v))))

    def mulrk(self, r, c, values, xf=15):
        body = struct.pack('<HH', r, c)
        for v in values:
            body += struct.pack('<HI', xf, rk_int(v))
        body += struct.pack('<H', c + len(values) - 1)
        self.add(rec(0x00BD, body))

    def labelsst(self, r, c, s, xf=15, sheet=0):
        self.add(rec(0x00FD, struct.pack('<HHHI', r, c, xf, self.sst(s))), sheet)

    def label(self, r, c, s, xf=15):
        self.add(rec(0x0204, struct.pack('<HHH', r, c, xf) + xl_string(s)))

    def rstring(self, r, c, s, xf=15):
        runs = struct.pack('<H', 1) + struct.pack('<HH', 0, 0)
        self.add(rec(0x00D6, struct.pack('<HHH', r, c, xf) + xl_string(s) + runs))

    def formula_number(self, r, c, v, xf=15):
        self.add(rec(0x0006, struct.pack('<HHHdHI', r, c, xf, v, 0, 0) + struct.pack('<H', 3) + b'\x1e\x01\x00'))

    def formula_special(self, r, c, kind, value=0, text=None, xf=15):
        res = struct.pack('<BBBBHH', kind, 0, value, 0, 0, 0xFFFF)
        self.add(rec(0x0006, struct.pack('<HHH', r, c, xf) + res + struct.pack('<HI', 0, 0) +
                     struct.pack('<H', 3) + b'\x1e\x01\x00'))
        if kind == 0:
            self.add(rec(0x0207, xl_string(text)))

    def formula_string_split(self, r, c, text, at):
        """A formula whose cached text is split after `at` characters into a STRING record, a
        CONTINUE without data and a CONTINUE that restarts with its option byte."""
        self.formula_special(r, c, 0, text=text[:at])
        wide = any(ord(ch) > 0xFF for ch in text)
        enc = lambda t: t.encode('utf-16-le') if wide else t.encode('latin-1')
        head = struct.pack('<HB', len(text), 1 if wide else 0)
        self.sheets[0][-1] = rec(0x0207, head + enc(text[:at]))
        self.add(rec(0x003C))
        self.add(rec(0x003C, bytes([1 if wide else 0]) + enc(text[at:])))

    def boolerr(self, r, c, value, is_error, xf=15):
        self.add(rec(0x0205, struct.pack('<HHHBB', r, c, xf, value, 1 if is_error else 0)))

    def chart(self, records, sheet=0):
        """An embedded chart: its OBJ record, then its own BOF ... EOF substream inside the sheet.
        records are the chart's, e.g. NUMBER records holding its series values."""
        self.add(rec(0x005D, struct.pack('<HHH', 0x15, 0x12, 5) + b'\0' * 16), sheet)
        self.add(bof(0x0020), sheet)
        self.add(rec(0x1002, b'\0' * 16), sheet)  # CHART
        for r in records:
            self.add(r, sheet)
        self.add(rec(0x000A), sheet)

    def blank(self, r, c, xf=15):
        self.add(rec(0x0201, struct.pack('<HHH', r, c, xf)))

    def mulblank(self, r, c, n, xf=15):
        self.add(rec(0x00BE, struct.pack('<HH', r, c) + struct.pack('<H', xf) * n + struct.pack('<H', c + n - 1)))

    def stream(self, version=0x0600, filepass=False):
        g = bof(0x0005, version)
        if filepass:
            g += rec(0x002F, struct.pack('<H', 0) + b'\0' * 4)
        g += rec(0x0042, struct.pack('<H', 1200))  # CODEPAGE
        g += rec(0x0022, struct.pack('<H', 1 if self.date1904 else 0))
        for i in range(5):
            g += rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + xl_string('Arial', 1))
        for fid, code in self.formats.items():
            g += rec(0x041E, struct.pack('<H', fid) + xl_string(code))
        xf = lambda fmt, style: rec(0x00E0, struct.pack('<HHHBBBBIIH', 0, fmt, 0xFFF5 if style else 0x0001,
                                                          0x20, 0, 0, 0, 0, 0, 0x20C0))
        for i in range(15):
            g += xf(0, True)
        g += xf(0, False)  # 15: the default cell XF
        for fid in self.xf_formats:
            g += xf(fid, False)
        g += rec(0x0293, struct.pack('<HBB', 0x8000, 0, 0xFF))  # STYLE: Normal
        sheet_bofs = []
        bound_at = []
        for i in range(len(self.sheets)):
            bound_at.append(len(g) + 4)
            g += rec(0x0085, struct.pack('<IBB', 0, 0, 0) + xl_string('Sheet%d' % (i + 1), 1))
        if self.strings:
            g += sst_records(self.strings, self.sst_limit, self.rich, self.sst_empty_continues)
        g += rec(0x000A)
        out = bytearray(g)
        for i, cells in enumerate(self.sheets):
            struct.pack_into('<I', out, bound_at[i], len(out))
            rows = [0]
            out += bof(0x0010, version)
            out += rec(0x0200, struct.pack('<IIHHH', 0, 1, 0, 1, 0))  # DIMENSIONS: never trusted
            for r in cells:
                out += r
            out += rec(0x000A)
        return bytes(out)

    def save(self, path, **kw):
        data = compound_file(self.stream(**{k: v for k, v in kw.items() if k in ('version', 'filepass')}),
                             fat_patch=kw.get('fat_patch'), name=kw.get('name', 'Workbook'),
                             difat_repeats=kw.get('difat_repeats', 0))
        with open(path, 'wb') as f:
            f.write(data)


def bof5(dt):
    return rec(0x0809, struct.pack('<HHHH', 0x0500, dt, 0x0DBB, 0x07CC))


class Biff5Workbook:
    """An Excel 5/95 workbook: no shared strings, every text as bytes in the CODEPAGE's encoding
    with a byte count, in a stream named "Book"."""

    def __init__(self, codepage=949, encoding='cp949'):
        self.codepage = codepage
        self.encoding = encoding
        self.formats = {}
        self.xf_formats = []
        self.cells = []

    def _bytes(self, s):
        return s.encode(self.encoding)

    def fmt(self, code_or_id):
        if isinstance(code_or_id, int):
            fid = code_or_id
        else:
            fid = next((k for k, v in self.formats.items() if v == code_or_id), 164 + len(self.formats))
            self.formats[fid] = code_or_id
        if fid not in self.xf_formats:
            self.xf_formats.append(fid)
        return 16 + self.xf_formats.index(fid)

    def label(self, r, c, s, xf=15):
        b = self._bytes(s)
        self.cells.append(rec(0x0204, struct.pack('<HHHH', r, c, xf, len(b)) + b))

    def rstring(self, r, c, s, xf=15):
        b = self._bytes(s)
        self.cells.append(rec(0x00D6, struct.pack('<HHHH', r, c, xf, len(b)) + b + struct.pack('<BBB', 1, 0, 0)))

    def number(self, r, c, v, xf=15):
        self.cells.append(rec(0x0203, struct.pack('<HHHd', r, c, xf, v)))

    def rk(self, r, c, v, xf=15):
        self.cells.append(rec(0x027E, struct.pack('<HHHI', r, c, xf, rk_int(v))))

    def boolerr(self, r, c, value, is_error, xf=15):
        self.cells.append(rec(0x0205, struct.pack('<HHHBB', r, c, xf, value, 1 if is_error else 0)))

    def formula_string(self, r, c, text, xf=15):
        res = struct.pack('<BBBBHH', 0, 0, 0, 0, 0, 0xFFFF)
        self.cells.append(rec(0x0006, struct.pack('<HHH', r, c, xf) + res + struct.pack('<HI', 0, 0) +
                              struct.pack('<H', 3) + b'\x1e\x01\x00'))
        b = self._bytes(text)
        self.cells.append(rec(0x0207, struct.pack('<H', len(b)) + b))

    def stream(self, codepage_record=True):
        g = bof5(0x0005)
        if codepage_record:
            g += rec(0x0042, struct.pack('<H', self.codepage))
        g += rec(0x0022, struct.pack('<H', 0))
        for i in range(5):
            g += rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + b'\x05Arial')
        for fid, code in self.formats.items():
            b = self._bytes(code)
            g += rec(0x041E, struct.pack('<HB', fid, len(b)) + b)
        xf = lambda fmt, style: rec(0x00E0, struct.pack('<HHH', 0, fmt, 0xFFF5 if style else 0x0001) +
                                    b'\x20' + b'\0' * 9)
        for i in range(15):
            g += xf(0, True)
        g += xf(0, False)
        for fid in self.xf_formats:
            g += xf(fid, False)
        bound_at = len(g) + 4
        g += rec(0x0085, struct.pack('<IBB', 0, 0, 0) + b'\x06Sheet1')
        g += rec(0x000A)
        out = bytearray(g)
        struct.pack_into('<I', out, bound_at, len(out))
        out += bof5(0x0010)
        out += rec(0x0000, struct.pack('<HHHHH', 0, 1, 0, 1, 0))  # DIMENSIONS
        for r in self.cells:
            out += r
        out += rec(0x000A)
        return bytes(out)

    def save(self, path, **kw):
        with open(path, 'wb') as f:
            f.write(compound_file(self.stream(**kw), name='Book'))
