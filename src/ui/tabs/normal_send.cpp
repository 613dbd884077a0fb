/*
 * Builds the recipient list of the general tab and brings recipients into it from a typed entry,
 * the address book, a spreadsheet file, or pasted or dropped text. Files and text are read on
 * worker threads whose queued signals come back here, and all sources end in add_row_table(),
 * which checks the capacity and reports. Rows an import leaves out come first, through
 * keep_rejected(), which stores them for saving and holds their details for the batch that
 * follows. setBusy() spans a worker's run up to its final notice, so a path that ends a job has to
 * lift it.
 */
#include "ui/tabs/normal_send.h"

#include "config/logger.h"
#include "core/progress.h"
#include "core/sheet/drop.h"
#include "core/sheet/rejected.h"
#include "core/text/send_counts.h"
#include "lib/accessibility.h"
#include "lib/btnmake.h"
#include "lib/dialog/add_person_dialog.h"
#include "lib/dialog/address_book_dialog.h"
#include "lib/dialog/paste_dialog.h"
#include "lib/file_dialog_folder.h"
#include "lib/func.h"
#include "lib/loading_widget.h"
#include "lib/mytable.h"
#include "lib/prompts.h"
#include "lib/rejected_saver.h"
#include "lib/thread.h"
#include "ui/main_window.h"
#include "ui/messagepanel_right.h"

#include <exception>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace {

