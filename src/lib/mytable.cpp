/*
 * Holds two recipient lists and the helpers that measure and draw their cells. The general list
 * stores rows compactly: names lie end to end in one buffer, usual phone numbers are packed into
 * integers and other phone texts sit in a hash by key. prepareRecipients can turn a batch into
 * rows ahead of time and leave it on a shelf guarded by a mutex; appendRecipients takes it from
 * there, or prepares it itself, and splices it in. The merge list keeps plain string rows with a
 * parallel list of sheet row numbers, and applyReceiverColumn reduces it to rows with a usable
 * number.
 */
#include "lib/mytable.h"

#include "config/logger.h"
#include "lib/thread.h"

#include <algorithm>
#include <iterator>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>

// ---- The general list ---------------------------------------------------------------------------

namespace {

// A packed phone cell: bit 63 set, bit 62 when shown with hyphens, the eleven digits below.
constexpr quint64 kPacked = quint64(1) << 63;
// A code without bit 63 is a key into the hash of phone texts, and 0 stands for an empty cell. Bit
// 63 therefore has to be tested before the other bits mean anything.
constexpr quint64 kHyphens = quint64(1) << 62;
constexpr quint64 kDigitsMask = (quint64(1) << 40) - 1; // 10^11 < 2^37

// NotAsked is zero so that a zero-initialised table starts with nothing asked.
enum Form : qint8
{
    NotAsked = 0,
    Plain,   // the eleven digits as they are
    Grouped, // 3-4-4 with hyphens
    Other,   // anything else: ask format_phone_number each time
};

// QChar::isDigit would also accept digits of other scripts. Those must not be packed, because
// unpacking writes ASCII digits and would change the text.
bool asciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The eleven digits of [s, s + 11) as an integer, or false when one is not an ASCII digit.
bool elevenDigits(const QChar *s, quint64 *value)
{
    quint64 v = 0;
    for (int i = 0; i < 11; ++i) {
        if (!asciiDigit(s[i]))
            return false;
        v = v * 10 + quint64(s[i].unicode() - '0');
    }
    *value = v;
    return true;
}

// The packed cell of a text that is exactly eleven ASCII digits or exactly 3-4-4 with hyphens.
bool packText(const QString &text, quint64 *code)
{
    // Example: "010-1234-5678" has hyphens at 3 and 8, and its digits give 1012345678 with both
    // flag bits set. The leading zero is lost in the integer but comes back, as unpacking writes a
    // fixed eleven digits.
    quint64 v = 0;
    if (text.size() == 11 && elevenDigits(text.constData(), &v)) {
        *code = kPacked | v;
        return true;
    }
    if (text.size() == 13 && text.at(3) == QLatin1Char('-') && text.at(8) == QLatin1Char('-')) {
        QChar digits[11];
        std::copy(text.constData(), text.constData() + 3, digits);
        std::copy(text.constData() + 4, text.constData() + 8, digits + 3);
        std::copy(text.constData() + 9, text.constData() + 13, digits + 7);
        if (elevenDigits(digits, &v)) {
            *code = kPacked | kHyphens | v;
            return true;
        }
    }
    // `code` is left untouched on failure; phoneCode relies on that to start from 0.
    return false;
}

} // namespace

MyTableModel::MyTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

MyTableModel::~MyTableModel() = default;

// A table has no rows below a cell, so a valid parent gives 0.
int MyTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MyTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant MyTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= 3)
        return {};
    // The edit role too: an editor opened only to read or touch up a value must not commit it away.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::EditRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // The last column is the row's delete button, drawn over the cell; a reader says so.
    if (role == Qt::AccessibleTextRole && index.column() == 2)
        return QStringLiteral("삭제");
    if (role == Qt::AccessibleDescriptionRole && index.column() == 2)
        return QStringLiteral("Delete 키로 이 행을 삭제합니다");
    return {};
}

// Names and phone numbers are rebuilt as new strings at each call; the note is stored as a string
// already. A row or column out of range gives an empty text.
QString MyTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return QString();
    const Row &r = m_rows[size_t(row)];
    switch (column) {
    case 0:
        return nameText(r);
    case 1:
        return phoneText(r.phone);
    case 2:
        return r.note;
    default:
        return QString();
    }
}

