// The merge list's model, its column widths, its check-box header and its cell delegates.
#include "lib/checkboxheader.h"
#include "lib/font_manager.h"
#include "lib/mytable.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTableView>
#include <QtTest>

using core::sheet::Table;

// Runs the merge list's model, header and cell delegates through Qt Test and compares them with
// hand-computed values or with slow reference versions kept in the file. Slots come in pairs where
// a test has several cases: the `_data` slot fills a table of named rows, and the slot of the same
// name fetches one row per run. Those rows carry whole tables, so the table type has to be known
// to Qt's meta-type system, which is what this declaration does. Each test builds its own model
// and view, so no state passes from one to the next.
Q_DECLARE_METATYPE(core::sheet::Table)

class TestMergeTable : public QObject
{
    Q_OBJECT

private slots:
    void modelRoles();
    void receiverColumn_data();
    void receiverColumn();
    void receiverColumnKeepsViewState();
    void columnWidths_data();
    void columnWidths();
    void groupGeometry_data();
    void groupGeometry();
    void headerPresses_data();
    void headerPresses();
    void headerMarksClearWithModel();
    void delegates();
};

namespace {

// Keeps the rows exactly as given: a row shorter than the headings stays short here and is filled
// up only when a model is built from the table.
Table makeTable(const QStringList &headings, const QVector<QStringList> &rows)
{
    Table t;
    t.headings = headings;
    t.rows = rows;
    return t;
}

// What the tab did before: mark rows in one pass, then remove them one by one from the last.
Table removedOneByOne(const Table &t, int column, bool allowRepeats, int *invalid, int *duplicate)
{
    // The reference goes through the model's own setData and removeRow, so it differs from
    // applyReceiverColumn just in how the rows are walked and removed.
    ExcelMergeTableModel m(t.rows, t.headings);
    QVector<int> marked;
    QSet<QString> seen;
    *invalid = *duplicate = 0;
    for (int r = 0; r < m.rowCount(); ++r) {
        // isMobile gives back either the number in its hyphenated form or the text "not_mobile".
        // Repeats are looked up in that form, so "010-1111-2222" and "01011112222" count as the
        // same number.
        const QString number = core::isMobile(m.table().rows[r][column].trimmed());
        if (number == QLatin1String("not_mobile")) {
            marked << r;
            ++*invalid;
        } else if (!allowRepeats && seen.contains(number)) {
            marked << r;
            ++*duplicate;
        } else {
            // The first row with a number is the one that stays, and its cell is rewritten in the
            // hyphenated form. With repeats allowed the set is still filled but decides nothing.
            seen.insert(number);
            m.setData(m.index(r, column), number);
        }
    }
    // Going from the last marked row to the first keeps the remaining indexes right: with rows 1
    // and 3 marked, removing 1 first would turn row 3 into row 2.
    for (int i = marked.size() - 1; i >= 0; --i)
        m.removeRow(marked[i]);
    return m.table();
}

// The width rule measured the slow way: every cell laid out whole.
QVector<int> naiveWidths(const Table &t, const QFont &font)
{
    const QFontMetrics fm(font);
    QVector<int> out;
    for (int c = 0; c < t.headings.size(); ++c) {
        // The first column starts from a floor of 100 and the others from 80. A cell needs its
        // text plus 30, so a text of 90 pixels gives 120, and one of 370 or more reaches the cap
        // of 400.
        int w = c == 0 ? 100 : 80;
        for (const QStringList &row : t.rows)
            w = std::max(w, fm.horizontalAdvance(row.value(c)) + 30);
        out << std::min(w, 400);
    }
    return out;
}

} // namespace