QString failureText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Works without a panel too: main_window and user_data then keep their defaults, and
// get_send_able_number() refuses whatever is added.
GeneralSendTab::GeneralSendTab(MessagePanelRight *panel_)
    : QWidget(panel_)
    , panel(panel_)
{
    registerWorkerTypes();
    if (panel) {
        main_window = panel->main_window;
        user_data = panel->user_data;
    }
    setObjectName(QStringLiteral("GeneralSendTab"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // sheet's selector is the object name set above, so the white does not spread to the child
    // widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GeneralSendTab { background-color: white; }"));
    setContentsMargins(0, 0, 0, 0);

    model = new MyTableModel(this);
    table = new QTableView(this);
    table->setModel(model);
    table->verticalHeader()->hide();
    // A list may hold a million rows: every row is as high as the next and nothing is measured.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(1, 250);
    header->resizeSection(2, 100);
    table->setItemDelegateForColumn(2, new ButtonDelegate(table));
    table->setStyleSheet(QStringLiteral(
        "QTableView { background-color: white; font-size: 13px; alternate-background-color: #f7f7f7;"
        " gridline-color: #e0e0e0; selection-background-color: #e3f2fd; selection-color: black; }"
        "QTableView::item:selected { background-color: #e3f2fd; color: black; }"
        "QHeaderView::section { background-color: #f0f0f0; padding: 5px; font-weight: bold; font-size: 14px;"
        " border: 1px solid #e0e0e0; }"));

    btn_add = new QPushButton(QStringLiteral("직접추가"), this);
    btn_address = new QPushButton(QStringLiteral("주소록"), this);
    btn_excel = new QPushButton(QStringLiteral("엑셀파일"), this);
    btn_excel_paste = new QPushButton(QStringLiteral("엑셀붙여넣기"), this);
    btn_clear = new QPushButton(QStringLiteral("초기화"), this);
    btn_save_rejected = new QPushButton(QStringLiteral("제외된 번호 저장"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btn_add, btn_address, btn_excel, btn_excel_paste, btn_save_rejected, btn_clear}) {
        b->setFixedSize(b == btn_save_rejected ? 110 : b == btn_excel_paste ? 100 : 90, 25);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: #7b8490; border-radius: 3px;"
                                        " color: white; font-size: 12px; }"
                                        "QPushButton:disabled { background-color: #c4c8cd; }"));
        // The stretch goes in just before the clear button, which pushes it to the right edge,
        // away from the buttons that add or save.
        if (b == btn_clear)
            buttons->addStretch();
        buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addLayout(buttons);
    a11y::setAccessible(table, QStringLiteral("받는 사람 목록"), QStringLiteral("Delete: 선택한 행 삭제"));
    table->setTabKeyNavigation(false); // arrows move in the list; Tab leaves it, whatever its length
    a11y::setAccessible(btn_add, QStringLiteral("직접추가"));
    a11y::setAccessible(btn_address, QStringLiteral("주소록"));
    a11y::setAccessible(btn_excel, QStringLiteral("엑셀파일"));
    a11y::setAccessible(btn_excel_paste, QStringLiteral("엑셀붙여넣기"));
    a11y::setAccessible(btn_clear, QStringLiteral("초기화"), QStringLiteral("받는 사람 목록을 비웁니다"));
    a11y::setAccessible(btn_save_rejected, QStringLiteral("제외된 번호 저장"),
                        QStringLiteral("목록에 넣지 않은 번호와 그 까닭을 파일로 저장합니다"));

    connect(btn_add, &QPushButton::clicked, this, &GeneralSendTab::open_add_dialog);
    connect(btn_address, &QPushButton::clicked, this, &GeneralSendTab::open_address_dialog);
    connect(btn_excel, &QPushButton::clicked, this, &GeneralSendTab::load_excel_file);
    connect(btn_excel_paste, &QPushButton::clicked, this, &GeneralSendTab::open_paste_dialog);
    connect(btn_clear, &QPushButton::clicked, this, &GeneralSendTab::clear_table);
    connect(btn_save_rejected, &QPushButton::clicked, this, &GeneralSendTab::save_rejected_rows);
    // keep_rejected() and add_row_table() use the store without a null check, so it has to exist
    // before the first import and be replaced, never just dropped.
    rejected_rows = std::make_shared<core::sheet::RejectedRows>();
    updateRejectedButton();

    // Files and text dropped on the list; the marker shows where the rows would go: at the end.
    table->setAcceptDrops(true);
    // Drag events of an item view arrive at its viewport, which is why eventFilter() compares with
    // the viewport and why the marker is its child: the marker's geometry is then in the same
    // coordinates as visualRect().
    table->viewport()->setAcceptDrops(true);
    m_dropMarker = new QFrame(table->viewport());
    m_dropMarker->setObjectName(QStringLiteral("dropMarker"));
    m_dropMarker->setStyleSheet(QStringLiteral("#dropMarker { background-color: #1e88e5; }"));
    m_dropMarker->hide();
    // Covers rows deleted in the list; add_row_table() and clear_table() refresh the panel
    // themselves.
    if (panel)
        connect(model, &MyTableModel::rowDeleted, panel, &MessagePanelRight::update_status_info);

    loading = new LoadingOverlay(this);
    // Comes last so that the table, its viewport, the buttons and the overlay already exist.
    // eventFilter() depends on seeing the events of the table and the viewport.
    install_event_filters_recursively(this, this);
}

GeneralSendTab::~GeneralSendTab()
{
    // An import still running finishes on its own; its result has nowhere to go.
    releaseWorkerThread(thread, this);
    releaseWorkerThread(m_saver, this);
    // The dialog is created without a parent, so no widget deletes it. The QPointer is null if it
    // has gone already, and deleting null does nothing.
    delete address_dialog;
}

bool GeneralSendTab::get_send_able_number(long long count) const
{
    // The comparison is strict: with 100 left, a batch of 99 passes and one of 100 is refused.
    // Without a panel the answer is false.
    return panel && panel->remaining_count - count > 0;
}

void GeneralSendTab::add_row_table(const QVector<core::RecipientPair> &valid_rows, int phone_count,
                                   int total_count)
{
    try {
        // The rows of this batch, should it be refused; only the batch they came with may use them.
        const ImportRejectsPtr pending = std::move(m_pendingRejects);
        m_pendingRejects.reset();
        // The batch is taken or refused as a whole; it is not cut down to what still fits.
        if (!get_send_able_number(valid_rows.size())) {
            // A refused batch goes into the store of rejected rows, with the source and row
            // positions its import handed over, so it can be saved with the others. Without such
            // details the refusal is only shown as a warning.
            if (pending && !valid_rows.isEmpty()) {
                core::sheet::addOverCapacity(*rejected_rows, pending->source, pending->pairRows, valid_rows);
                updateRejectedButton();
            }
            show_custom_warning(QStringLiteral("문자발송 가능건수가 부족합니다."));
        } else {
            // The rows go in before the panel refreshes, so that its figures can include them, and
            // before the notice, which holds this method until it is closed.
            model->appendRecipients(valid_rows);
            if (panel)
                panel->update_status_info();
            show_custom_warning(core::batchReport(valid_rows.size(), phone_count, total_count));
        }
        // The batch's own texts (the numbers as they came, a refused batch whole) are freed away
        // from the window once its senders have let go of it. Only after the report: the notice's
        // own event loop would run the release while the sender still holds the batch.
        releaseLater(valid_rows);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("연락처 추가 오류 : ") + failureText(e));
    }
}

