// The merge rows that are not plain SMS-size texts, as the merge report counted them: each with its
// row number in the spreadsheet, its merged text, its bytes and why it is listed; "엑셀저장" writes
// the list as a workbook.
#pragma once

#include "core/sheet/merge_report.h"

#include <QAbstractTableModel>
#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

// The listed rows; texts are merged only for the rows a view asks for.
class MergeRowsModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeRowsModel)

public:
    MergeRowsModel(core::sheet::MergeInput input, core::sheet::MergeReport report, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QStringList headings(); // "행", "바이트", "사유", "내용"
    // Row i's cells as the workbook takes them: the sheet row and the bytes as numbers.
    QVariantList cells(int row) const;

private:
    core::sheet::MergeInput m_input;
    core::sheet::MergeReport m_report;
};

class MergeRowsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeRowsDialog)

public:
    MergeRowsDialog(core::sheet::MergeInput input, core::sheet::MergeReport report,
                    QWidget *parent = nullptr);

    QLabel *summary_label = nullptr;
    QTableView *table = nullptr;
    MergeRowsModel *model = nullptr;
    QPushButton *btn_save = nullptr;  // "엑셀저장"
    QPushButton *btn_close = nullptr; // "닫기"

public slots:
    void save_excel();
};
