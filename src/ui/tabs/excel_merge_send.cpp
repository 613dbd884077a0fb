// The merge tab: reads a spreadsheet into its table, ties the ticked columns to placeholders in the
// editor, validates the receiver column and empties itself when the panel asks.
#include "ui/tabs/excel_merge_send.h"

#include "config/kor.h"
#include "config/logger.h"
#include "core/sheet/drop.h"
#include "core/sheet/sheet.h"
#include "lib/accessibility.h"
#include "lib/checkboxheader.h"
#include "lib/file_dialog_folder.h"
#include "lib/func.h"
#include "lib/mytable.h"
#include "lib/prompts.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/merge_report_widget.h"

#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Entry 0 of the receiver list. It stands for no column, so on_receiver_column_changed takes 1 off
// the index to get the column.
const QString kReceiverPrompt = QStringLiteral("수신번호선택");

QString grouped(qint64 n)
{
    // A fixed locale keeps the grouping the same whatever the system's language: 12345 becomes
    // "12,345".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(n);
}

// The one place that builds the marker for a column, used for inserting and for removing it. The
// brackets have to stay in step with the pattern in clear_table, which finds the markers again by
// them.
QString placeholderOf(const QString &heading)
{
    return QStringLiteral("<<") + heading + QStringLiteral(">>");
}

} // namespace

