// Table headers that carry check boxes: one box over the first column of the address book, one box
// per column of the merge list.
#pragma once

#include <QHeaderView>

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
};

// ---- The merge list's header: a box and the heading in every section ------------------------------

class CheckBoxHeaderMerge final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckBoxHeaderMerge)

public:
    explicit CheckBoxHeaderMerge(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

signals:
    void checkedChanged(int section, bool checked);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
};
