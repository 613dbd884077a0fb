/*
 * Two table headers draw check boxes into their sections and keep the ticks themselves, reporting
 * changes by signal and leaving the model untouched. The first flips a single flag on a press or
 * Space in section 0. The second keeps a mark per logical section; mouse and keyboard both end in
 * toggle, which stores the mark, asks for a repaint and emits checkedChanged. Its painting and its
 * hit test share groupGeometry, so a press is tested against the layout that was drawn. It also
 * tracks the section the keyboard is on and who had the focus before a press.
 */
#include "lib/checkboxheader.h"

#include "lib/accessibility.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

// ---- The address book's header ------------------------------------------------------------------

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
    setFocusPolicy(Qt::TabFocus); // reached by Tab; a click leaves the keyboard where it was
    setAccessibleName(QStringLiteral("전체 선택"));
    setAccessibleDescription(QStringLiteral("Space: 이 쪽의 모든 행 체크"));
}

bool CheckBoxHeader::focusNextPrevChild(bool next)
{
    return a11y::focusNeighbour(this, next);
}

void CheckBoxHeader::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Space ticks; with a modifier held, the key goes to the base class like any
    // other.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // The flag changes before the signal, so a receiver that reads is_checked sees the new
        // value.
        is_checked = !is_checked;
        emit stateChanged(is_checked);
        updateSection(0);
        event->accept();
        return;
    }
    QHeaderView::keyPressEvent(event);
}

void CheckBoxHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The base class may leave its own pen or font in the painter; save and restore keep them out
    // of the box drawn next.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0)
        return;
    QStyleOptionButton option;
    // The box sits at a fixed offset from the section's corner: a section at (0, 0) gets it at (8,
    // 12), 20 pixels square.
    option.rect = QRect(rect.x() + 8, rect.y() + 12, 20, 20);
    option.state = QStyle::State_Enabled | (is_checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent *event)
{
    // All of section 0 acts as the box, not just the drawn square. The press still reaches the
    // base class, which keeps its usual click handling.
    if (logicalIndexAt(event->pos()) == 0) {
        is_checked = !is_checked;
        emit stateChanged(is_checked);
        updateSection(0);
    }
    QHeaderView::mousePressEvent(event);
}

// ---- The merge list's header --------------------------------------------------------------------

#include <QStyleOptionButton>
#include <QStyleOptionHeader>

namespace {

// Rounds down like the layout rule asks, also for a group wider than its section.
int halfDown(int v)
{
    // Plain division rounds towards zero, which for negatives is up: -5 / 2 is -2, while this
    // gives -((5 + 1) / 2) = -3. Even values come out the same either way: -4 gives -2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

} // namespace

CheckBoxHeaderMerge::CheckBoxHeaderMerge(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
    setFocusPolicy(Qt::TabFocus); // reached by Tab; a click leaves the keyboard where it was
    setAccessibleName(QStringLiteral("머지 열 제목"));
    setAccessibleDescription(QStringLiteral("좌우 화살표: 열 이동, Space: 체크"));
    // The base class emits sectionClicked for clicks beside the box, so the whole section ticks.
    // Presses in the box never get that far; takePressInBox handles them.
    connect(this, &QHeaderView::sectionClicked, this, &CheckBoxHeaderMerge::toggle);
    // A press on the header hands the keyboard to the table the header belongs to before the press
    // itself arrives; note where it came from, for as long as that press is being delivered.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        QWidget *view = parentWidget();
        if (!view || !now || !(now == view || view->isAncestorOf(now)))
            return;
        m_focusBeforePress = old;
        // The zero timer runs once control is back in the event loop, so a focus change that had
        // nothing to do with a press is soon forgotten.
        QTimer::singleShot(0, this, [this] { m_focusBeforePress = nullptr; });
    });
}