QVariant MyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers = {QStringLiteral("이름"), QStringLiteral("전화"),
                                        QStringLiteral("비고")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return headers.at(section);
    return {};
}

Qt::ItemFlags MyTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool MyTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= int(m_rows.size()) || index.column() >= 3)
        return false;
    Row &r = m_rows[size_t(index.row())];
    const QString text = value.toString();
    if (index.column() == 0) {
        // The new name goes to the end of the buffer. The old characters stay where they are,
        // because taking them out would shift the offsets of other rows.
        setName(r, text);
    } else if (index.column() == 1) {
        // The old text leaves the hash before the code that leads to it is overwritten.
        releasePhone(r.phone);
        r.phone = phoneCode(text);
    } else {
        r.note = text;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void MyTableModel::insertRows(int position, const QStringList &row)
{
    // Out-of-range positions are pulled in: -1 inserts at the top and anything past the end
    // appends.
    position = std::clamp(position, 0, int(m_rows.size()));
    Row r;
    // value() gives an empty text for a missing entry, so a short row is accepted. The row is
    // complete before the view is told of it.
    setName(r, row.value(0));
    r.phone = phoneCode(row.value(1));
    r.note = row.value(2);
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(m_rows.begin() + position, std::move(r));
    endInsertRows();
}

void MyTableModel::removeRow(int position)
{
    if (position < 0 || position >= int(m_rows.size()))
        return;
    beginRemoveRows(QModelIndex(), position, position);
    // The code is read from the row, so the phone text must be released before the row is erased.
    releasePhone(m_rows[size_t(position)].phone);
    m_rows.erase(m_rows.begin() + position);
    endRemoveRows();
    // Sent after the removal is finished, so that a listener reads the new row count.
    emit rowDeleted();
}

void MyTableModel::clear()
{
    // The rows are freed off the interface thread and their memory given back to the system.
    struct Doomed
    {
        std::vector<Row> rows;
        std::vector<QChar> names;
        QHash<quint64, QString> texts;
    };
    Doomed doomed;
    beginResetModel();
    // Swapping takes constant time however long the list is, so the view's reset stays short.
    // m_nextTextKey is not set back; later keys simply go on from there.
    doomed.rows.swap(m_rows);
    doomed.names.swap(m_names);
    doomed.texts.swap(m_phoneTexts);
    endResetModel();
    releaseLater(std::move(doomed));
}

// The rows of one batch as the list keeps them, names and phone texts in buffers of their own
// (offsets and keys from 0 and 1), and the batch they were made of.
struct MyTableModel::Prepared
{
    QVector<core::RecipientPair> pairs; // held, so that no other batch can take its place
    std::vector<Row> rows;
    std::vector<QChar> names;
    QHash<quint64, QString> texts;
    // The next free key, so the batch has used 1 to nextTextKey - 1; splice counts on this.
    quint64 nextTextKey = 1;
};

namespace {

// Batches prepared and not yet appended.
struct PreparedShelf
{
    // Guards both fields below. Items are held as void pointers and cast back to Prepared by the
    // model's functions, so nothing else may be put on the shelf.
    QMutex mutex;
    std::vector<std::shared_ptr<void>> items;
    bool purgeScheduled = false;
};

PreparedShelf &preparedShelf()
{
    // Created on first use, which the language makes happen once even when several threads arrive
    // together.
    static PreparedShelf shelf;
    return shelf;
}

} // namespace

// Builds rows from a batch without touching any list, so the work can be done before the append.
// Offsets and keys are local to the result until splice shifts them.
std::shared_ptr<MyTableModel::Prepared> MyTableModel::prepare(const QVector<core::RecipientPair> &pairs)
{
    auto p = std::make_shared<Prepared>();
    // Shares the batch's buffer instead of copying it. The buffer's address is what takePrepared
    // later recognises the batch by.
    p->pairs = pairs;
    // The lengths are added up first so that the name buffer is allocated once. Skipped names are
    // counted too, which only makes the reserve a little larger.
    size_t characters = 0;
    for (const core::RecipientPair &pair : pairs)
        characters += size_t(pair.name.size());
    p->names.reserve(characters);
    p->rows.reserve(size_t(pairs.size()));
    // For eleven plain digits the display form depends on the first three only: what
    // format_phone_number made of the first number with each beginning.
    std::array<qint8, 1000> formByPrefix{};
    for (const core::RecipientPair &pair : pairs) {
        Row r;
        // A name that is exactly "nan" is treated as no name and leaves the row's name empty.
        if (pair.name != QLatin1String("nan")) {
            r.nameAt = p->names.size();
            r.nameSize = quint32(pair.name.size());
            p->names.insert(p->names.end(), pair.name.constData(), pair.name.constData() + pair.name.size());
        }
        quint64 digits = 0;
        qint8 form = Other;
        if (pair.number.size() == 11 && elevenDigits(pair.number.constData(), &digits)) {
            // Dividing by 10^8 leaves the first three digits: 01012345678 is 1012345678 as an
            // integer and uses entry 10.
            qint8 &known = formByPrefix[size_t(digits / 100000000)];
            if (known == NotAsked) {
                quint64 code = 0;
                // Other is the answer unless the check below succeeds. It requires the formatted
                // text to hold the same eleven digits, so the shortcut applies only where
                // formatting does no more than add hyphens.
                known = Other;
                if (packText(core::format_phone_number(pair.number), &code) && (code & kDigitsMask) == digits)
                    known = (code & kHyphens) ? Grouped : Plain;
            }
            form = known;
        }
        if (form == Plain) {
            r.phone = kPacked | digits;
        } else if (form == Grouped) {
            r.phone = kPacked | kHyphens | digits;
        } else {
            // The slow path, for numbers of other lengths and for prefixes without a simple form.
            // The result is still packed when it fits; otherwise the text is stored under a new
            // key.
            const QString shown = core::format_phone_number(pair.number);
            if (!shown.isEmpty() && !packText(shown, &r.phone)) {
                r.phone = p->nextTextKey++;
                p->texts.insert(r.phone, shown);
            }
        }
        p->rows.push_back(std::move(r));
    }
    return p;
}

void MyTableModel::prepareRecipients(const QVector<core::RecipientPair> &pairs)
{
    if (pairs.isEmpty())
        return;
    std::shared_ptr<Prepared> p;
    try {
        p = prepare(pairs);
    } catch (const std::exception &e) {
        // The append makes the rows itself.
        logger().error(QStringLiteral("목록 준비 오류 : ") + QString::fromUtf8(e.what()));
        return;
    }
    // Declared outside the locked block so that stale batches are destroyed after the mutex is
    // released and other threads do not wait for the freeing.
    std::vector<std::shared_ptr<void>> doomed;
    {
        PreparedShelf &shelf = preparedShelf();
        QMutexLocker lock(&shelf.mutex);
        doomed = takeUnheld(shelf.items);
        shelf.items.push_back(std::move(p));
    }
    // Called after the lock is gone, because it takes the same mutex, which cannot be locked twice
    // by one thread.
    schedulePurge();
}

// The caller must hold the shelf's mutex. Moves out the batches nobody can append any more and
// returns them, so that the caller can free them after unlocking.
std::vector<std::shared_ptr<void>> MyTableModel::takeUnheld(std::vector<std::shared_ptr<void>> &items)
{
    std::vector<std::shared_ptr<void>> doomed;
    for (auto it = items.begin(); it != items.end();) {
        // Detached means the shelf has the only reference left. While the sender still holds its
        // vector, the batch may yet be appended and stays.
        if (static_cast<Prepared *>(it->get())->pairs.isDetached()) {
            doomed.push_back(std::move(*it));
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    return doomed;
}

// A batch refused before it reached the list (more than the balance sends) is never appended:
// looked at again a little later, it is let go of even when no other batch comes.
void MyTableModel::schedulePurge()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        PreparedShelf &shelf = preparedShelf();
        QMutexLocker lock(&shelf.mutex);
        // One timer at a time is enough, and an empty shelf needs none; this is also what ends the
        // repeated purging.
        if (shelf.purgeScheduled || shelf.items.empty())
            return;
        shelf.purgeScheduled = true;
    }
    // The timer is started on the interface thread: a worker's own may have no event loop.
    QMetaObject::invokeMethod(
        app, [app] { QTimer::singleShot(2000, app, &MyTableModel::purgeUnheld); }, Qt::QueuedConnection);
}

void MyTableModel::purgeUnheld()
{
    try {
        std::vector<std::shared_ptr<void>> doomed;
        {
            PreparedShelf &shelf = preparedShelf();
            QMutexLocker lock(&shelf.mutex);
            // Lowered under the lock before schedulePurge is called below, which would otherwise
            // take the purge as still pending and start no timer.
            shelf.purgeScheduled = false;
            doomed = takeUnheld(shelf.items);
        }
        for (auto &d : doomed)
            releaseLater(std::move(d));
        // Batches still held elsewhere get another look two seconds later, and so on until the
        // shelf is empty.
        schedulePurge();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("목록 준비 정리 오류 : ") + QString::fromUtf8(e.what()));
    }
}