ExcelMergeTab::ExcelMergeTab(MessagePanelRight *panel_)
    : QWidget(panel_)
    , main_content(panel_ ? qobject_cast<MainContent *>(panel_->parentWidget()) : nullptr)
    , panel(panel_)
{
    setObjectName(QStringLiteral("ExcelMergeTab"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ExcelMergeTab { background-color: white; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    info_label =
        new QLabel(QStringLiteral("엑셀 첫행은 <span style='color:red'>제목(이름, 휴대폰, 날짜, 내용 "
                                  "등)</span>이 들어가야합니다."),
                   this);
    info_label->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(info_label);
    merge_report = new MergeReportWidget(this);
    layout->addWidget(merge_report);

    table = new QTableView(this);
    header = new CheckBoxHeaderMerge(Qt::Horizontal, table);
    table->setHorizontalHeader(header);
    table->setMouseTracking(true);
    // This empty model gives the view something to show, but `model` stays null. The other methods
    // go by `model`, so the tab counts as having no table until show_table runs.
    setTableModel(new ExcelMergeTableModel({}, {}, this));
    layout->addWidget(table);

    const QString buttonStyle = QStringLiteral("QPushButton { background-color: #7b8490; border-radius: 3px;"
                                               " color: white; font-size: 12px; }");
    upload_btn = new QPushButton(QStringLiteral("엑셀파일첨부"), this);
    upload_btn->setFixedSize(100, 25);
    clear_btn = new QPushButton(QStringLiteral("초기화"), this);
    clear_btn->setFixedSize(90, 25);
    for (QPushButton *b : {upload_btn, clear_btn}) {
        b->setStyleSheet(buttonStyle);
        b->setCursor(Qt::PointingHandCursor);
    }
    chk_same_phone = new QCheckBox(QStringLiteral("중복번호허용"), this);
    // A check box paints no background of its own, so it stands transparent on the tab as it is;
    // a style-sheet background would go into the palette the box draws its frame from and leave
    // the unticked box invisible.
    chk_same_phone->setStyleSheet(QStringLiteral("QCheckBox { font-size: 13px; }"));
    receiver_combo = new QComboBox(this);
    receiver_combo->addItem(kReceiverPrompt);
    QString arrow = resource_path(QStringLiteral("img/arrow_down.png"));
    // In a style sheet a backslash starts an escape, so a Windows path has to go into url() with
    // forward slashes.
    arrow.replace(QLatin1Char('\\'), QLatin1Char('/'));
    receiver_combo->setStyleSheet(
        QStringLiteral(
            "QComboBox { border: 1px solid #CCCCCC; background-color: white; padding: 3px;"
            " font-size: 13px; }"
            // the open list's highlighted entry would otherwise be white on white
            "QComboBox QAbstractItemView { selection-background-color: #e3f2fd; selection-color: black; }"
            "QComboBox::drop-down { width: 25px; border-top-right-radius: 3px;"
            " border-bottom-right-radius: 3px; }"
            "QComboBox::down-arrow { image: url(\"%1\"); width: 8px; height: 8px; }")
            .arg(arrow));

    auto *row = new QHBoxLayout;
    row->addWidget(upload_btn);
    row->addWidget(clear_btn);
    row->addStretch();
    row->addWidget(chk_same_phone);
    row->addWidget(receiver_combo);
    layout->addLayout(row);

    a11y::setAccessible(table, QStringLiteral("머지 목록"));
    table->setTabKeyNavigation(false); // arrows move in the list; Tab leaves it, whatever its length
    a11y::setAccessible(upload_btn, QStringLiteral("엑셀파일첨부"));
    a11y::setAccessible(clear_btn, QStringLiteral("초기화"), QStringLiteral("머지 목록을 비웁니다"));
    a11y::setAccessible(chk_same_phone, QStringLiteral("중복번호허용"));
    a11y::setAccessible(receiver_combo, QStringLiteral("수신번호 열"));
    // Reading order: the headings (and their boxes) before the rows.
    setTabOrder(header, table);

    // A view does not take ownership of its delegates. Both belong to the tab, and one of each
    // serves as many columns as need it.
    m_padding = new PaddingDelegate(4, this);
    m_elide = new BetterElideDelegate(this);

    connect(upload_btn, &QPushButton::clicked, this, &ExcelMergeTab::load_excel);
    connect(clear_btn, &QPushButton::clicked, this, &ExcelMergeTab::clear_table);
    // The new state that comes with the signal is ignored; handle_checkbox_click takes the state
    // from the model's own flag.
    connect(header, &CheckBoxHeaderMerge::checkedChanged, this,
            [this](int section, bool) { handle_checkbox_click(section); });
    connect(receiver_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelMergeTab::on_receiver_column_changed);

    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    // The frame is a child of the viewport and lies over the rows, so it lets mouse events through
    // and stays hidden until a drag brings a file.
    m_dropFrame = new QWidget(table->viewport());
    m_dropFrame->setObjectName(QStringLiteral("dropFrame"));
    m_dropFrame->setAttribute(Qt::WA_StyledBackground);
    m_dropFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropFrame->setStyleSheet(
        QStringLiteral("#dropFrame { border: 2px solid #1e88e5; background: transparent; }"));
    m_dropFrame->hide();

    // Runs after the widgets above are built, because eventFilter sees events only of objects it
    // has been installed on. Drags over the table's viewport reach handleDragEvent by this way.
    install_event_filters_recursively(this, this);
    merge_report->setEditor(editor());
}

ExcelMergeTab::~ExcelMergeTab() = default;

// Looks for the editor through the main content first and falls back to the panel's own pointer.
// It is looked up on each call instead of being stored, and the result may be null, so callers
// check it.
QPlainTextEdit *ExcelMergeTab::editor() const
{
    MessagePanelLeft *left = main_content ? main_content->left_panel : nullptr;
    if (!left && panel)
        left = panel->left_panel;
    return left ? left->content_edit : nullptr;
}

// Every change of the view's model goes through here, null included. The view shares its new
// selection model with both headers, so after setModel that one alone is in use and the other
// direct children of that type can be deleted. Without this they would pile up with each load and
// clear.
void ExcelMergeTab::setTableModel(ExcelMergeTableModel *m)
{
    table->setModel(m); // the header gets it too
    // The view and both headers make a selection model for every model and keep the old ones
    // until that model goes; the empty model of a cleared view never goes.
    for (QObject *owner : {static_cast<QObject *>(table), static_cast<QObject *>(table->horizontalHeader()),
                           static_cast<QObject *>(table->verticalHeader())})
        for (auto *s : owner->findChildren<QItemSelectionModel *>(QString(), Qt::FindDirectChildrenOnly))
            if (s != table->selectionModel())
                delete s;
}

void ExcelMergeTab::recount()
{
    if (panel)
        panel->update_status_info();
}

void ExcelMergeTab::load_excel()
{
    const QString path = prompts::getOpenFileName(this, QStringLiteral("엑셀 파일 선택"),
                                                  dialog_folder::lastFolder(dialog_folder::kMergeExcel),
                                                  QStringLiteral("Excel Files (*.xls *.xlsx *.csv)"));
    if (path.isEmpty())
        return;
    // Remembered before the file is read, so the dialog opens in this folder next time even if the
    // reading fails.
    dialog_folder::remember(dialog_folder::kMergeExcel, path);
    load_excel_file(path);
}

bool ExcelMergeTab::load_excel_file(const QString &path)
{
    // Nothing in the tab or the editor changes before the whole file has been read.
    try {
        const QFileInfo info(path);
        // Size and time are taken before the reading, so a file saved while it is being read
        // differs from the noted values afterwards.
        const qint64 size = info.size();
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        show_table(core::sheet::readTable(path));
        // Has to follow show_table, whose clear_table wipes these three fields. The signal is
        // therefore sent once more below: the ones sent during show_table find the path still
        // empty.
        loaded_path = path;
        loaded_size = size;
        loaded_modified_ms = modified;
        emit table_changed();
        return true;
    } catch (const core::sheet::SheetError &e) {
        logger().error(QStringLiteral("엑셀 파일 불러오기 실패 (%1) : %2")
                           .arg(QFileInfo(path).fileName(), e.description()));
        // The notice is HTML, so the error's own text is escaped; a "<" in it would otherwise be
        // taken for a tag.
        show_custom_warning(QStringLiteral("엑셀 파일을 불러올 수 없습니다.<br />") +
                            e.description().toHtmlEscaped());
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("엑셀 파일 불러오기 실패 (%1) : %2")
                           .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(e.what())));
        show_custom_warning(QStringLiteral("엑셀 파일을 불러오는 중 오류가 발생했습니다."));
    }
    return false;
}

// Replaces whatever is on show. clear_table comes first, so the old model, ticks, placeholders and
// receiver choice are gone before the new model is set. The table is taken by value because its
// rows and headings are moved into the model.
void ExcelMergeTab::show_table(core::sheet::Table sheet)
{
    clear_table();

    // Copied before the move below empties sheet.headings; the receiver list still needs them.
    const QStringList headings = sheet.headings;
    model = new ExcelMergeTableModel(std::move(sheet.rows), std::move(sheet.headings), this,
                                     std::move(sheet.sourceRows));
    setTableModel(model);
    header->setSectionsClickable(true);

    table->resizeColumnsToContents();
    const int columns = model->columnCount();
    // Runs over the wider of the old and the new table, so columns that no longer exist lose their
    // delegate. After 5 columns, a table of 3 gives columns 0 to 2 the padding and resets 3 and 4.
    // This also undoes an eliding delegate from the last table.
    for (int c = 0; c < std::max(columns, m_delegatedColumns); ++c)
        table->setItemDelegateForColumn(c, c < columns ? m_padding : nullptr);
    m_delegatedColumns = columns;

    {
        // `model` is already the new one here, so the signals of the refill are held back;
        // otherwise on_receiver_column_changed would run on a half-filled list.
        const QSignalBlocker blocker(receiver_combo);
        receiver_combo->clear();
        receiver_combo->addItem(kReceiverPrompt);
        receiver_combo->addItems(headings);
    }

    // The look comes before the widths: setColumnWidths measures with the table's font and uses
    // the header's minimum section size, and both are set here.
    applyTableLook();
    setColumnWidths();
    install_event_filters_recursively(this, this);
    merge_report->setEditor(editor());
    merge_report->setModel(model);
    recount();
    emit table_changed();
}

void ExcelMergeTab::applyTableLook()
{
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The header draws its headings itself, in its own font: bold 14 px like the sections.
    table->setStyleSheet(QStringLiteral(
        "QTableView { background-color: white; font-size: 13px; alternate-background-color: #f7f7f7;"
        " gridline-color: #e0e0e0; selection-background-color: #e3f2fd; selection-color: black; }"
        "QTableView::item:selected { background-color: #e3f2fd; color: black; }"
        "QHeaderView { font-weight: bold; font-size: 14px; }"
        "QHeaderView::section { background-color: #f0f0f0; padding: 5px; font-weight: bold;"
        " font-size: 14px; border: 1px solid #e0e0e0; }"));
    header->setMinimumSectionSize(100);
}

// Sizes the columns by their contents and then shares out what is left of the viewport. Needs a
// non-null `model` and the delegates already set by show_table, since it replaces some of them.
void ExcelMergeTab::setColumnWidths()
{
    QVector<int> widths = mergeColumnWidths(model->table(), table->font());
    int sum = 0;
    for (int c = 0; c < widths.size(); ++c) {
        // Tested on the width as mergeColumnWidths returned it, before the minimum is applied. A
        // column of exactly 400 swaps its padding delegate for the eliding one.
        if (widths[c] == 400)
            table->setItemDelegateForColumn(c, m_elide);
        // The header shows no section narrower than its minimum; counting one narrower would
        // spread more than there is room for and leave a scroll bar.
        widths[c] = std::max(widths[c], header->minimumSectionSize());
        table->setColumnWidth(c, widths[c]);
        sum += widths[c];
    }
    const int free = table->viewport()->width() - sum;
    // Columns that already fill the viewport keep their widths and the table scrolls. Otherwise
    // the first free % n columns take one pixel more, so nothing is lost in the division: three
    // columns of 300 in a viewport of 1000 leave 100 and become 334, 333 and 333.
    if (free > 0 && !widths.isEmpty()) {
        const int n = widths.size();
        for (int c = 0; c < n; ++c)
            table->setColumnWidth(c, widths[c] + free / n + (c < free % n ? 1 : 0));
    }
}

// Empties the tab and takes the placeholders out of the editor. Also the first step of show_table,
// so it has to work with no table loaded.
void ExcelMergeTab::clear_table()
{
    try {
        ExcelMergeTableModel *old = model;
        // Set to null before anything else changes, so slots that run during the clearing find no
        // table and return. The old model is deleted through the event loop, after the report and
        // the view have let go of it.
        model = nullptr;
        merge_report->setModel(nullptr);
        header->clearChecks();
        setTableModel(nullptr);
        if (old)
            old->deleteLater();

        if (QPlainTextEdit *edit = editor()) {
            // Matches by shape, not by the headings of this table, so markers typed by hand go
            // too: "A <<B>> C" becomes "A  C". An empty "<<>>" stays, because the pattern wants at
            // least one character between the brackets.
            static const QRegularExpression anyPlaceholder(QStringLiteral("<<[^<>]+>>"));
            QString text = edit->toPlainText();
            text.remove(anyPlaceholder);
            edit->setPlainText(text); // also unchanged: the budget runs on it
        }

        // No signal blocker is needed here: with `model` null, on_receiver_column_changed returns
        // at its first check.
        receiver_combo->clear();
        receiver_combo->addItem(kReceiverPrompt);
        loaded_path.clear();
        loaded_size = 0;
        loaded_modified_ms = 0;
        recount();
        emit table_changed();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("엑셀 목록 초기화 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}

// Runs after the header has changed its box. Without a table the box is unticked again; otherwise
// the model's flag is flipped and handle_checked_changed brings the editor's text in line with it.
void ExcelMergeTab::handle_checkbox_click(int column)
{
    if (!model) {
        header->setChecked(column, false);
        return;
    }
    model->toggleHeaderCheck(column);
    // The mark and the flag move together; should they ever part, the flag wins.
    header->setChecked(column, model->isChecked(column));
    handle_checked_changed(column, model->isChecked(column));
}

// Ticking inserts the column's placeholder at the caret; unticking removes its first occurrence,
// so further copies of it stay in the text.
void ExcelMergeTab::handle_checked_changed(int column, bool checked)
{
    QPlainTextEdit *edit = editor();
    if (!model || !edit || column < 0 || column >= model->columnCount())
        return;
    const QString placeholder =
        placeholderOf(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    if (checked) {
        QTextCursor cursor = edit->textCursor();
        cursor.insertText(placeholder); // replaces a selection
        edit->setTextCursor(cursor);
        return;
    }
    QString text = edit->toPlainText();
    int caret = edit->textCursor().position();
    const int at = text.indexOf(placeholder);
    if (at >= 0) {
        text.remove(at, placeholder.size());
        // Keeps the caret at the same place in the remaining text. With a placeholder of 6
        // characters at position 5, a caret at 14 moves to 8, one at 8 (inside it) goes to 5, and
        // one at 5 or before stays.
        if (caret >= at + placeholder.size())
            caret -= placeholder.size();
        else if (caret > at)
            caret = at;
    }
    edit->setPlainText(text);
    QTextCursor cursor = edit->textCursor();
    // setPlainText puts the caret at the start, so it is set again. characterCount() includes the
    // closing paragraph separator, hence the 1 taken off; the cap keeps the position valid should
    // the text have ended up shorter.
    cursor.setPosition(std::min(caret, edit->document()->characterCount() - 1));
    edit->setTextCursor(cursor);
    edit->setFocus();
}

void ExcelMergeTab::on_receiver_column_changed()
{
    try {
        const QString chosen = receiver_combo->currentText();
        if (chosen.isEmpty() || !model)
            return;
        // Entry i names column i - 1; the send takes the numbers by that position, so the
        // validation does too (two columns may share a heading).
        const int column = receiver_combo->currentIndex() - 1;
        // Rejects the prompt, which gives column -1, and an entry whose text differs from the
        // model's heading at that position, so the list and the table must agree before any number
        // is checked.
        if (column < 0 || column >= model->columnCount() ||
            model->headerData(column, Qt::Horizontal).toString() != chosen)
            return;

        const ReceiverCheck check = model->applyReceiverColumn(column, chk_same_phone->isChecked());
        // Read before recount(), which may change sendable_count. With 1,500 numbers entered and
        // 1,000 sendable the notice speaks of 500 too many; without a panel the sendable count is
        // taken as 0.
        const long long excess = check.entered() - (panel ? panel->sendable_count : 0);
        recount();

        QString notice;
        if (excess > 0)
            notice += QStringLiteral("발송가능 건수보다 많은 (%1)건수가 목록에 있습니다.<br />")
                          .arg(grouped(excess));
        notice +=
            QStringLiteral("총 %1건 중 %2건이 입력되었습니다.<br />(잘못된 번호 : %3건, 중복 번호 : %4건\n)")
                .arg(grouped(check.total), grouped(check.entered()), grouped(check.invalid),
                     grouped(check.duplicate));
        show_custom_warning(notice);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("수신번호 확인 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}

// Takes over the viewport's drags; returning true keeps the view's own drag handling from running.
bool ExcelMergeTab::handleDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so the one cast fits both cases. The drag
        // is accepted whatever it carries, because a refused one would bring no Drop event and so
        // no explanation; the frame alone shows whether the contents will be loaded.
        auto *e = static_cast<QDragMoveEvent *>(event);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        m_dropFrame->setGeometry(table->viewport()->rect());
        m_dropFrame->setVisible(core::sheet::dropContents(e->mimeData(), false).choice ==
                                core::sheet::DropChoice::File);
        m_dropFrame->raise();
        return true;
    }
    case QEvent::DragLeave:
        m_dropFrame->hide();
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        m_dropFrame->hide();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // Judged by the same call as the frame, so what was outlined is what gets loaded. files[0]
        // is touched only after the choice has come out as File.
        const core::sheet::DropContents drop = core::sheet::dropContents(e->mimeData(), false);
        if (drop.choice == core::sheet::DropChoice::File)
            load_excel_file(drop.files[0].path);
        else
            show_custom_warning(core::sheet::refusedDropText(false));
        return true;
    }
    default:
        return false;
    }
}

// Sends the viewport's four drag events to handleDragEvent and lets everything else pass on, after
// using it to notice that the user is active.
bool ExcelMergeTab::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (table && watched == table->viewport() &&
            (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
             event->type() == QEvent::DragLeave || event->type() == QEvent::Drop))
            return handleDragEvent(event);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("끌어다 놓기 오류 : ") + QString::fromLocal8Bit(e.what()));
        // The failed drag event counts as handled, so the view does not process it a second time.
        return true;
    }
    if (isUserActivity(event))
        resetIdleCountdownOf(this);
    return QWidget::eventFilter(watched, event);
}
