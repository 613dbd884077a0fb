// The page lists of the paged dialogs (address book, saved-message box): pages 1 to n counted by a
// model instead of held one entry each, opening without measuring every page.
#pragma once

#include <QAbstractListModel>
#include <QString>

class QComboBox;

// Entry i (from 0) reads "{i + 1}{suffix}"; its Qt::UserRole data is the page number.
class PageListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageListModel)

public:
    PageListModel(const QString &suffix, QObject *parent);

    void setCount(int count);
    int count() const { return m_count; }
    QString label(int page) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString m_suffix;
    int m_count = 0;
};

// Gives combo a PageListModel with no pages. Set the combo's style sheet first.
PageListModel *makePageList(QComboBox *combo, const QString &suffix);

// Pages 1 … count (none for 0); a combo without a fixed width keeps the width its widest entry
// needs. The model is reset, so the first page becomes current, as after refilling a list.
void setPageCount(QComboBox *combo, int count);