void TestMergeTable::modelRoles()
{
    // A short row is filled up to the headings.
    ExcelMergeTableModel m({{"홍길동", "010-1234-5678"}, {"김"}}, {"이름", "휴대폰", "메모"});
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 3);
    QCOMPARE(m.table().rows[1], (QStringList{"김", "", ""}));
    const QModelIndex cell = m.index(0, 1);
    QCOMPARE(m.data(cell, Qt::DisplayRole).toString(), QStringLiteral("010-1234-5678"));
    QCOMPARE(m.data(cell, Qt::ToolTipRole).toString(), QStringLiteral("010-1234-5678"));
    QCOMPARE(m.data(cell, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(m.data(cell, Qt::EditRole).toString(), QStringLiteral("010-1234-5678")); // the editor's text
    // An invalid value for the font role leaves the choice of font to the view.
    QVERIFY(!m.data(cell, Qt::FontRole).isValid());
    QCOMPARE(m.flags(cell), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);

    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("메모"));
    QCOMPARE(m.headerData(2, Qt::Horizontal, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
    // Section 3 is one past the last of the three headings, and gives an invalid value.
    QVERIFY(!m.headerData(3, Qt::Horizontal).isValid());

    // QSignalSpy can record an argument only if its type is registered, and headerDataChanged
    // carries an orientation, so this has to come before the spy is made.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headerChanged(&m, &QAbstractItemModel::headerDataChanged);
    m.toggleHeaderCheck(2);
    m.toggleHeaderCheck(0);
    m.toggleHeaderCheck(7); // outside: nothing
    QCOMPARE(headerChanged.count(), 2);
    QCOMPARE(m.headerData(2, Qt::Horizontal, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Column 2 was ticked before column 0, yet both lists come back in column order, not in the
    // order of ticking.
    QCOMPARE(m.getCheckedHeaders(), (QStringList{"이름", "메모"}));
    QCOMPARE(m.checkedColumns(), (QVector<int>{0, 2}));

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // The spy is already listening here, so the single change counted below also shows that the
    // refused write emitted nothing.
    QVERIFY(!m.setData(cell, "x", Qt::DisplayRole));
    QVERIFY(m.setData(cell, " 아무 글 ", Qt::EditRole)); // stored as typed, no validation
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.table().rows[0][1], QStringLiteral(" 아무 글 "));

    // With two equal headings the lookup stops at the first, and an absent heading gives -1.
    ExcelMergeTableModel twice({{"a", "b"}}, {"전화", "전화"});
    QCOMPARE(twice.get_column_index("전화"), 0);
    QCOMPARE(twice.get_column_index("없음"), -1);
}

void TestMergeTable::receiverColumn_data()
{
    QTest::addColumn<Table>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("allowRepeats");
    QTest::addColumn<QStringList>("numbersLeft");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<int>("duplicate");

    // Row 2 is a landline and so invalid, row 4 is row 1 without hyphens, and row 5 lacks its
    // leading zero, which is put back. That leaves 5 - 1 - 1 = 3 rows, or 4 when repeats are
    // allowed.
    const Table five = makeTable({"이름", "휴대폰"}, {{"가", "010-1111-2222"},
                                                      {"나", "02-123-4567"},
                                                      {"다", " 01033334444 "},
                                                      {"라", "01011112222"},
                                                      {"마", "1012345678"}});
    QTest::newRow("one invalid, one repeat")
        << five << 1 << false << QStringList{"010-1111-2222", "010-3333-4444", "010-1234-5678"} << 1 << 1;
    QTest::newRow("repeats allowed") << five << 1 << true
                                     << QStringList{"010-1111-2222", "010-3333-4444", "010-1111-2222",
                                                    "010-1234-5678"}
                                     << 1 << 0;
    QTest::newRow("names column: every row goes") << five << 0 << false << QStringList{} << 5 << 0;

    // Empty, blank and bare "010" cells are all invalid. Eight digits alone are accepted and get
    // the 010 prefix, so one of the four rows remains.
    const Table blanks =
        makeTable({"휴대폰", "메모"}, {{"", ""}, {"12345678", "x"}, {"   ", ""}, {"010", ""}});
    QTest::newRow("empty cells and short numbers")
        << blanks << 0 << false << QStringList{"010-1234-5678"} << 3 << 0;

    // Long and mixed, so that marked rows stand alone, in runs and at both ends.
    QVector<QStringList> rows;
    for (int i = 0; i < 300; ++i) {
        QString n;
        // Rows 35 (a multiple of 7) and 36 (36 % 11 is 3) are marked side by side, while row 3 is
        // marked alone. Row 0 is marked too, which covers the start of the table.
        if (i % 7 == 0 || i % 11 == 3)
            n = QStringLiteral("없음%1").arg(i);
        else
            n = QStringLiteral("0101234%1").arg(i % 50, 4, 10, QLatin1Char('0'));
        rows << QStringList{QString::number(i), n};
    }
    // Row 299 would otherwise hold a valid number. Spoiling it puts an invalid row at the very
    // end.
    rows.last()[1] = QStringLiteral("x");
    const Table mixed = makeTable({"번호", "휴대폰"}, rows);
    for (bool allow : {false, true}) {
        int invalid = 0, duplicate = 0;
        // The expected counts and numbers of the long case come from the reference, since they are
        // too many to write out by hand.
        const Table expected = removedOneByOne(mixed, 1, allow, &invalid, &duplicate);
        QStringList numbers;
        for (const QStringList &r : expected.rows)
            numbers << r[1];
        QTest::addRow("300 mixed rows, repeats %s", allow ? "allowed" : "removed")
            << mixed << 1 << allow << numbers << invalid << duplicate;
    }
}

void TestMergeTable::receiverColumn()
{
    QFETCH(Table, table);
    QFETCH(int, column);
    QFETCH(bool, allowRepeats);
    QFETCH(QStringList, numbersLeft);
    QFETCH(int, invalid);
    QFETCH(int, duplicate);

    ExcelMergeTableModel m(table.rows, table.headings);
    // Ticked before the check runs, so that the last comparison can tell whether the mark outlives
    // the model reset.
    m.toggleHeaderCheck(0);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    const ReceiverCheck check = m.applyReceiverColumn(column, allowRepeats);

    // The total counts the rows as they were before the removal, while entered() has to equal the
    // number of rows left.
    QCOMPARE(check.total, table.rows.size());
    QCOMPARE(check.invalid, invalid);
    QCOMPARE(check.duplicate, duplicate);
    QCOMPARE(check.entered(), numbersLeft.size());
    QStringList numbers;
    for (const QStringList &r : m.table().rows)
        numbers << r[column];
    QCOMPARE(numbers, numbersLeft);

    // The same rows, in the same order and with the same other cells, as removing one by one.
    int refInvalid = 0, refDuplicate = 0;
    const Table expected = removedOneByOne(table, column, allowRepeats, &refInvalid, &refDuplicate);
    QCOMPARE(m.table().rows, expected.rows);
    QCOMPARE(m.table().headings, table.headings);

    // At most one signal for the removal, and the ticks stay.
    QCOMPARE(removed.count(), 0);
    // Any number of removed rows is announced as one reset, not as one rowsRemoved signal for each
    // row.
    QCOMPARE(reset.count(), invalid + duplicate > 0 ? 1 : 0);
    QCOMPARE(m.checkedColumns(), QVector<int>{0});
}

void TestMergeTable::receiverColumnKeepsViewState()
{
    // The middle row is invalid, so the check does remove something and the view has to live
    // through a reset.
    ExcelMergeTableModel m({{"가", "010-1111-2222", "x"}, {"나", "없음", "y"}, {"다", "01022223333", "z"}},
                           {"이름", "휴대폰", "메모"});
    QTableView view;
    auto *header = new CheckBoxHeaderMerge(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&m);
    // Three different widths, none of them a default, so that a lost or swapped width shows up.
    view.setColumnWidth(0, 123);
    view.setColumnWidth(1, 234);
    view.setColumnWidth(2, 345);
    // A view does not take ownership of a column's delegate, so the view is given as its parent to
    // have it deleted.
    auto *elide = new BetterElideDelegate(&view);
    view.setItemDelegateForColumn(2, elide);
    header->setChecked(2, true);

    m.applyReceiverColumn(1, false);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(view.model()->rowCount(), 2);
    QCOMPARE(view.columnWidth(0), 123);
    QCOMPARE(view.columnWidth(1), 234);
    QCOMPARE(view.columnWidth(2), 345);
    QCOMPARE(view.itemDelegateForColumn(2), elide);
    QVERIFY(header->isChecked(2));
}

void TestMergeTable::columnWidths_data()
{
    QTest::addColumn<QFont>("font");
    QFont app = FontManager::get_font(12);
    // A pixel size replaces the point size, so the widths do not depend on the screen's
    // resolution. If a family below is not installed Qt substitutes another, and the comparison
    // still holds because both sides measure with the same font.
    app.setPixelSize(13);
    QTest::newRow("program font 13 px") << app;
    QFont dejavu(QStringLiteral("DejaVu Sans"));
    dejavu.setPixelSize(13);
    QTest::newRow("DejaVu Sans 13 px") << dejavu;
    QFont liberation(QStringLiteral("Liberation Serif"));
    liberation.setPixelSize(17);
    QTest::newRow("Liberation Serif 17 px") << liberation;
}

void TestMergeTable::columnWidths()
{
    QFETCH(QFont, font);
    // Each column holds one kind of text that a sum of advances could get wrong, so that the
    // widest cell of every column decides its width on its own.
    const Table t =
        makeTable({"짧음", "kerning", "ligature", "marks", "scripts", "breaks", "numbers", "long", "한글"},
                  {
                      {"a", "AVAVAVAVAV", "ffiffiffiffi", QStringLiteral("e\u0301e\u0301e\u0301e\u0301"),
                       QStringLiteral("\u0E01\u0E33\u0E19\u0E31\u0E14"), "a\tb\tc", "1,234,567.50",
                       QString(60, QLatin1Char('W')), QStringLiteral("홍길동")},
                      {"", "To To To Ty", "fl fl fl", QStringLiteral("a\u200Db"),
                       QStringLiteral("\U0001F600\U0001F600"), "x\ny", "010-1234-5678", "b",
                       QStringLiteral("\u1100\u1161\u11A8 똠방각하")},
                      {"ab", "WAVE yoyo", "", "", QStringLiteral("\u0633\u0644\u0627\u0645"), "",
                       "2024-01-15 00:00:00", "", "제목없음: 2"},
                  });
    QCOMPARE(mergeColumnWidths(t, font), naiveWidths(t, font));

    // The floors of 100 and 80, the cap of 400, and no rows at all.
    const QVector<int> widths = mergeColumnWidths(t, font);
    QCOMPARE(widths[0], 100);
    // Sixty letters W need far more than 370 pixels even at 13 px, so this column meets the cap.
    QCOMPARE(widths[7], 400);
    // Without rows only the floors remain, and without headings there are no columns and so no
    // widths.
    QCOMPARE(mergeColumnWidths(makeTable({"a", "b"}, {}), font), (QVector<int>{100, 80}));
    QCOMPARE(mergeColumnWidths(Table(), font), QVector<int>());

    // Many distinct texts: the cached and summed widths agree with laying each one out.
    QVector<QStringList> many;
    // The product reaches 2,999,008,997, which is more than a 32-bit int holds, hence the LL. The
    // first column has 3000 different texts and the second just 97 that repeat.
    for (int i = 0; i < 3000; ++i)
        many << QStringList{QString::number(1000003LL * i), QStringLiteral("이름%1 Kim, V.").arg(i % 97)};
    const Table manyTable = makeTable({"a", "b"}, many);
    QCOMPARE(mergeColumnWidths(manyTable, font), naiveWidths(manyTable, font));
}

void TestMergeTable::groupGeometry_data()
{
    QTest::addColumn<QRect>("section");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<QRect>("expectedBox");
    QTest::addColumn<QRect>("expectedText");
    // Group 13 + 20 + 40 = 73 in 120: start 10 + 23 (47 / 2 rounded down).
    QTest::newRow("centred") << QRect(10, 0, 120, 30) << QSize(13, 13) << 40 << QRect(33, 8, 13, 13)
                             << QRect(66, 0, 40, 30);
    // 14 + 20 + 40 = 74 leaves 26, so the box starts at 13 and the text at 13 + 14 + 20 = 47.
    // Vertically (31 - 14) / 2 gives 8, while the text takes the section's full height.
    QTest::newRow("even spare") << QRect(0, 0, 100, 31) << QSize(14, 14) << 40 << QRect(13, 8, 14, 14)
                                << QRect(47, 0, 40, 31);
    // Wider than its section: the group starts left of it, rounded down (-33 / 2 gives -17).
    QTest::newRow("too wide") << QRect(100, 0, 100, 30) << QSize(13, 13) << 100 << QRect(83, 8, 13, 13)
                              << QRect(116, 0, 100, 30);
}

void TestMergeTable::groupGeometry()
{
    QFETCH(QRect, section);
    QFETCH(QSize, box);
    QFETCH(int, textWidth);
    QFETCH(QRect, expectedBox);
    QFETCH(QRect, expectedText);
    const CheckBoxHeaderMerge::Group g = CheckBoxHeaderMerge::groupGeometry(section, box, textWidth);
    QCOMPARE(g.box, expectedBox);
    QCOMPARE(g.text, expectedText);
}

void TestMergeTable::headerPresses_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("toggles"); // checkedChanged signals for section 1
    QTest::newRow("click in the box") << "box click" << 1;
    QTest::newRow("click beside the box") << "section click" << 1;
    QTest::newRow("press in the box, release beside it") << "box press, section release" << 1;
    QTest::newRow("press beside, release in another section") << "drag to another section" << 0;
    // Inside the box the second press of a double click counts as a press of its own, giving two
    // toggles. Beside the box it adds nothing, so the double click gives one.
    QTest::newRow("double click in the box") << "box double" << 2;
    QTest::newRow("double click beside the box") << "section double" << 1;
    QTest::newRow("right click in the box") << "box right" << 0;
}

void TestMergeTable::headerPresses()
{
    QFETCH(QString, gesture);
    QFETCH(int, toggles);

    ExcelMergeTableModel m({{"1", "2", "3"}}, {"이름", "휴대폰", "메모"});
    QTableView view;
    auto *header = new CheckBoxHeaderMerge(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&m);
    for (int c = 0; c < 3; ++c)
        view.setColumnWidth(c, 160);
    // Three sections of 160 need 480 pixels, so all of them are in sight and can be clicked
    // without scrolling.
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QRect box = header->checkBoxRect(1);
    QVERIFY(box.isValid());
    const int sectionLeft = header->sectionViewportPosition(1);
    QVERIFY(box.left() > sectionLeft && box.right() < sectionLeft + 160);
    const QPoint inBox = box.center();
    // 150 of the section's 160 pixels lies still inside the section but to the right of the
    // centred box.
    const QPoint beside(sectionLeft + 150, header->height() / 2);
    const QPoint otherSection(header->sectionViewportPosition(2) + 150, header->height() / 2);
    // A header is a scroll area and gets its mouse events through its viewport, so the events must
    // be sent there.
    QWidget *vp = header->viewport();

    QSignalSpy spy(header, &CheckBoxHeaderMerge::checkedChanged);
    // Sends the full sequence of a double click: press, release, double-click event, release.
    // sendEvent delivers at once, so the event may live on the stack.
    auto doubleClick = [vp](const QPoint &p) {
        QTest::mousePress(vp, Qt::LeftButton, {}, p);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, p);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(vp, &dbl);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, p);
    };
    if (gesture == "box click") {
        QTest::mouseClick(vp, Qt::LeftButton, {}, inBox);
    } else if (gesture == "section click") {
        QTest::mouseClick(vp, Qt::LeftButton, {}, beside);
    } else if (gesture == "box press, section release") {
        QTest::mousePress(vp, Qt::LeftButton, {}, inBox);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, beside);
    } else if (gesture == "drag to another section") {
        QTest::mousePress(vp, Qt::LeftButton, {}, beside);
        QTest::mouseMove(vp, otherSection);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, otherSection);
    } else if (gesture == "box double") {
        doubleClick(inBox);
    } else if (gesture == "section double") {
        doubleClick(beside);
    } else if (gesture == "box right") {
        QTest::mouseClick(vp, Qt::RightButton, {}, inBox);
    }

    // A later click elsewhere must not replay an earlier press.
    QTest::mouseClick(vp, Qt::LeftButton, {}, header->checkBoxRect(0).center());

    int forSection1 = 0;
    bool state = false;
    // The spy also holds the last click on section 0, so only section 1 is counted. Marks start
    // off, which means its signals must alternate true, false and so on.
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toInt() == 1) {
            ++forSection1;
            state = !state;
            QCOMPARE(args.at(1).toBool(), state); // the signal carries the new mark
        }
    }
    QCOMPARE(forSection1, toggles);
    QCOMPARE(header->isChecked(1), toggles % 2 == 1);
    QVERIFY(header->isChecked(0));
}

