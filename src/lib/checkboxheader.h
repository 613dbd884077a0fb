// Table headers that carry check boxes: one box over the first column of the address book, one box
// per column of the merge list.
#pragma once

#include <QHeaderView>
#include <QPointer>

// ---- The address book's header: one box in section 0 that ticks every row ------------------------

class CheckBoxHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckBoxHeader)

public:
    explicit CheckBoxHeader(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    bool is_checked = false;

signals:
    void stateChanged(bool checked);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    // Space (with the header focused) ticks the box as a press on it does.
    void keyPressEvent(QKeyEvent *event) override;
    // Tab leaves the header as it leaves any control (an item view would walk its cells).
    bool focusNextPrevChild(bool next) override;
};

// ---- The merge list's header: a box and the heading in every section ------------------------------

class CheckBoxHeaderMerge final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckBoxHeaderMerge)

public:
    explicit CheckBoxHeaderMerge(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // The check marks start cleared with every model.
    void setModel(QAbstractItemModel *model) override;

    bool isChecked(int section) const { return m_checked.value(section, false); }
    void setChecked(int section, bool checked);
    void clearChecks();

    // Where a section's box and heading go: box, 20 pixels, heading, the group centred in the
    // section (rounded down), the box centred vertically.
    struct Group
    {
        QRect box;
        QRect text;
    };
    static Group groupGeometry(const QRect &section, const QSize &boxSize, int textWidth);
    // The check box of a section in the header's coordinates, laid out with the header's font.
    QRect checkBoxRect(int logicalIndex) const;

signals:
    void checkedChanged(int section, bool checked);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // With the header focused: Left/Right (Home/End) choose a section, Space ticks its box.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Tab leaves the header as it leaves any control (an item view would walk its cells).
    bool focusNextPrevChild(bool next) override;

private:
    void describeKeySection();
    int m_keySection = 0; // the section the keyboard is on
    void toggle(int section);
    // Returns the keyboard focus that the press just took away to the table.
    void giveFocusBack();
    QSize boxSize() const;
    bool inBox(const QPoint &pos, int *section) const;
    // A left press in a box toggles it and is taken; any other press is not.
    bool takePressInBox(QMouseEvent *event);

    QVector<bool> m_checked;
    bool m_pressInBox = false; // the press went to a box: its release is ours too
    QPointer<QWidget> m_focusBeforePress;
};