// Finds the rows made ahead for this batch and takes them off the shelf, or returns null. Stale
// batches met on the way are released as well, after unlocking.
std::shared_ptr<MyTableModel::Prepared> MyTableModel::takePrepared(const QVector<core::RecipientPair> &pairs)
{
    std::shared_ptr<Prepared> found;
    std::vector<std::shared_ptr<void>> doomed;
    {
        PreparedShelf &shelf = preparedShelf();
        QMutexLocker lock(&shelf.mutex);
        auto &items = shelf.items;
        for (auto it = items.begin(); it != items.end();) {
            auto *p = static_cast<Prepared *>(it->get());
            // Compared by buffer address and length, not by content, so the test costs the same
            // for any batch. A vector that was edited after preparing has a buffer of its own,
            // finds no match and is prepared anew.
            if (!found && p->pairs.constData() == pairs.constData() && p->pairs.size() == pairs.size()) {
                found = std::static_pointer_cast<Prepared>(std::move(*it));
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        doomed = takeUnheld(items);
    }
    for (auto &d : doomed)
        releaseLater(std::move(d));
    return found;
}

void MyTableModel::appendRecipients(const QVector<core::RecipientPair> &pairs)
{
    if (pairs.isEmpty())
        return;
    std::shared_ptr<Prepared> p = takePrepared(pairs);
    // Nothing was prepared, or preparing failed earlier; the rows are made now, and an exception
    // from here reaches the caller.
    if (!p)
        p = prepare(pairs);
    splice(*p);
    p->pairs = QVector<core::RecipientPair>(); // the batch's texts are freed where its holder frees them
    releaseLater(std::move(p));
}

// Joins a prepared batch to the list by shifting its local offsets and keys behind those already
// in use. The batch must have at least one row, or the range announced to the view would end
// before it starts; appendRecipients turns empty batches away.
void MyTableModel::splice(Prepared &p)
{
    const int first = int(m_rows.size());
    // Taken before the buffer grows: with 500 characters present, a name at 12 in the batch ends
    // up at 512.
    const quint64 base = m_names.size();
    if (m_names.empty()) {
        // An empty buffer takes over the batch's own without copying. The base is 0 then, so the
        // offsets remain right.
        m_names.swap(p.names);
    } else {
        // Grown by doubling, not to the exact size: a list filled one entry at a time would
        // otherwise copy every name for each entry.
        if (const size_t need = m_names.size() + p.names.size(); need > m_names.capacity())
            m_names.reserve(std::max(need, 2 * m_names.capacity()));
        m_names.insert(m_names.end(), p.names.begin(), p.names.end());
    }
    // Example: with m_nextTextKey at 4, the shift is 3 and the batch's keys 1 and 2 become 4 and
    // 5. Its nextTextKey of 3 then moves the list's to 6.
    const quint64 keyShift = m_nextTextKey - 1;
    for (Row &r : p.rows) {
        if (r.nameSize)
            r.nameAt += base;
        // Packed codes and 0 are left alone: they are not keys, and adding to them would change
        // the digits or turn an empty cell into a lookup.
        if (r.phone && !(r.phone & kPacked))
            r.phone += keyShift;
    }
    for (auto it = p.texts.cbegin(); it != p.texts.cend(); ++it)
        m_phoneTexts.insert(it.key() + keyShift, it.value());
    m_nextTextKey += p.nextTextKey - 1;
    // The rows are made before the view hears of them, so that it is told once, of all of them.
    beginInsertRows(QModelIndex(), first, first + int(p.rows.size()) - 1);
    // The first batch hands over its row buffer whole; later ones are moved in at the end.
    if (m_rows.empty())
        m_rows.swap(p.rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(p.rows.begin()),
                      std::make_move_iterator(p.rows.end()));
    endInsertRows();
}

// Rows keep an offset and a length rather than a pointer, so they stay valid when the buffer is
// reallocated by this growth.
void MyTableModel::setName(Row &row, const QString &name)
{
    row.nameAt = m_names.size();
    row.nameSize = quint32(name.size());
    m_names.insert(m_names.end(), name.constData(), name.constData() + name.size());
}

QString MyTableModel::nameText(const Row &row) const
{
    if (row.nameSize == 0)
        return QString();
    return QString(m_names.data() + row.nameAt, int(row.nameSize));
}

// Gives 0 for an empty text, a packed code where the text fits one, and otherwise a fresh key. The
// text is kept as typed; unlike in prepare, format_phone_number is not asked.
quint64 MyTableModel::phoneCode(const QString &text)
{
    quint64 code = 0;
    if (text.isEmpty() || packText(text, &code))
        return code;
    code = m_nextTextKey++;
    m_phoneTexts.insert(code, text);
    return code;
}

QString MyTableModel::phoneText(quint64 code) const
{
    return phoneTextOf(code, m_phoneTexts);
}

QString MyTableModel::phoneTextOf(quint64 code, const QHash<quint64, QString> &texts)
{
    // Without bit 63 the code is a key. A key that is not in the hash gives an empty text.
    if (!(code & kPacked))
        return code ? texts.value(code) : QString();
    quint64 v = code & kDigitsMask;
    const bool hyphens = code & kHyphens;
    QString s(hyphens ? 13 : 11, Qt::Uninitialized);
    QChar *out = s.data() + s.size();
    // Written from the back, with a hyphen put in front of digits 7 and 3. For 1012345678 this
    // gives 5678, then 1234, then 010, whose leading zero comes from v having run down to 0.
    for (int i = 10; i >= 0; --i) {
        *--out = QChar(ushort('0' + v % 10));
        v /= 10;
        if (hyphens && (i == 7 || i == 3))
            *--out = QLatin1Char('-');
    }
    return s;
}

// The same three stores as in the model, so that the offsets and keys inside the rows work here
// unchanged.
struct MyTableSnapshot::Data
{
    std::vector<MyTableModel::Row> rows;
    std::vector<QChar> names;
    QHash<quint64, QString> texts;
};

// Copies the list as it is now, so that it can be read while the model goes on changing. Rows and
// names are copied in full; the hash is shared until one side changes it.
MyTableSnapshot MyTableModel::snapshot() const
{
    auto data = std::make_shared<MyTableSnapshot::Data>();
    data->rows = m_rows;
    data->names = m_names;
    data->texts = m_phoneTexts;
    MyTableSnapshot snap;
    snap.d = std::move(data);
    return snap;
}

// A snapshot that was never filled has no data and counts as empty.
int MyTableSnapshot::rowCount() const
{
    return d ? int(d->rows.size()) : 0;
}

// Must give the same texts as the model's cellText, so a change to the row format has to be made
// in both.
QString MyTableSnapshot::cellText(int row, int column) const
{
    if (!d || row < 0 || row >= int(d->rows.size()))
        return QString();
    const MyTableModel::Row &r = d->rows[size_t(row)];
    switch (column) {
    case 0:
        return r.nameSize ? QString(d->names.data() + r.nameAt, int(r.nameSize)) : QString();
    case 1:
        return MyTableModel::phoneTextOf(r.phone, d->texts);
    case 2:
        return r.note;
    default:
        return QString();
    }
}

// Each stored text gets a key of its own, even when two rows show the same text, so removing one
// cannot empty another row's cell. Packed and empty codes have nothing to remove.
void MyTableModel::releasePhone(quint64 code)
{
    if (code && !(code & kPacked))
        m_phoneTexts.remove(code);
}

// ---- The merge list -----------------------------------------------------------------------------

#include "core/text/phone.h"

#include <algorithm>
#include <vector>

#include <QFontMetricsF>
#include <QHash>
#include <QSet>

// Brings the rows to at least the width of the headings, because later code reads cells by column
// without checking the row's length. Longer rows keep their extra cells.
ExcelMergeTableModel::ExcelMergeTableModel(QVector<QStringList> rows, QStringList headings, QObject *parent,
                                           QVector<int> sourceRows)
    : QAbstractTableModel(parent)
{
    m_table.headings = std::move(headings);
    m_table.rows = std::move(rows);
    const int width = m_table.headings.size();
    for (QStringList &row : m_table.rows)
        while (row.size() < width)
            row.append(QString());
    m_checked = QVector<bool>(width, false);
    // Given row numbers are used only when there is one for each row. Otherwise rows are numbered
    // from 2, so index 0 becomes 2 and index 5 becomes 7.
    if (sourceRows.size() == m_table.rows.size()) {
        m_sheetRows = std::move(sourceRows);
        return;
    }
    m_sheetRows.reserve(m_table.rows.size());
    for (int i = 0; i < m_table.rows.size(); ++i)
        m_sheetRows.append(i + 2);
}

int ExcelMergeTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.rows.size();
}

int ExcelMergeTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.headings.size();
}