void GeneralSendTab::clear_table()
{
    // A save still running holds the old store; a new one starts empty.
    releaseLater(std::shared_ptr<void>(std::move(rejected_rows)));
    // The move above leaves the pointer null, so the new store is set at once, before anything can
    // append to it.
    rejected_rows = std::make_shared<core::sheet::RejectedRows>();
    // These details belong to an import from before the clear; kept, they would be matched with a
    // later batch.
    m_pendingRejects.reset();
    updateRejectedButton();
    model->clear();
    if (panel)
        panel->update_status_info();
}

void GeneralSendTab::open_add_dialog()
{
    try {
        AddPersonDialog dialog(this);
        if (prompts::exec(dialog) != QDialog::Accepted)
            return;
        const QPair<QString, QString> person = dialog.get_data();
        // The result serves only as a test: the pair below carries the number just as the dialog
        // returned it.
        if (isMobile(person.second) == QLatin1String("not_mobile")) {
            show_custom_warning(QStringLiteral("정상적인 휴대전화 번호가 아닙니다."));
            return;
        }
        // One entry looked at, one mobile number found: the counts an import would report for a
        // single good row.
        add_row_table({core::RecipientPair{person.first, person.second}}, 1, 1);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("직접추가 오류 : ") + failureText(e));
    }
}

void GeneralSendTab::open_address_dialog()
{
    try {
        // The dialog of the previous opening is kept after it closes and goes only here or in the
        // destructor.
        delete address_dialog;
        address_dialog = new AddressBookDialog(user_data, nullptr);
        // Sender and receiver share a thread, so this is a direct call: the batch is added, and
        // its notice shown, inside the dialog's emit while the dialog is still running.
        connect(address_dialog, &AddressBookDialog::selectedRows, this, &GeneralSendTab::add_row_table);
        connect(address_dialog, &AddressBookDialog::rejectedRows, this, &GeneralSendTab::keep_rejected);
        prompts::exec(*address_dialog);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("주소록 열기 오류 : ") + failureText(e));
    }
}

// A flag, not a counter: one call with false ends the busy state, however many calls with true
// came before. save_rejected_rows() and the drop handler read m_busy to keep a second job from
// starting.
void GeneralSendTab::setBusy(bool busy)
{
    m_busy = busy;
    // Clears the last percentage, so that the next job does not open with the text of this one.
    if (!busy && loading)
        loading->setProgressText(QString());
    setWindowBusy(loading, main_window, busy);
}

void GeneralSendTab::load_excel_file()
{
    try {
        const QString path = prompts::getOpenFileName(this, QStringLiteral("엑셀 파일 선택"),
                                                      dialog_folder::lastFolder(dialog_folder::kGeneralExcel),
                                                      QStringLiteral("엑셀 파일 (*.xlsx *.xls *.csv)"));
        if (path.isEmpty())
            return;
        // Remembered before the file is read, so the folder is kept even if the import fails.
        dialog_folder::remember(dialog_folder::kGeneralExcel, path);
        import_excel_path(path);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("엑셀 불러오기 시작 오류 : ") + failureText(e));
    }
}

void GeneralSendTab::import_excel_path(const QString &path)
{
    try {
        setBusy(true);
        // The pointer keeps the previous import's thread until now; it has to be released before
        // the next line overwrites it.
        releaseWorkerThread(thread, this);
        thread = new ExcelLoaderThread(path);
        connect(thread, &ExcelLoaderThread::finished, this, &GeneralSendTab::on_excel_loaded,
                Qt::QueuedConnection);
        connect(thread, &ExcelLoaderThread::error, this, &GeneralSendTab::on_excel_error,
                Qt::QueuedConnection);
        // Queued signals from one thread to one receiver arrive in the order they were emitted.
        // This keeps the rejected rows ahead of their batch, as add_row_table() needs them,
        // provided that all these connections stay queued.
        connect(thread, &ExcelLoaderThread::rejected, this, &GeneralSendTab::keep_rejected,
                Qt::QueuedConnection);
        connect(
            thread, &ExcelLoaderThread::progress, this,
            [this](int percent) {
                if (loading)
                    loading->setProgressText(core::readingProgressText(percent));
            },
            Qt::QueuedConnection);
        thread->start();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("엑셀 불러오기 시작 오류 : ") + failureText(e));
        // No worker signal will come after a failed start, so the busy state set above has to be
        // lifted here.
        setBusy(false);
    }
}

