// Image buttons of the menu bar: a normal and a hover image, the hover image kept while active;
// the delete button drawn in the general list.
#pragma once

#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>

class MakeButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MakeButton)

public:
    // The images are relative resource names ("img/menu/..."), resolved here.
    MakeButton(const QString &key, const QString &normal_image, const QString &hover_image,
               QWidget *parent = nullptr);

    void set_active(bool active);
    const QString &shownImage() const { return m_shown; } // resolved path of the image on show

    QString key;
    QString normal_image; // resolved, "/" separators
    QString hover_image;  // resolved, "/" separators
    bool active = false;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showImage(const QString &path);

    QString m_shown;
};

// The resolved path of a resource as a style sheet wants it.
QString styleSheetPath(const QString &relative_path);

// The "삭제" button of the general list's "비고" column: a release of the left button anywhere in
// the cell removes its row.
class ButtonDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ButtonDelegate)

public:
    explicit ButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