QVariant ExcelMergeTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_table.rows.size() || index.column() >= m_table.headings.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::EditRole)
        return m_table.rows.at(index.row()).value(index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant ExcelMergeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_table.headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_table.headings.at(section);
    if (role == Qt::CheckStateRole)
        return m_checked.at(section) ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags ExcelMergeTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool ExcelMergeTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_table.rows.size() ||
        index.column() >= m_table.headings.size())
        return false;
    m_table.rows[index.row()][index.column()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

void ExcelMergeTableModel::toggleHeaderCheck(int section)
{
    if (section < 0 || section >= m_checked.size())
        return;
    m_checked[section] = !m_checked[section];
    emit headerDataChanged(Qt::Horizontal, section, section);
}

// The order is that of the columns, not the order in which they were ticked.
QStringList ExcelMergeTableModel::getCheckedHeaders() const
{
    QStringList out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked.at(i))
            out << m_table.headings.at(i);
    return out;
}

// Gives -1 for an unknown heading and the first column when headings repeat. applyReceiverColumn
// accepts the -1 and leaves the rows alone.
int ExcelMergeTableModel::get_column_index(const QString &heading) const
{
    return m_table.headings.indexOf(heading);
}

void ExcelMergeTableModel::removeRow(int row)
{
    if (row < 0 || row >= m_table.rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Cells and sheet row numbers are removed together, since the two lists are matched by index.
    m_table.rows.remove(row);
    m_sheetRows.remove(row);
    endRemoveRows();
}

// Keeps the rows whose cell in this column is a mobile number and writes the number back in the
// form isMobile returns. Three rows with a number, the same number again and a text that is none
// give total 3, invalid 1, duplicate 1 and leave one row. An invalid column reports only the
// total.
ReceiverCheck ExcelMergeTableModel::applyReceiverColumn(int column, bool allowRepeats)
{
    ReceiverCheck check;
    check.total = m_table.rows.size();
    if (column < 0 || column >= m_table.headings.size())
        return check;
    QSet<QString> seen;
    if (!allowRepeats)
        seen.reserve(m_table.rows.size());
    QVector<QStringList> kept;
    kept.reserve(m_table.rows.size());
    QVector<int> keptSheetRows;
    keptSheetRows.reserve(m_table.rows.size());
    for (int at = 0; at < m_table.rows.size(); ++at) {
        const QStringList &row = m_table.rows.at(at);
        // The result is either the number or the marker "not_mobile". Duplicates are compared on
        // this result, so two spellings that isMobile brings to one form count as the same.
        const QString number = core::isMobile(row.at(column).trimmed());
        if (number == QLatin1String("not_mobile")) {
            ++check.invalid;
            continue;
        }
        if (!allowRepeats) {
            // A set that did not grow already had the number, which saves a separate lookup. The
            // first row with a number stays and later ones are dropped.
            const int before = seen.size();
            seen.insert(number);
            if (seen.size() == before) {
                ++check.duplicate;
                continue;
            }
        }
        QStringList normalised = row; // shares the row until the cell is written
        normalised[column] = number;
        kept.append(std::move(normalised));
        keptSheetRows.append(m_sheetRows.value(at, at + 2));
    }
    // Done before either branch below, so that the row numbers match the kept rows in both.
    m_sheetRows.swap(keptSheetRows);
    // Nothing was dropped, so only one column changed and the view is spared a reset, which would
    // lose its selection.
    if (kept.size() == m_table.rows.size()) {
        m_table.rows.swap(kept);
        if (!m_table.rows.isEmpty())
            emit dataChanged(index(0, column), index(m_table.rows.size() - 1, column));
        return check;
    }
    // One reset instead of a removal signal per row: on a long list those cost minutes. The
    // column count stays, so the header keeps its section widths.
    beginResetModel();
    m_table.rows.swap(kept);
    endResetModel();
    return check;
}

QVector<int> ExcelMergeTableModel::checkedColumns() const
{
    QVector<int> out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked.at(i))
            out << i;
    return out;
}

