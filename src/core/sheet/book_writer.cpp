/*
 * Writes an xlsx workbook, a ZIP archive, into a temporary file beside the target and renames it
 * over the target at the end. The small fixed parts go in first; the sheet is the last entry, its
 * XML deflated piece by piece on threads and written in queue order. AddressBookWriter gathers
 * rows into lots and passes each to StreamSheetWriter, which has the lot's XML made on the
 * compressing thread as well. File, queue and totals are touched by the calling thread alone; a
 * thread works only on data given to it. Rows come first, then complete, then commit; without a
 * successful commit the destructor removes the temporary file.
 */
#include "core/sheet/book_writer.h"

#include "core/sheet/detail.h"
#include "core/sheet/sheet.h"
#include "core/text/phone.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <zlib.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace core::sheet {

namespace {

// A piece is sent once a finished row brings it to this size, so it may run over by part of a row.
constexpr size_t kPieceBytes = size_t(4) << 20;
constexpr int kMaxCellChars = 32767;

[[noreturn]] void writeFailed(const QString &why)
{
    throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 저장할 수 없습니다: %1").arg(why));
}

// The part names here and the targets in the two relationship parts must match the entry names the
// constructor writes; a part renamed in one place only is not found by a reader.
const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

const char kRootRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The sheet's r:id is looked up in kWorkbookRels, where rId1 leads to the worksheet.
const char kWorkbook[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                         "<bookViews><workbookView/></bookViews>"
                         "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

const char kWorkbookRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// Style 1 is the header's: bold, a thin border on all four sides, centred and aligned to the top.
const char kStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/></right>"
    "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
    "<diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" "
    "applyBorder=\"1\" "
    "applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"top\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
    "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";

// Leaves sheetData open for the rows; kSheetTail closes it, so every row has to be queued before
// complete adds the tail.
const char kSheetHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                          "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";

const char kSheetTail[] = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                          "header=\"0.3\" footer=\"0.3\"/></worksheet>";

// One piece of the sheet deflated on its own; every piece but the last ends on a full flush, so
// that the pieces laid end to end are one deflate stream.
// The fastest level: the sheet's markup repeats so much that it still shrinks about tenfold, and
// the pieces are compressed while the next rows are written.
constexpr int kDeflateLevel = Z_BEST_SPEED;

// The result type is a parameter because StreamSheetWriter::Deflated is private and cannot be
// named here. A failure is reported through ok, which stays false when zlib cannot be set up;
// writeDone turns it into an exception.
template<typename Deflated>
Deflated deflatePiece(const std::string &in, bool last)
{
    Deflated out;
    // Size and CRC are those of the text before compression, as ZIP records them; writeDone joins
    // them into the values for the whole sheet.
    out.size = in.size();
    out.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(in.data()), uInt(in.size())));
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, the form a
    // ZIP entry of method 8 holds.
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    // The buffer takes the whole result, flush marker included, so a single deflate call is
    // enough.
    out.data.resize(deflateBound(&z, uLong(in.size())) + 16);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data.data());
    z.avail_out = uInt(out.data.size());
    // The flush ends the piece on a byte boundary without marking a final block, so another piece
    // can follow; Z_FINISH marks the end of the stream.
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    // A flushed piece is good only if all input was taken, a last one only if the stream was
    // ended.
    out.ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
    out.data.resize(out.data.size() - z.avail_out);
    out.data.shrink_to_fit();
    deflateEnd(&z);
    return out;
}

void put16(std::string &s, uint32_t v)
{
    // ZIP fields are little-endian whatever the machine: 0x04034b50 through put32 becomes the
    // bytes 50 4b 03 04.
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}

void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// What a local header and its central directory record share, from "version needed" to the extra
// field's length: no flags, the one date 1980-01-01, no extra field.
void putEntryFields(std::string &s, uint16_t method, uint32_t crc, uint64_t compressed, uint64_t size,
                    size_t nameLength)
{
    put16(s, 20);
    put16(s, 0);
    put16(s, method);
    put16(s, 0);
    // The date packs years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1 and
    // 1 give 0x21.
    put16(s, 0x21); // 1980-01-01
    put32(s, crc);
    // The fields hold 32 bits; complete turns down a larger sheet before its sizes get here.
    put32(s, uint32_t(compressed));
    put32(s, uint32_t(size));
    put16(s, uint32_t(nameLength));
    put16(s, 0);
}