void TestMergeTable::headerMarksClearWithModel()
{
    ExcelMergeTableModel a({{"1", "2"}}, {"가", "나"});
    // Both models have the same headings and shape, so a mark can vanish only because the model
    // was exchanged.
    ExcelMergeTableModel b({{"1", "2"}}, {"가", "나"});
    QTableView view;
    auto *header = new CheckBoxHeaderMerge(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&a);
    header->setChecked(1, true);
    QVERIFY(header->isChecked(1));
    view.setModel(&b);
    QVERIFY(!header->isChecked(1));
    header->setChecked(0, true);
    header->clearChecks();
    QVERIFY(!header->isChecked(0));
    // A QHeaderView made by hand is not clickable unless that is switched on, so this holds only
    // if the header does it for itself.
    QVERIFY(header->sectionsClickable());
}

void TestMergeTable::delegates()
{
    QCOMPARE(PaddingDelegate::paddedRect(QRect(10, 20, 100, 30), 4), QRect(14, 24, 92, 22));
    // 6 - 2 * 4 would be -2; the width stops at 0 instead of turning the rectangle inside out.
    QCOMPARE(PaddingDelegate::paddedRect(QRect(10, 20, 6, 30), 4), QRect(14, 24, 0, 22));
    QCOMPARE(PaddingDelegate::paddedRect(QRect(0, 0, 5, 5), 4), QRect(4, 4, 0, 0));

    const QFontMetrics fm(QApplication::font());
    const QString long_ = QString(200, QLatin1Char('x'));
    const QString cut = BetterElideDelegate::elided(long_, fm, 400);
    QVERIFY(cut.endsWith(QChar(0x2026)));
    // The text may use the column's width minus 10, here 390.
    QVERIFY(fm.horizontalAdvance(cut) <= 390);
    // The cut must not come too early either. If an x were 7 wide and the ellipsis 10, the cut
    // text would have to be wider than 373.
    QVERIFY(fm.horizontalAdvance(cut + QLatin1Char('x')) > 390 - fm.horizontalAdvance(QChar(0x2026)));
    QCOMPARE(BetterElideDelegate::elided(QStringLiteral("짧은 글"), fm, 400), QStringLiteral("짧은 글"));
    // A width of 5 leaves 5 - 10 = -5 for the text, and the result must then take up no room at
    // all.
    QVERIFY(fm.horizontalAdvance(BetterElideDelegate::elided(long_, fm, 5)) <= 0);

    // Painting a cut cell draws nothing past the column's width minus 10.
    ExcelMergeTableModel m({{long_}}, {"긴 글"});
    BetterElideDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    // The image is 40 pixels wider than the cell, so that ink running past the cell lands in it
    // and is found below.
    QImage image(240, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own, so that it has finished with the image before
        // the pixels are read.
        QPainter p(&image);
        delegate.paint(&p, option, m.index(0, 0));
    }
    bool inked = false;
    for (int x = 0; x < 240; ++x)
        for (int y = 0; y < 30; ++y)
            if (image.pixelColor(x, y) != Qt::white) {
                inked = true;
                QVERIFY2(x < 190, qPrintable(QStringLiteral("ink at x=%1").arg(x)));
            }
    // Without this, a delegate that paints nothing would pass the check on the right edge.
    QVERIFY(inked);
}

// Supplies a main function with a QApplication, which fonts, views and painting need. The moc file
// is included below because the test class is declared in a source file.
QTEST_MAIN(TestMergeTable)
#include "test_merge_table.moc"