namespace {

// Laying a text out costs microseconds, and a long list holds hundreds of thousands of distinct
// texts. For characters that take part in no shaping the laid-out width is the sum of their
// advances, unless a neighbouring pair kerns or joins: each pair is checked once against the
// layout, and a text with such a pair is laid out whole like any other text.
class TextWidthMeter
{
public:
    // The advance table has an entry for every 16-bit character and the pair table one for every
    // two ASCII characters, both filled on demand. One meter should therefore serve many texts in
    // the same font.
    explicit TextWidthMeter(const QFont &font)
        : m_metrics(font)
        , m_metricsF(font)
        , m_advance(0x10000, kUnknown)
        , m_asciiPairs(128 * 128, 0)
    {}

    int width(const QString &text)
    {
        qint64 sum = 0;
        // Half a pixel is added before dividing by 64: 1000 units give 1032 >> 6 = 16, and 990
        // give 15.
        if (addsUp(text, &sum))
            return int((sum + 32) >> 6); // rounded as the layout rounds its width
        const auto it = m_laidOut.constFind(text);
        if (it != m_laidOut.constEnd())
            return it.value();
        const int w = m_metrics.horizontalAdvance(text);
        m_laidOut.insert(text, w);
        return w;
    }

private:
    // Accepts only characters whose width does not depend on shaping. Controls, halves of
    // surrogate pairs, combining marks and scripts outside the list below send the text to the
    // full layout.
    static bool isPlain(QChar c)
    {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate())
            return false;
        // Conjoining jamo build syllables when laid out.
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0xA960 && u <= 0xA97F) || (u >= 0xD7B0 && u <= 0xD7FF))
            return false;
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        switch (c.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Hangul:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
            return true;
        default:
            return false;
        }
    }

    // The advance in 1/64 pixel, the unit the layout adds up in, or kNotPlain.
    qint64 advance(QChar c)
    {
        qint64 &a = m_advance[c.unicode()];
        if (a == kUnknown)
            a = isPlain(c) ? qRound64(m_metricsF.horizontalAdvance(c) * 64) : kNotPlain;
        return a;
    }

    // Remembers the answer for each pair. ASCII pairs use a flat table, where "AV" is entry 65 *
    // 128 + 86 = 8406; others go through a hash keyed by both characters.
    bool pairAdds(QChar a, QChar b)
    {
        const ushort ua = a.unicode(), ub = b.unicode();
        if (ua < 128 && ub < 128) {
            char &known = m_asciiPairs[size_t(ua) * 128 + ub];
            if (known == 0)
                known = checkPair(a, b) ? 1 : 2;
            return known == 1;
        }
        const quint32 key = (quint32(ua) << 16) | ub;
        const auto it = m_pairs.constFind(key);
        if (it != m_pairs.constEnd())
            return it.value();
        const bool adds = checkPair(a, b);
        m_pairs.insert(key, adds);
        return adds;
    }

    bool checkPair(QChar a, QChar b)
    {
        // Both characters must already be known as plain, or the marker -2 would enter the sum.
        // addsUp sees to it by asking for a character's advance before its pair.
        const qint64 laidOut = qRound64(m_metricsF.horizontalAdvance(QString(a) + b) * 64);
        return laidOut == advance(a) + advance(b);
    }

    // The width in 1/64 pixel as the sum of the characters' advances, when that is what the
    // layout gives.
    bool addsUp(const QString &text, qint64 *sum)
    {
        const int n = text.size();
        const QChar *p = text.constData();
        for (int i = 0; i < n; ++i) {
            const qint64 a = advance(p[i]);
            // One character or pair that does not add up ends the attempt. The partial sum is then
            // of no use, and width() measures the whole text.
            if (a == kNotPlain || (i > 0 && !pairAdds(p[i - 1], p[i])))
                return false;
            *sum += a;
        }
        return true;
    }

    static constexpr qint64 kUnknown = -1;
    static constexpr qint64 kNotPlain = -2;

    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    std::vector<qint64> m_advance;
    std::vector<char> m_asciiPairs; // 0 unknown, 1 adds up, 2 does not
    QHash<quint32, bool> m_pairs;
    QHash<QString, int> m_laidOut; // texts laid out whole, each once
};

} // namespace