// "A".."G" and the row number: the reference of a cell.
void appendNumber(std::string &s, qint64 v)
{
    // Digits come out last first, so the buffer is filled from its end. The longest value, sign
    // included, takes 20 characters.
    char digits[24];
    char *end = digits + sizeof digits, *at = end;
    // Negative values through unsigned arithmetic, so that the smallest one has its digits too.
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    // The body runs at least once, so 0 is written as "0".
    do {
        *--at = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--at = '-';
    s.append(at, size_t(end - at));
}

// Blanks at either end of the text as written (other control characters are escaped by then).
bool needsPreserve(std::string_view t)
{
    // Without xml:space="preserve" a reader may drop such blanks.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    return !t.empty() && (space(t.front()) || space(t.back()));
}

// The text as the cell's XML: markup characters escaped, control characters as _xHHHH_.
void appendEscaped(std::string &s, std::string_view t)
{
    // Runs of characters that stay as they are go in one piece: most texts are one such run.
    const auto plain = [](unsigned char c) {
        // Bytes from 0x80 up are plain, so UTF-8 sequences pass whole. A carriage return is not:
        // written raw, an XML parser would turn it into a newline.
        return c >= 0x20 ? c != '&' && c != '<' && c != '>' : c == '\t' || c == '\n';
    };
    // Each pass copies one plain run and then replaces the character that ended it: "a<b" appends
    // "a", "&lt;" and, on the next pass, "b".
    size_t from = 0;
    while (from < t.size()) {
        size_t to = from;
        while (to < t.size() && plain(static_cast<unsigned char>(t[to])))
            ++to;
        s.append(t.data() + from, to - from);
        if (to == t.size())
            return;
        from = to + 1;
        const char ch = t[to];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n') {
                // The escape is seven characters, such as _x000B_ for 0x0B, and fills the buffer
                // with its terminator.
                char code[8];
                std::snprintf(code, sizeof code, "_x%04X_", unsigned(c));
                s += code;
            } else {
                s.push_back(ch);
            }
        }
    }
}

} // namespace

