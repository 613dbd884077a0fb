// The draft of an account: what the user has made on the message pages, kept in one file so that
// an idle logout, a closed window or a crash loses none of it. The file is binary: a million rows
// are written and read in well under a second, and a reader that meets a damaged, cut or foreign
// file says so instead of guessing.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace core::draft {

// The layout the writer uses. A reader meeting another number sets the file aside.
constexpr quint32 kVersion = 1;

class DraftError : public std::runtime_error
{
public:
    enum class Kind
    {
        Foreign,      // not a draft at all
        OtherVersion, // a draft of another layout
        Damaged,      // cut short, changed or inconsistent
        OtherAccount  // a sound draft of another account
    };
    DraftError(Kind kind, const std::string &what)
        : std::runtime_error(what)
        , m_kind(kind)
    {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The merge tab's workbook: found again by its path and recognised by its size and time.
struct MergeWorkbook
{
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;     // last modification, milliseconds since the epoch (UTC)
    QVector<int> checked;      // ticked columns in order
    int receiverColumn = -1;   // the column of the numbers, -1 none chosen
    bool allowRepeats = false; // "중복번호허용"
};

struct Draft
{
    QString usercode;
    QString panelType = QStringLiteral("sms"); // sms, lms, mms
    QString title;
    QString content;
    bool advertising = false;
    QString sender; // the chosen sender number as the service gave it; "" none
    bool reserve = false;
    QString reserveDate, reserveHour, reserveMinute;
    bool split = false;
    QString splitMinutes, splitPeople;
    std::array<QString, 3> imageNames;
    std::array<QString, 3> imagePaths;
    bool saveToAddressBook = false;
    int tab = 0;               // 0 the general list, 1 the merge tab
    QStringList names, phones; // the general list, row by row (same length)
    // Rows the writer adds after `names` and `phones`, each asked for as it is written, so that a
    // million rows need not lie in memory twice. Not read back: a read draft has them all in
    // `names` and `phones`.
    int extraRows = 0;
    std::function<void(int row, QString &name, QString &phone)> extraRow;
    std::optional<MergeWorkbook> merge;
};

// True when there is nothing in it worth offering back: no text, no image, no recipient, no
// workbook (the chosen sender and option fields alone are not a draft).
bool isEmpty(const Draft &draft);

// The file's bytes. Throws DraftError (Damaged) when the names and phones lists differ in length.
QByteArray write(const Draft &draft);

// The draft in `bytes`. Throws DraftError: Foreign, OtherVersion, Damaged, or OtherAccount when
// `usercode` is not empty and differs from the draft's.
Draft read(const QByteArray &bytes, const QString &usercode = QString());

} // namespace core::draft