// Fits each column to its widest cell plus 30 pixels, with at least 100 for the first column and
// 80 for the others, and at most 400. A widest text of 120 gives 150; one of 390 would give 420
// and is cut to 400. Headings are not measured.
QVector<int> mergeColumnWidths(const core::sheet::Table &table, const QFont &font)
{
    constexpr int kCap = 400;
    TextWidthMeter meter(font);
    QVector<int> widths;
    widths.reserve(table.headings.size());
    for (int c = 0; c < table.headings.size(); ++c) {
        int w = c == 0 ? 100 : 80;
        for (const QStringList &row : table.rows) {
            if (w >= kCap)
                break; // capped: no text can change it any more
            // A row shorter than the headings counts as an empty cell, whose 30 pixels never
            // exceed the minimum.
            const QString &text = c < row.size() ? row.at(c) : QString();
            w = std::max(w, meter.width(text) + 30);
        }
        widths.append(std::min(w, kCap));
    }
    return widths;
}

PaddingDelegate::PaddingDelegate(int padding_, QObject *parent)
    : QStyledItemDelegate(parent)
    , padding(padding_)
{}

// With padding 5, a 100 x 30 cell leaves 90 x 20 starting five pixels in. A cell narrower than
// both margins gets width 0 instead of a negative one.
QRect PaddingDelegate::paddedRect(const QRect &rect, int padding)
{
    return QRect(rect.x() + padding, rect.y() + padding, std::max(0, rect.width() - 2 * padding),
                 std::max(0, rect.height() - 2 * padding));
}

void PaddingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // The option is const, so a copy is changed. The base class draws everything inside the
    // smaller rectangle, the selection background included.
    QStyleOptionViewItem padded(option);
    padded.rect = paddedRect(option.rect, padding);
    QStyledItemDelegate::paint(painter, padded, index);
}

BetterElideDelegate::BetterElideDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

// Ten pixels are kept free, so a 100 pixel cell cuts its text at 90. Below ten the width is held
// at 0.
QString BetterElideDelegate::elided(const QString &text, const QFontMetrics &metrics, int width)
{
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width - 10));
}

// Draws the text alone, without calling the base class, so no selection background, icon or focus
// frame comes from here.
void BetterElideDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // The view uses one painter for many cells, so the font and pen set here must be put back
    // afterwards.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter,
                      elided(text, QFontMetrics(option.font), option.rect.width()));
    painter->restore();
}