StreamSheetWriter::StreamSheetWriter(const QString &path, const std::vector<std::string_view> &headings)
    : m_path(path)
{
    // Cell references are built from a single letter, so the columns end at Z.
    if (headings.size() > 26)
        throw SheetError(ErrorKind::Limit, QStringLiteral("엑셀 시트의 열이 너무 많습니다."));
    const QFileInfo target(path);
    // The file lies in the target's folder so that commit can simply rename it. NewOnly refuses an
    // existing name, and another random one is tried, 16 at most; m_tmp is set only once a file is
    // open.
    for (int attempt = 0; attempt < 16 && m_tmp.isEmpty(); ++attempt) {
        const QString name = target.absoluteDir().filePath(
            QStringLiteral("%1.%2.tmp")
                .arg(target.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            m_tmp = name;
        else if (!m_file.exists())
            break; // not a name clash: the folder cannot take files
    }
    if (m_tmp.isEmpty())
        throw SheetError(ErrorKind::Write, QStringLiteral("엑셀 파일을 만들 수 없습니다."));
    // The destructor does not run for an object whose constructor throws, so the temporary file is
    // removed here.
    try {
        addStored("[Content_Types].xml", kContentTypes);
        addStored("_rels/.rels", kRootRels);
        addStored("xl/workbook.xml", kWorkbook);
        addStored("xl/_rels/workbook.xml.rels", kWorkbookRels);
        addStored("xl/styles.xml", kStyles);
        // The sheet's local header, its sizes filled in at the end.
        Entry sheet;
        sheet.name = "xl/worksheets/sheet1.xml";
        sheet.method = 8;
        sheet.at = uint64_t(m_file.pos());
        // The sheet must stay the last entry: complete finds it with back(), and its data runs on
        // from here to the central directory.
        m_entries.push_back(sheet);
        std::string header;
        put32(header, 0x04034b50);
        putEntryFields(header, sheet.method, 0, 0, 0, sheet.name.size()); // CRC and sizes, later
        header += sheet.name;
        // Taken before the header is written, so that complete can come back and fill in the CRC
        // and sizes.
        m_sheetHeaderAt = m_file.pos();
        writeRaw(header.data(), header.size());
        m_piece.reserve(kPieceBytes + 4096);
        // The sheet's head and the heading row wait in m_piece and go out ahead of the first rows.
        m_piece = kSheetHead;
        m_piece += "<row r=\"1\">";
        for (size_t c = 0; c < headings.size(); ++c) {
            m_piece += "<c r=\"";
            m_piece.push_back(char('A' + c));
            m_piece += needsPreserve(headings[c])
                           ? "1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                           : "1\" s=\"1\" t=\"inlineStr\"><is><t>";
            appendEscaped(m_piece, headings[c]);
            m_piece += "</t></is></c>";
        }
        m_piece += "</row>";
    } catch (...) {
        m_file.close();
        QFile::remove(m_tmp);
        throw;
    }
}

StreamSheetWriter::~StreamSheetWriter()
{
    // Only commit sets m_finished, so a workbook completed but not committed is removed too.
    // Afterwards the futures in m_compressing are destroyed, and those from std::async wait for
    // their threads.
    if (!m_finished) {
        m_file.close();
        QFile::remove(m_tmp);
    }
}

void StreamSheetWriter::writeRaw(const char *data, size_t size)
{
    // A short write counts as a failure, since the offsets recorded for later entries rely on
    // every byte being there.
    if (m_file.write(data, qint64(size)) != qint64(size))
        writeFailed(m_file.errorString());
}

void StreamSheetWriter::addStored(const char *name, const std::string &content)
{
    // The content is known in full, so its header is final when written; stored data has the same
    // size on both sides. The offset is taken before writing because the central directory points
    // at the header.
    Entry e;
    e.name = name;
    e.method = 0;
    e.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(content.data()), uInt(content.size())));
    e.size = e.compressed = content.size();
    e.at = uint64_t(m_file.pos());
    std::string header;
    put32(header, 0x04034b50);
    putEntryFields(header, e.method, e.crc, e.compressed, e.size, e.name.size());
    header += e.name;
    header += content;
    writeRaw(header.data(), header.size());
    m_entries.push_back(e);
}

void StreamSheetWriter::beginRow()
{
    // With the heading row this makes 1048576 rows, the most an Excel sheet has.
    if (m_rows >= 1048575)
        throw SheetError(ErrorKind::Limit, QStringLiteral("엑셀 시트 하나에 담을 수 있는 행 수를 넘습니다."));
    ++m_rows;
    m_row.clear();
    // The first row gets "2", below the headings. number and text take the reference from m_row
    // until the next beginRow.
    appendNumber(m_row, qint64(m_rows) + 1);
    m_piece += "<row r=\"";
    m_piece += m_row;
    m_piece += "\">";
}

void StreamSheetWriter::appendNumberCell(std::string &xml, int column, std::string_view row, qint64 value)
{
    // Works on its arguments alone, so threads may call it at the same time. Column 2 and row "5"
    // give the reference C5; the column must lie between 0 and 25.
    xml += "<c r=\"";
    xml.push_back(char('A' + column));
    xml += row;
    xml += "\"><v>";
    appendNumber(xml, value);
    xml += "</v></c>";
}

void StreamSheetWriter::appendTextCell(std::string &xml, int column, std::string_view row,
                                       std::string_view text, int &cut)
{
    if (text.empty())
        return; // missing values are empty text: no cell
    std::string owned;
    // UTF-16 units never outnumber UTF-8 bytes: only a long text may have to be cut.
    if (text.size() > size_t(kMaxCellChars)) {
        QString t = QString::fromUtf8(text.data(), int(std::min<size_t>(text.size(), INT_MAX)));
        if (t.size() > kMaxCellChars) {
            // If the last unit that fits is the first half of a surrogate pair, the cut comes one
            // earlier, at 32766, so that no pair is split.
            t.truncate(t.at(kMaxCellChars - 1).isHighSurrogate() ? kMaxCellChars - 1 : kMaxCellChars);
            ++cut;
        }
        // The view is turned to the cut copy, so owned has to live until the cell is written.
        owned = t.toStdString();
        text = owned;
    }
    xml += "<c r=\"";
    xml.push_back(char('A' + column));
    xml += row;
    xml += needsPreserve(text) ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                               : "\" t=\"inlineStr\"><is><t>";
    appendEscaped(xml, text);
    xml += "</t></is></c>";
}

