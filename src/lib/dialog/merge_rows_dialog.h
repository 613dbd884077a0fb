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
    QVariantList cells(int row) const;
    const core::sheet::MergeInput &input() const { return m_input; }
    const core::sheet::MergeReport &report() const { return m_report; }

private:
    core::sheet::MergeInput m_input;
    core::sheet::MergeReport m_report;
};

// Carries the end of a workbook save back to the interface thread; shared with the pool job.
class MergeRowsSaveRelay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeRowsSaveRelay)

public:
    MergeRowsSaveRelay() = default;

signals:
    void finished(bool ok, const QString &description);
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

    bool isSaving() const { return m_saving; }
    // Not while a save runs: its end is reported here.
    void done(int result) override;

public slots:
    void save_excel();

private:
    void onSaved(bool ok, const QString &description);

    bool m_saving = false;
};
