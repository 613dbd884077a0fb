/*
 * Shows the rows a merge reported as issues in a read-only table and saves them as a workbook.
 * MergeRowsModel keeps the merge input and report and builds cells from them on demand; the same
 * heading and cell functions feed the saved file, so both have the same columns. Saving runs on a
 * pool thread with its own copies and reports back through a relay object to onSaved. While
 * m_saving is set, the dialog neither starts a second save nor closes.
 */
#include "lib/dialog/merge_rows_dialog.h"

#include "config/logger.h"
#include "lib/func.h"
#include "lib/prompts.h"

#include <exception>
#include <memory>

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

// Takes over both values, because each cell is worked out later from the input and the report
// together.
MergeRowsModel::MergeRowsModel(core::sheet::MergeInput input, core::sheet::MergeReport report,
                               QObject *parent)
    : QAbstractTableModel(parent)
    , m_input(std::move(input))
    , m_report(std::move(report))
{}

int MergeRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about a cell's children; a flat table has none, so the
    // answer must be zero.
    return parent.isValid() ? 0 : m_report.issues.size();
}

int MergeRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QStringList MergeRowsModel::headings()
{
    return core::sheet::mergeRowsHeadings();
}

// The row is an index into the report's issues, not a row of the merged sheet.
QVariantList MergeRowsModel::cells(int row) const
{
    return core::sheet::mergeRowsCells(m_input, m_report, row);
}

// Builds the complete row for each text or tooltip asked for. This keeps memory small for long
// reports, and views ask only for the cells they draw.
QVariant MergeRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_report.issues.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(index.column() < 2 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    QVariantList c;
    // Views call this while painting, and an exception must not pass through Qt's event handling,
    // so a failing row is logged and drawn blank.
    try {
        c = cells(index.row());
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("머지 확인행 표시 실패 : ") + QString::fromLocal8Bit(e.what()));
        return {};
    }
    const QVariant v = c.value(index.column());
    // The tooltip keeps the real line breaks, so the full text can be read there; the cell shows
    // "a↵b" for two lines.
    if (index.column() == 3 && role == Qt::DisplayRole)
        return v.toString().replace(QLatin1Char('\n'), QChar(0x21B5)); // one line per row
    return v;
}

QVariant MergeRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return headings().value(section);
    return {};
}

MergeRowsDialog::MergeRowsDialog(core::sheet::MergeInput input, core::sheet::MergeReport report,
                                 QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plumora 머지 행 확인"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setObjectName(QStringLiteral("MergeRowsDialog"));
    setStyleSheet(QStringLiteral("#MergeRowsDialog { background-color: white; }"));
    resize(760, 520);

    auto *layout = new QVBoxLayout(this);
    // The summary must be made before the report is moved into the model below.
    summary_label = new QLabel(core::sheet::mergeReportSummary(report), this);
    layout->addWidget(summary_label);

    model = new MergeRowsModel(std::move(input), std::move(report), this);
    table = new QTableView(this);
    table->setModel(model);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setColumnWidth(0, 60);
    table->setColumnWidth(1, 60);
    table->setColumnWidth(2, 220);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    btn_save = new QPushButton(QStringLiteral("엑셀저장"), this);
    btn_close = new QPushButton(QStringLiteral("닫기"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {btn_save, btn_close}) {
        b->setFixedSize(120, 30);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: #424b5d; color: white; border: none; }"
                           "QPushButton:hover { background-color: #000000; }"));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    // With no issues there is nothing to write, so saving stays off.
    btn_save->setEnabled(model->rowCount() > 0);

    connect(btn_save, &QPushButton::clicked, this, &MergeRowsDialog::save_excel);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

// Only the path is asked for here; success or failure of the writing is reported later by onSaved.
void MergeRowsDialog::save_excel()
{
    try {
        if (m_saving)
            return;
        const QString suggested = QStringLiteral("머지_확인행_%1.xlsx")
                                      .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QString path = prompts::getSaveFileName(this, QStringLiteral("엑셀저장"), suggested,
                                                QStringLiteral("Excel Files (*.xlsx)"));
        if (path.isEmpty())
            return;
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
            path += QStringLiteral(".xlsx");
        // A long list is merged and written on a pool thread; the dialog stays drawn meanwhile.
        m_saving = true;
        // Both buttons stay off until onSaved; done() covers the other ways of closing, such as
        // Esc.
        btn_save->setEnabled(false);
        btn_close->setEnabled(false);
        btn_save->setText(QStringLiteral("저장 중…"));
        // The last reference may be dropped on the pool thread, while the relay belongs to this
        // one. deleteLater leaves the deletion to the relay's own thread.
        std::shared_ptr<MergeRowsSaveRelay> relay(new MergeRowsSaveRelay,
                                                  [](MergeRowsSaveRelay *r) { r->deleteLater(); });
        // Queued, so onSaved runs on the window's thread. The connection goes with the dialog if
        // that is destroyed first.
        connect(relay.get(), &MergeRowsSaveRelay::finished, this, &MergeRowsDialog::onSaved,
                Qt::QueuedConnection);
        // The input and the report are captured by value, so the worker does not touch the model.
        // The captured relay stays alive until the task is over.
        QThreadPool::globalInstance()->start([relay, path, input = model->input(), report = model->report()] {
            try {
                core::sheet::writeRowsWorkbook(
                    path, core::sheet::mergeRowsHeadings(), report.issues.size(),
                    [&](int i) { return core::sheet::mergeRowsCells(input, report, i); });
                emit relay->finished(true, QString());
            } catch (const core::sheet::SheetError &e) {
                // SheetError is caught first because it has its own description to show.
                emit relay->finished(false, e.description());
            } catch (const std::exception &e) {
                emit relay->finished(false, QString::fromLocal8Bit(e.what()));
            }
        });
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("머지 확인행 엑셀 저장 실패 : ") + QString::fromLocal8Bit(e.what()));
        show_custom_warning(QStringLiteral("엑셀 파일을 저장할 수 없습니다."));
    }
}

void MergeRowsDialog::onSaved(bool ok, const QString &description)
{
    try {
        // The saving state is cleared before any message appears, so the dialog can be closed or
        // used again whatever the outcome was.
        m_saving = false;
        btn_save->setText(QStringLiteral("엑셀저장"));
        btn_save->setEnabled(true);
        btn_close->setEnabled(true);
        if (ok) {
            logger().info(QStringLiteral("머지 확인행 엑셀 저장: %1행").arg(model->rowCount()));
            show_custom_warning(QStringLiteral("엑셀 파일로 저장되었습니다."));
        } else {
            logger().error(QStringLiteral("머지 확인행 엑셀 저장 실패 : ") + description);
            // The message is rich text, as its line break shows, so the description is escaped to
            // keep characters such as < from being read as markup.
            show_custom_warning(QStringLiteral("엑셀 파일을 저장할 수 없습니다.<br />") +
                                description.toHtmlEscaped());
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("머지 확인행 엑셀 저장 보고 실패 : ") +
                       QString::fromLocal8Bit(e.what()));
    }
}

// accept, reject and the window's close button all arrive here, so this single test keeps the
// dialog open until the save has reported back.
void MergeRowsDialog::done(int result)
{
    if (m_saving)
        return;
    QDialog::done(result);
}