void GeneralSendTab::on_excel_loaded(const QVector<core::RecipientPair> &pairs, int phone_count,
                                     int total_count)
{
    if (pairs.isEmpty()) {
        // No batch follows to use up the pending details, and the next one must not inherit them.
        // The rejected rows themselves are in the store already and can still be saved.
        m_pendingRejects.reset();
        show_custom_warning(QStringLiteral("엑셀에 내용이 없습니다."));
    } else
        add_row_table(pairs, phone_count, total_count);
    // add_row_table() catches standard exceptions itself, so this line is reached even when adding
    // fails. The window stays busy until the notice is closed.
    setBusy(false);
}

void GeneralSendTab::on_excel_error(const QString &msg)
{
    const QString text = QStringLiteral("엑셀 로딩 오류 : ") + msg;
    // A failed import may have handed over rejected rows before it broke off; its details must not
    // pass to the next batch.
    m_pendingRejects.reset();
    logger().critical(text);
    show_custom_warning(text);
    setBusy(false);
}

void GeneralSendTab::open_paste_dialog()
{
    try {
        PasteDialog dialog(this);
        if (prompts::exec(dialog) != QDialog::Accepted)
            return;
        // The worker takes its own share of the text; nothing of the dialog goes along.
        import_pasted_text(dialog.get_pasted_text());
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("붙여넣기 시작 오류 : ") + failureText(e));
        setBusy(false);
    }
}

// The pointers are cleared before the batch is added because the notice runs an event loop, in
// which the worker's thread can end and be deleted while this method is still active.
void GeneralSendTab::handle_paste_result(const QVector<core::RecipientPair> &pairs, int phone_count,
                                         int total_count)
{
    // Both go away by themselves once the job's thread has ended.
    worker = nullptr;
    worker_thread = nullptr;
    add_row_table(pairs, phone_count, total_count);
    setBusy(false);
}

void GeneralSendTab::import_pasted_text(const QString &text)
{
    try {
        setBusy(true);
        worker_thread = new QThread;
        worker = new PasteWorker(text);
        // The worker has no parent, which moveToThread() requires. Living in the new thread, it
        // has run() executed there when the thread starts.
        worker->moveToThread(worker_thread);
        connect(worker_thread, &QThread::started, worker, &PasteWorker::run);
        connect(worker, &PasteWorker::finished, this, &GeneralSendTab::handle_paste_result,
                Qt::QueuedConnection);
        connect(worker, &PasteWorker::rejected, this, &GeneralSendTab::keep_rejected, Qt::QueuedConnection);
        // The thread's event loop does not end when run() returns, so the result has to trigger
        // quit(). The worker is deleted in its own thread, and the thread object only after
        // QThread::finished, since destroying a running QThread aborts the program.
        connect(worker, &PasteWorker::finished, worker_thread, &QThread::quit);
        connect(worker, &PasteWorker::finished, worker, &QObject::deleteLater);
        connect(worker_thread, &QThread::finished, worker_thread, &QObject::deleteLater);
        worker_thread->start();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("붙여넣기 시작 오류 : ") + failureText(e));
        setBusy(false);
    }
}

void GeneralSendTab::keep_rejected(const ImportRejectsPtr &rows)
{
    try {
        if (!rows)
            return;
        // From here on add_row_table() needs only the source and pairRows of this object, to
        // record the batch if the capacity refuses it.
        rejected_rows->append(std::move(rows->rows));
        // Kept for the batch that follows only when it has pairs: an import without any hands
        // no batch to the list.
        if (!rows->pairRows.empty())
            m_pendingRejects = rows;
        updateRejectedButton();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("제외된 번호 보관 오류 : ") + failureText(e));
    }
}

// The button does not watch the store, so code that fills or replaces the store has to call this
// afterwards.
void GeneralSendTab::updateRejectedButton()
{
    if (btn_save_rejected)
        btn_save_rejected->setEnabled(rejected_rows && !rejected_rows->isEmpty());
}