void StreamSheetWriter::number(int column, qint64 value)
{
    appendNumberCell(m_piece, column, m_row, value);
}

void StreamSheetWriter::text(int column, std::string_view text)
{
    appendTextCell(m_piece, column, m_row, text, m_cut);
}

void StreamSheetWriter::addRows(int count, std::function<std::string(int firstRow, int &cut)> make)
{
    if (count <= 0)
        return;
    // Added in 64 bits so that a large count cannot overflow before the comparison.
    if (m_rows + qint64(count) > 1048575)
        throw SheetError(ErrorKind::Limit, QStringLiteral("엑셀 시트 하나에 담을 수 있는 행 수를 넘습니다."));
    // The queue order is the order in the file, so the headings and any rows from endRow must be
    // queued before this lot. A row still open between beginRow and endRow would be torn apart
    // here.
    if (!m_piece.empty())
        sendPiece(false); // the rows before go first
    // Row 1 holds the headings: the first lot starts at row 2, and one after 8192 rows at row
    // 8194.
    const int first = m_rows + 2;
    m_rows += count;
    // The thread owns make and touches no member of the writer. An exception thrown by make is
    // kept in the future and comes out in writeDone.
    m_compressing.push_back(std::async(std::launch::async, [make = std::move(make), first] {
        int cut = 0;
        const std::string xml = make(first, cut);
        Deflated done = deflatePiece<Deflated>(xml, false);
        // The count travels with the piece and is added to m_cut on the calling thread, so it
        // needs no lock.
        done.cut = cut;
        return done;
    }));
    // Holds the caller back while more lots than worker threads are queued, which bounds the
    // memory in use.
    writeDone(size_t(detail::workerThreads()));
}

void StreamSheetWriter::endRow()
{
    m_piece += "</row>";
    // Pieces are cut only between rows.
    if (m_piece.size() >= kPieceBytes)
        sendPiece(false);
}

void StreamSheetWriter::sendPiece(bool last)
{
    // The text is moved into the thread's lambda, so nothing is shared with the rows written next.
    m_compressing.push_back(std::async(std::launch::async, [piece = std::move(m_piece), last] {
        return deflatePiece<Deflated>(piece, last);
    }));
    m_piece = std::string();
    if (last) {
        // Nothing may stay queued after the last piece: complete needs the sheet's full size, CRC
        // and end position.
        writeDone(0);
        return;
    }
    m_piece.reserve(kPieceBytes + 4096);
    // One piece compressing per worker: enough to keep pace with the writing of the rows, and
    // what waits stays a few megabytes.
    writeDone(size_t(detail::workerThreads()));
}