void CheckBoxHeaderMerge::giveFocusBack()
{
    // Ticking a column puts its placeholder into the message text; the user goes on typing there.
    if (m_focusBeforePress && m_focusBeforePress->window() == window())
        m_focusBeforePress->setFocus(Qt::MouseFocusReason);
    // Cleared after setFocus, because that call fires focusChanged again and may record a new
    // widget if the focus returns to somewhere inside the table.
    m_focusBeforePress = nullptr;
}

void CheckBoxHeaderMerge::setModel(QAbstractItemModel *model)
{
    // Marks go by logical index and would otherwise show up on the new model's columns.
    m_checked.clear();
    QHeaderView::setModel(model);
}

void CheckBoxHeaderMerge::setChecked(int section, bool checked)
{
    // Sets the mark without emitting checkedChanged; only toggle does that. The list grows on
    // demand: marking section 3 in an empty list makes four entries, the first three false.
    if (section < 0)
        return;
    if (section >= m_checked.size())
        m_checked.resize(section + 1);
    if (m_checked[section] == checked)
        return;
    m_checked[section] = checked;
    updateSection(section);
}

void CheckBoxHeaderMerge::clearChecks()
{
    // An empty list reads as all unticked, since isChecked falls back to false. No checkedChanged
    // is sent.
    m_checked.clear();
    viewport()->update();
}

CheckBoxHeaderMerge::Group CheckBoxHeaderMerge::groupGeometry(const QRect &section, const QSize &box,
                                                              int textWidth)
{
    // For a 200 by 40 section at (0, 0), a 16 by 16 box and 60 pixels of text, the group is 96
    // wide: the box lands at (52, 12) and the text at x = 88. In a section 80 wide the left edge
    // becomes -8, so the group overhangs both sides equally.
    const int groupWidth = box.width() + 20 + textWidth;
    const int left = section.left() + halfDown(section.width() - groupWidth);
    const int top = section.top() + halfDown(section.height() - box.height());
    Group g;
    g.box = QRect(QPoint(left, top), box);
    g.text = QRect(left + box.width() + 20, section.top(), textWidth, section.height());
    return g;
}

QSize CheckBoxHeaderMerge::boxSize() const
{
    // The option has no rectangle, so only the size of the style's answer means anything.
    QStyleOptionButton option;
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this).size();
}