void GeneralSendTab::save_rejected_rows()
{
    try {
        if (!rejected_rows || rejected_rows->isEmpty() || m_busy)
            return;
        QString path =
            prompts::getSaveFileName(this, QStringLiteral("제외된 번호 저장"), rejectedRowsDefaultPath(),
                                     QStringLiteral("Excel Files (*.xlsx)"));
        if (path.isEmpty())
            return;
        path = withXlsxSuffix(path);
        setBusy(true);
        releaseWorkerThread(m_saver, this);
        // The thread shares the store rather than copying it; clear_table() therefore swaps in a
        // new store instead of emptying this one.
        m_saver = new RejectedSaveThread(rejected_rows, path);
        connect(
            m_saver, &RejectedSaveThread::progress, this,
            [this](int percent) {
                if (loading)
                    loading->setProgressText(core::savingProgressText(percent));
            },
            Qt::QueuedConnection);
        connect(
            m_saver, &RejectedSaveThread::saved, this,
            [this](const QString &, int) {
                show_custom_warning(QStringLiteral("제외된 번호를 저장하였습니다."));
                setBusy(false);
            },
            Qt::QueuedConnection);
        connect(
            m_saver, &RejectedSaveThread::error, this,
            [this](const QString &msg) {
                logger().error(QStringLiteral("제외된 번호 저장 실패 : ") + msg);
                // The notice text contains markup, so the message is escaped: a "<" in it would
                // otherwise be read as a tag.
                show_custom_warning(QStringLiteral("제외된 번호를 저장하지 못했습니다.<br />") +
                                    msg.toHtmlEscaped());
                setBusy(false);
            },
            Qt::QueuedConnection);
        m_saver->start();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("제외된 번호 저장 실패 : ") + failureText(e));
        setBusy(false);
    }
}

void GeneralSendTab::showDropMarker(bool shown)
{
    if (!m_dropMarker)
        return;
    if (!shown) {
        m_dropMarker->hide();
        return;
    }
    // Under the last row, or at the top of an empty list.
    int y = 0;
    const int rows = model->rowCount();
    if (rows > 0) {
        const QRect last = table->visualRect(model->index(rows - 1, 0));
        // With the last row's bottom at 200 in a viewport 400 high, the marker starts at 199 and
        // covers 199 to 201. If that row ends below the visible part, it starts at 397 and lies
        // along the lower edge.
        y = last.isValid() && last.bottom() < table->viewport()->height() ? last.bottom() - 1
                                                                          : table->viewport()->height() - 3;
    }
    // The lower bound matters for a viewport less than 3 pixels high, where the position above
    // turns negative.
    m_dropMarker->setGeometry(0, std::max(0, y), table->viewport()->width(), 3);
    m_dropMarker->show();
    m_dropMarker->raise();
}

bool GeneralSendTab::handleDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *e = static_cast<QDragMoveEvent *>(event);
        // Anything is let in: what the list does not take is told once it is dropped.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        showDropMarker(core::sheet::dropContents(e->mimeData(), true).choice !=
                       core::sheet::DropChoice::Refuse);
        return true;
    }
    case QEvent::DragLeave:
        showDropMarker(false);
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // A drop ends the drag without a DragLeave, so the marker is hidden here, before a notice
        // can hold it on screen.
        showDropMarker(false);
        // Copy is set whatever the source proposes: told of a move, the source could remove its
        // original.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // A second import would overwrite the pointers of the running one, and whichever finished
        // first would lift the busy state for both.
        if (m_busy) {
            show_custom_warning(QStringLiteral("다른 작업이 진행 중입니다. 끝난 뒤에 다시 놓아 주세요."));
            return true;
        }
        const core::sheet::DropContents drop = core::sheet::dropContents(e->mimeData(), true);
        if (drop.choice == core::sheet::DropChoice::File)
            import_excel_path(drop.files[0].path);
        else if (drop.choice == core::sheet::DropChoice::Text)
            import_pasted_text(e->mimeData()->text());
        else
            show_custom_warning(core::sheet::refusedDropText(true));
        return true;
    }
    default:
        return false;
    }
}

bool GeneralSendTab::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (table && watched == table->viewport() &&
            (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
             event->type() == QEvent::DragLeave || event->type() == QEvent::Drop))
            return handleDragEvent(event);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("끌어다 놓기 오류 : ") + failureText(e));
        // The event counts as handled even after a failure, so the table's own drag handling does
        // not run on it.
        return true;
    }
    if (isUserActivity(event))
        resetIdleCountdownOf(this);
    // Delete on the selected row does what its "삭제" does.
    if (watched == table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        try {
            const QModelIndex current = table->currentIndex();
            // A current cell can exist without its row being selected, so both are checked before
            // anything is removed.
            if (current.isValid() && table->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
                const int row = current.row();
                model->removeRow(row);
                // Selects the row that moved up into the gap, so Delete can be pressed again. With
                // five rows, removing row 1 selects row 1 again; removing row 4, the last, gives
                // min(4, 3) and selects row 3.
                if (model->rowCount() > 0)
                    table->selectRow(std::min(row, model->rowCount() - 1));
            }
        } catch (const std::exception &e) {
            logger().error(QStringLiteral("연락처 삭제 오류 : ") + failureText(e));
        }
        // The key is consumed even when no row was selected or the removal failed, so the table
        // does not act on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