void StreamSheetWriter::writeDone(size_t keep)
{
    // Writes from the front only, as the pieces form one stream. Above keep it waits for the
    // oldest; at or below keep it takes what is ready and returns. With a keep of 4, a fifth piece
    // forces a wait, and a keep of 0 empties the queue.
    while (!m_compressing.empty()) {
        std::future<Deflated> &oldest = m_compressing.front();
        if (m_compressing.size() <= keep &&
            oldest.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        // get also rethrows what the thread threw. The result is held by value, since pop_front
        // ends the life of the future that oldest refers to.
        const Deflated done = oldest.get();
        m_compressing.pop_front();
        if (!done.ok)
            writeFailed(QStringLiteral("압축하지 못했습니다"));
        // Gives the CRC of everything so far followed by this piece without reading the text
        // again; it depends on the piece's length and on the order.
        m_sheetCrc = uint32_t(crc32_combine(m_sheetCrc, done.crc, z_off_t(done.size)));
        m_sheetSize += done.size;
        m_sheetCompressed += done.data.size();
        m_cut += done.cut;
        writeRaw(done.data.data(), done.data.size());
    }
}

void StreamSheetWriter::complete()
{
    // A second call must not add another tail and directory.
    if (m_completed)
        return;
    m_piece += kSheetTail;
    // The tail makes sure there is text for a last piece, and this piece alone ends the deflate
    // stream.
    sendPiece(true);
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // These values go into 32-bit fields, where the largest value is reserved to mean that the
    // real one stands in a ZIP64 record; hence the limit itself is refused as well.
    if (m_sheetSize >= kMax || m_sheetCompressed >= kMax || uint64_t(m_file.pos()) >= kMax)
        throw SheetError(ErrorKind::Limit, QStringLiteral("엑셀 파일이 4GB를 넘습니다."));
    Entry &sheet = m_entries.back();
    sheet.crc = m_sheetCrc;
    sheet.size = m_sheetSize;
    sheet.compressed = m_sheetCompressed;

    // The central directory and its end.
    const uint64_t dirAt = uint64_t(m_file.pos());
    std::string dir;
    for (const Entry &e : m_entries) {
        put32(dir, 0x02014b50);
        put16(dir, 20); // made by
        putEntryFields(dir, e.method, e.crc, e.compressed, e.size, e.name.size());
        // The entry has no comment, lies on the first disk and carries no attributes; then comes
        // the offset of its local header.
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, 0);
        put32(dir, uint32_t(e.at));
        dir += e.name;
    }
    put32(dir, 0x06054b50);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, uint32_t(m_entries.size()));
    put16(dir, uint32_t(m_entries.size()));
    // Holds the field's place only: by now dir also contains the first 12 bytes of the end record,
    // so the value is replaced below.
    put32(dir, uint32_t(dir.size()));
    put32(dir, uint32_t(dirAt));
    put16(dir, 0);
    // The end record counts the directory without itself.
    const uint32_t dirSize = uint32_t(dir.size() - 22);
    // The end record is 22 bytes long and its size field starts at byte 12, which is 10 bytes
    // before the end.
    for (int i = 0; i < 4; ++i)
        dir[dir.size() - 10 + size_t(i)] = char((dirSize >> (8 * i)) & 0xff);
    writeRaw(dir.data(), dir.size());

    // The sheet's CRC and sizes in its local header.
    std::string sizes;
    // The order is that of the local header, where these three fields lie side by side and take 12
    // bytes.
    put32(sizes, sheet.crc);
    put32(sizes, uint32_t(sheet.compressed));
    put32(sizes, uint32_t(sheet.size));
    // Signature, version, flags, method, time and date come first: 4 + 5 * 2 = 14 bytes.
    if (!m_file.seek(m_sheetHeaderAt + 14))
        writeFailed(m_file.errorString());
    writeRaw(sizes.data(), sizes.size());
    // Flushed on its own because QFile::close ignores errors from its own flush.
    if (!m_file.flush())
        writeFailed(m_file.errorString());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        writeFailed(m_file.errorString());
    // Set last, so that after a failure commit refuses the file and the destructor removes it.
    m_completed = true;
}

void StreamSheetWriter::commit()
{
    if (m_finished)
        return;
    if (!m_completed)
        writeFailed(QStringLiteral("완성되지 않은 파일입니다"));
    // Replaces an existing file in one step (MoveFileEx with replacing on Windows).
    std::error_code error;
    // The error_code form does not throw on a failed rename, so the failure is reported as a
    // SheetError like the others. m_finished is then still false and the temporary file stays in
    // the destructor's care.
    std::filesystem::rename(detail::nativePath(m_tmp), detail::nativePath(m_path), error);
    if (error)
        writeFailed(QString::fromLocal8Bit(error.message().c_str()));
    m_finished = true;
}

// Seven headings for six texts: column A takes the running number, which starts at total and goes
// down.
AddressBookWriter::AddressBookWriter(const QString &path, qint64 total)
    : m_sheet(path, {"번호", "대분류", "중분류", "이름", "연락처", "메모1", "메모2"})
    , m_number(total)
{}