QRect CheckBoxHeaderMerge::checkBoxRect(int logicalIndex) const
{
    // The empty rectangle returned here contains no point, so a hit test on it fails.
    if (logicalIndex < 0 || logicalIndex >= count() || !model())
        return {};
    const QString heading = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QRect section(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    return groupGeometry(section, boxSize(), fontMetrics().horizontalAdvance(heading)).box;
}

void CheckBoxHeaderMerge::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // The standard section without its own heading: the heading is drawn beside the box, and the
    // standard one would stand half over it.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.textAlignment = defaultAlignment();
    // The style draws edges by place on screen, so the position comes from the visual index, which
    // differs from the logical one once sections are moved.
    const int visual = visualIndex(logicalIndex);
    if (count() == 1)
        option.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        option.position = QStyleOptionHeader::Beginning;
    else if (visual == count() - 1)
        option.position = QStyleOptionHeader::End;
    else
        option.position = QStyleOptionHeader::Middle;
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();

    const QString heading =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    const Group g = groupGeometry(rect, boxSize(), painter->fontMetrics().horizontalAdvance(heading));
    QStyleOptionButton box;
    box.rect = g.box;
    box.state = QStyle::State_Enabled | QStyle::State_Active |
                (isChecked(logicalIndex) ? QStyle::State_On : QStyle::State_Off);
    painter->save();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter, heading);
    if (hasFocus() && logicalIndex == m_keySection) {
        // The section the keyboard is on, in the focus ring's colour.
        painter->setPen(QPen(QColor(QStringLiteral("#2563eb")), 2));
        painter->setBrush(Qt::NoBrush);
        // Drawn one pixel in, the 2-pixel line stays inside: in a 100 by 40 section it is centred
        // on 1 and 99 across and covers 0 to 100.
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

void CheckBoxHeaderMerge::keyPressEvent(QKeyEvent *event)
{
    const int n = count();
    // The empty case must leave first: std::clamp below needs an upper bound of at least 0.
    if (n == 0 || event->modifiers() != Qt::NoModifier) {
        QHeaderView::keyPressEvent(event);
        return;
    }
    // Arrows step through the order on screen, while m_keySection is logical; the index is
    // converted here and back after the switch. At either end the arrow stays put.
    int visual = visualIndex(std::clamp(m_keySection, 0, n - 1));
    switch (event->key()) {
    case Qt::Key_Left:
        visual = std::max(0, visual - 1);
        break;
    case Qt::Key_Right:
        visual = std::min(n - 1, visual + 1);
        break;
    case Qt::Key_Home:
        visual = 0;
        break;
    case Qt::Key_End:
        visual = n - 1;
        break;
    case Qt::Key_Space:
        toggle(logicalIndex(visual));
        // Ticking puts the placeholder into the message text; unticking hands it the keyboard.
        // From the keyboard the user stays on the header to tick the next column.
        setFocus(Qt::OtherFocusReason);
        describeKeySection();
        event->accept();
        return;
    default:
        QHeaderView::keyPressEvent(event);
        return;
    }
    m_keySection = logicalIndex(visual);
    viewport()->update();
    describeKeySection();
    event->accept();
}

bool CheckBoxHeaderMerge::focusNextPrevChild(bool next)
{
    return a11y::focusNeighbour(this, next);
}

void CheckBoxHeaderMerge::focusInEvent(QFocusEvent *event)
{
    QHeaderView::focusInEvent(event);
    // The model may have fewer columns than when the keyboard was last here.
    if (m_keySection >= count())
        m_keySection = 0;
    viewport()->update();
    describeKeySection();
}

void CheckBoxHeaderMerge::focusOutEvent(QFocusEvent *event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void CheckBoxHeaderMerge::describeKeySection()
{
    if (!model() || m_keySection < 0 || m_keySection >= count())
        return;
    const QString heading = model()->headerData(m_keySection, orientation(), Qt::DisplayRole).toString();
    // Both values go into one arg call, so a heading that itself contains "%2" is not filled in
    // again.
    setAccessibleDescription(
        QStringLiteral("%1 열, %2")
            .arg(heading, isChecked(m_keySection) ? QStringLiteral("체크됨") : QStringLiteral("체크 안 됨")));
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

bool CheckBoxHeaderMerge::inBox(const QPoint &pos, int *section) const
{
    *section = logicalIndexAt(pos);
    return *section >= 0 && checkBoxRect(*section).contains(pos);
}

bool CheckBoxHeaderMerge::takePressInBox(QMouseEvent *event)
{
    // The focus goes back before the toggle, so a checkedChanged receiver that moves the focus has
    // the last word.
    giveFocusBack();
    int section = -1;
    m_pressInBox = event->button() == Qt::LeftButton && inBox(event->pos(), &section);
    if (m_pressInBox) {
        toggle(section);
        event->accept();
    }
    return m_pressInBox;
}

void CheckBoxHeaderMerge::mousePressEvent(QMouseEvent *event)
{
    if (!takePressInBox(event))
        QHeaderView::mousePressEvent(event);
}

void CheckBoxHeaderMerge::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class never saw this press. Keeping the release from it as well means no
    // sectionClicked follows to undo the tick.
    if (m_pressInBox) {
        m_pressInBox = false;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void CheckBoxHeaderMerge::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click in a box ticks it again, as a check box does.
    if (!takePressInBox(event))
        QHeaderView::mouseDoubleClickEvent(event);
}

void CheckBoxHeaderMerge::toggle(int section)
{
    // The upper bound is checked here because setChecked would grow the list to whatever index it
    // is given.
    if (section < 0 || section >= count())
        return;
    setChecked(section, !isChecked(section));
    emit checkedChanged(section, isChecked(section));
}