namespace {

// format_phone_number on ASCII text, into `out`; false for text beyond ASCII, whose digits of other
// scripts only format_phone_number itself knows.
bool formatAsciiPhone(std::string_view number, std::string &out)
{
    // Digits are gathered without their separators, but text that fits no rule is returned as it
    // came, separators included. On false, out is left untouched.
    char d[32];
    size_t n = 0;
    for (const char ch : number) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            return false;
        if (c >= '0' && c <= '9') {
            if (n == sizeof d)
                return (out.assign(number), true); // far too many digits for any rule
            d[n++] = char(c);
        }
    }
    const auto starts = [&](const char *p) {
        return n >= std::strlen(p) && std::memcmp(d, p, std::strlen(p)) == 0;
    };
    // Splits into a digits, b digits and the rest; the caller has to make sure that a + b does not
    // exceed n.
    const auto grouped = [&](size_t a, size_t b) {
        out.assign(d, a);
        out.push_back('-');
        out.append(d + a, b);
        out.push_back('-');
        out.append(d + a + b, n - a - b);
        return true;
    };
    if (starts("02")) {
        // The last group has four digits and the middle one takes what is left: 021234567 becomes
        // 02-123-4567, and ten digits give 2-4-4.
        if (n == 9 || n == 10)
            return grouped(2, n - 6);
        return (out.assign(number), true);
    }
    static const char *const kThree[] = {"03",  "04",  "05",  "06",  "07",  "08",
                                         "010", "011", "016", "017", "018", "019"};
    if (std::any_of(std::begin(kThree), std::end(kThree), starts)) {
        // Here too the last four digits stand apart: 0311234567 becomes 031-123-4567 and
        // 01012345678 becomes 010-1234-5678.
        if (n == 10 || n == 11)
            return grouped(3, n - 7);
        return (out.assign(number), true);
    }
    // Reached only by numbers with none of the prefixes above: 12345678 becomes 1234-5678.
    if (n == 8) {
        out.assign(d, 4);
        out.push_back('-');
        out.append(d + 4, 4);
        return true;
    }
    out.assign(number);
    return true;
}

} // namespace

void AddressRows::add(const std::string_view (&texts)[6])
{
    for (const std::string_view t : texts) {
        // The end of one text is the start of the next, so an empty text just repeats the end
        // before it: "ab" and "" give 2 and 2. Six ends per row must be kept, as text() works out
        // its index from that.
        m_text += t;
        m_ends.push_back(uint32_t(m_text.size()));
    }
}

void AddressBookWriter::addRow(const std::string_view (&texts)[Columns])
{
    // The texts are copied, so the caller's views may end with this call.
    m_gathered.add(texts);
    // Lots of some megabytes of XML: enough to be worth a thread, few enough to keep memory low.
    if (m_gathered.size() >= 8192 || m_gathered.bytes() >= (size_t(4) << 20))
        writeGathered();
}

void AddressBookWriter::writeGathered()
{
    // complete calls this even when no rows are left over.
    if (m_gathered.size() == 0)
        return;
    const int count = m_gathered.size();
    // The lot keeps its own starting number, as m_number moves on at once: with a total of 10000,
    // a lot of 8192 rows runs from 10000 to 1809 and the next starts at 1808.
    const qint64 number = m_number;
    m_number -= count;
    // Shared, so that a copy of the std::function does not copy the lot's texts.
    auto rows = std::make_shared<const AddressRows>(std::move(m_gathered));
    // A moved-from object has no settled content, and rows() counts what is in m_gathered, so it
    // starts afresh.
    m_gathered = AddressRows();
    // Captures the lot and its number but not this, as it runs on another thread while addRow goes
    // on changing the members.
    m_sheet.addRows(count, [rows, number](int firstRow, int &cut) {
        std::string xml, row, phone;
        // An estimate of text plus markup to save reallocations; the string still grows if it
        // falls short.
        xml.reserve(rows->bytes() + size_t(rows->size()) * 260);
        for (int r = 0; r < rows->size(); ++r) {
            row.clear();
            appendNumber(row, qint64(firstRow) + r);
            xml += "<row r=\"";
            xml += row;
            xml += "\">";
            StreamSheetWriter::appendNumberCell(xml, 0, row, number - r);
            for (int c = 0; c < Columns; ++c) {
                std::string_view text = rows->text(r, c);
                // An empty phone skips the formatting and, like other empty texts, gets no cell.
                if (c == Phone && !text.empty()) {
                    if (!formatAsciiPhone(text, phone))
                        phone = core::format_phone_number(QString::fromUtf8(text.data(), int(text.size())))
                                    .toStdString();
                    // The view points into phone, which stays unchanged until the next row's
                    // number is formatted.
                    text = phone;
                }
                // One column to the right, since the running number stands in column A.
                StreamSheetWriter::appendTextCell(xml, c + 1, row, text, cut);
            }
            xml += "</row>";
        }
        return xml;
    });
}

} // namespace core::sheet
