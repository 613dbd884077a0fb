/*
 * Watches the message panels, writes their contents to a draft file for the account, and puts a
 * stored draft back once the user agrees. Panel signals lead to schedule_save(), which marks the
 * state dirty and restarts a single-shot timer; when that fires, saveNow() captures the panels and
 * hands the draft to the store. offer_restore() loads the file and calls restore(), during which
 * m_restoring mutes the signals that filling the panels sets off. flush() and discard() end a
 * pending save early, one by writing it, the other by dropping it along with the file.
 */
#include "ui/draft_controller.h"

#include "config/kor.h"
#include "config/logger.h"
#include "lib/checkboxheader.h"
#include "lib/draft_store.h"
#include "lib/func.h"
#include "lib/login.h"
#include "lib/mytable.h"
#include "lib/prompts.h"
#include "lib/thread.h"
#include "ui/main_content.h"
#include "ui/main_window.h"
#include "ui/messagepanel_left.h"
#include "ui/messagepanel_right.h"
#include "ui/tabs/excel_merge_send.h"
#include "ui/tabs/normal_send.h"
#include "ui/top_menu_bar.h"

#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString kAsk = QStringLiteral("저장되지 않은 작성 내용이 있습니다. 불러올까요?");
const QString kRestore = QStringLiteral("불러오기");
const QString kDiscard = QStringLiteral("버리기");
const QString kWorkbookGone = QStringLiteral("엑셀 머지 파일이 바뀌었거나 없어 머지 목록은 불러오지 "
                                             "못했습니다.<br />나머지 작성 내용은 불러왔습니다.");

// "010-1234-5678" as the eleven digits an import hands over, which the list shows in that very
// form again and takes six times faster than the hyphenated text; any other text as it is.
QString bareMobile(const QString &shown)
{
    // The shape is checked by position: 13 characters, hyphens at 3 and 8, "01" in front and a
    // listed third digit. "010-1234-5678" becomes "01012345678", while "011-123-4567" has 12
    // characters and comes back untouched.
    if (shown.size() != 13 || shown.at(3) != QLatin1Char('-') || shown.at(8) != QLatin1Char('-') ||
        !shown.startsWith(QLatin1String("01")) || !QStringLiteral("016789").contains(shown.at(2)))
        return shown;
    const QString digits = shown.left(3) + shown.mid(4, 4) + shown.mid(9, 4);
    // The test above leaves most positions open, so letters may still be among the digits.
    // Comparing with '0' and '9' also turns away full-width digits, which a Unicode digit test
    // would accept.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return shown;
    return digits;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// The content owns this object and must have its user_data and both panels in place already: the
// user code, and the file path made from it, are read once here, and connectPanels() connects
// nothing when a panel is missing.
DraftController::DraftController(MainContent *content)
    : QObject(content)
    , m_content(content)
    , m_usercode(jsonText(content->user_data.value(QStringLiteral("usercode"))))
{
    m_path = drafts::draftPath(m_usercode);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kQuietMs);
    connect(&m_timer, &QTimer::timeout, this, &DraftController::saveNow);
    connectPanels();
}

DraftController::~DraftController() = default;

void DraftController::connectPanels()
{
    MessagePanelLeft *left = m_content->left_panel;
    MessagePanelRight *right = m_content->right_panel;
    if (!left || !right)
        return;
    // One lambda serves signals with different arguments, since Qt lets a slot take fewer than the
    // signal sends.
    const auto changed = [this] { schedule_save(); };
    connect(left->title_edit, &QLineEdit::textChanged, this, changed);
    connect(left->content_edit, &QPlainTextEdit::textChanged, this, changed);
    connect(left->chk_reject, &QCheckBox::toggled, this, changed);
    connect(left->sender_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    connect(left->chk_reserve, &QCheckBox::toggled, this, changed);
    connect(left->date_edit, &QLineEdit::textChanged, this, changed);
    connect(left->hour_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    connect(left->min_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    connect(left->chk_split, &QCheckBox::toggled, this, changed);
    connect(left->split_per_min, &QLineEdit::textChanged, this, changed);
    connect(left->split_per_person, &QLineEdit::textChanged, this, changed);
    connect(left, &MessagePanelLeft::images_changed, this, changed);
    connect(right->tabs, &QTabWidget::currentChanged, this, changed);
    connect(right->chk_save_phone, &QCheckBox::toggled, this, changed);
    // The connections below belong to the model object found now; a tab given another model later
    // would have to be connected again.
    MyTableModel *rows = right->tab1->model;
    connect(rows, &QAbstractItemModel::rowsInserted, this, changed);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(rows, &QAbstractItemModel::modelReset, this, changed);
    connect(rows, &QAbstractItemModel::dataChanged, this, changed);
    ExcelMergeTab *merge = right->tab2;
    connect(merge, &ExcelMergeTab::table_changed, this, changed);
    connect(merge->receiver_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    connect(merge->chk_same_phone, &QCheckBox::toggled, this, changed);
    connect(merge->header, &CheckBoxHeaderMerge::checkedChanged, this, changed);
    // The page type is part of the draft, so switching pages counts as a change as well.
    if (MainWindow *main = m_content->main_window; main && main->top_menu)
        connect(main->top_menu, &TopMenuBar::page_requested, this, changed);
}

void DraftController::schedule_save()
{
    // restore() sets off these same signals while it fills the panels. They are dropped here, and
    // it schedules one save itself at the end.
    if (m_restoring)
        return;
    m_dirty = true;
    // Starting a running timer begins its wait again: changes at 0 ms and 1500 ms lead to one
    // write at 3500 ms.
    m_timer.start();
}

// Reads live widgets, so it belongs on the GUI thread, and both panels must exist. The general
// list's rows are added by saveNow().
core::draft::Draft DraftController::capture() const
{
    core::draft::Draft d;
    MessagePanelLeft *left = m_content->left_panel;
    MessagePanelRight *right = m_content->right_panel;
    d.usercode = m_usercode;
    d.panelType = left->panel_type;
    d.title = left->title_edit->text();
    d.content = left->content_edit->toPlainText();
    d.advertising = left->chk_reject->isChecked();
    const QString sender = left->sender_combo->currentData().toString();
    // The entry whose data is "addPhone" is stored as an empty sender, which restore() takes as
    // leaving the selection alone.
    d.sender = sender == QLatin1String("addPhone") ? QString() : sender;
    d.reserve = left->chk_reserve->isChecked();
    d.reserveDate = left->date_edit->text();
    d.reserveHour = left->hour_combo->currentText();
    d.reserveMinute = left->min_combo->currentText();
    d.split = left->chk_split->isChecked();
    d.splitMinutes = left->split_per_min->text();
    d.splitPeople = left->split_per_person->text();
    for (int i = 0; i < 3; ++i) {
        // value() gives an empty string past the end, so lists with fewer than three entries are
        // fine here.
        d.imageNames[size_t(i)] = left->filename.value(i);
        d.imagePaths[size_t(i)] = left->image_paths.value(i);
    }
    d.saveToAddressBook = right->chk_save_phone->isChecked();
    d.tab = right->tab_index == 1 ? 1 : 0;
    ExcelMergeTab *merge = right->tab2;
    if (d.tab == 1 && merge->model && !merge->loaded_path.isEmpty()) {
        core::draft::MergeWorkbook m;
        // Only a reference to the workbook is kept, not its rows. Size and time are those noted
        // when it was loaded, not read from the disk now, so restore() can tell when the file was
        // changed afterwards.
        m.path = merge->loaded_path;
        m.size = merge->loaded_size;
        m.modifiedMs = merge->loaded_modified_ms;
        m.checked = merge->model->checkedColumns();
        // Row 0 of the combo stands for no column and becomes -1; row 3 becomes column 2.
        // restore() adds the one back.
        m.receiverColumn = merge->receiver_combo->currentIndex() - 1;
        m.allowRepeats = merge->chk_same_phone->isChecked();
        d.merge = m;
    }
    return d;
}

void DraftController::saveNow()
{
    try {
        m_timer.stop();
        // Cleared before the work starts: a write that fails is logged and the next one waits for
        // another change.
        m_dirty = false;
        core::draft::Draft d = capture();
        MessagePanelRight *right = m_content->right_panel;
        // The rows go along only while the general tab is current; a draft taken on the merge tab
        // leaves them out.
        if (d.tab == 0 && right->tab1->model->rowCount() > 0) {
            // A copy of the rows' memory only; their texts are made on the worker.
            const MyTableSnapshot rows = right->tab1->model->snapshot();
            // The count and the texts come from the same snapshot, so the row numbers below
            // extraRows match what the lambda reads. It holds the snapshot by value because the
            // store may call it after this function has returned.
            d.extraRows = rows.rowCount();
            d.extraRow = [rows](int row, QString &name, QString &phone) {
                name = rows.cellText(row, 0);
                phone = rows.cellText(row, 1);
            };
            drafts::saveDraft(m_path, std::move(d));
        } else {
            drafts::saveDraft(m_path, std::move(d));
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("작성 내용 저장 실패 : ") + errorText(e));
    }
}

void DraftController::flush()
{
    try {
        if (m_dirty || m_timer.isActive())
            saveNow();
        // Waits even when nothing was dirty, because a write started by an earlier saveNow() may
        // still be under way.
        drafts::waitForWrites();
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("작성 내용 저장 실패 : ") + errorText(e));
    }
}

void DraftController::discard()
{
    // The timer goes first, or a pending save would create the file again after its removal.
    m_timer.stop();
    m_dirty = false;
    drafts::removeDraft(m_path);
}

void DraftController::offer_restore()
{
    try {
        // Once, and only for a window still on show (one closed meanwhile has nothing to fill).
        if (m_offered || !m_content->main_window || !m_content->main_window->isVisible())
            return;
        // Set before the file is read and the prompt opens, so a call that arrives meanwhile, or
        // after a failed load, does not ask again.
        m_offered = true;
        std::optional<core::draft::Draft> draft = drafts::loadDraft(m_path, m_usercode);
        if (!draft)
            return;
        // A draft with nothing in it is removed without troubling the user.
        if (core::draft::isEmpty(*draft)) {
            discard();
            return;
        }
        QMessageBox box(m_content->main_window);
        box.setWindowTitle(QStringLiteral("Plumora"));
        box.setIcon(QMessageBox::Question);
        box.setText(kAsk);
        QPushButton *restoreButton = box.addButton(kRestore, QMessageBox::AcceptRole);
        box.addButton(kDiscard, QMessageBox::DestructiveRole);
        box.setDefaultButton(restoreButton);
        prompts::exec(box);
        // Any outcome other than the restore button deletes the stored draft.
        if (box.clickedButton() == restoreButton) {
            logger().info(QStringLiteral("작성 내용을 불러옵니다"));
            restore(*draft);
        } else {
            logger().info(QStringLiteral("작성 내용을 버렸습니다"));
            discard();
        }
        // A million rows take a while to free: not here.
        releaseLater(std::move(*draft));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("작성 내용 불러오기 실패 : ") + errorText(e));
    }
}

void DraftController::restore(const core::draft::Draft &d)
{
    MessagePanelLeft *left = m_content->left_panel;
    MessagePanelRight *right = m_content->right_panel;
    MainWindow *main = m_content->main_window;
    // Done lowers the flag on every way out, exceptions included; left up, it would keep
    // schedule_save() from ever saving again.
    m_restoring = true;
    struct Done
    {
        DraftController *self;
        ~Done()
        {
            // Lowered before the call below, which would return at once with the flag still up.
            self->m_restoring = false;
            self->schedule_save(); // the file then holds what was restored, dropped parts gone
        }
    } done{this};

    // The page first: it sets the budgets and the prices the list is counted against.
    if (main && main->top_menu)
        main->top_menu->set_active_button(d.panelType);
    else
        m_content->load_widget(QStringLiteral("msg"), d.panelType);
    right->tabs->setCurrentIndex(d.tab);

    if (d.tab == 1 && d.merge) {
        const core::draft::MergeWorkbook &m = *d.merge;
        // The path must be a regular file with the size and the modification time, to the
        // millisecond, noted at load. In a workbook that differs, the saved column numbers could
        // point at other data.
        const QFileInfo info(m.path);
        const bool same =
            info.isFile() && info.size() == m.size && info.lastModified().toMSecsSinceEpoch() == m.modifiedMs;
        if (same && right->tab2->load_excel_file(m.path)) {
            // Ticks go through the click handler, as the user's do, so a column already ticked is
            // passed over. Numbers beyond the last column are skipped.
            for (int column : m.checked)
                if (column < right->tab2->model->columnCount() && !right->tab2->model->isChecked(column))
                    right->tab2->handle_checkbox_click(column);
            right->tab2->chk_same_phone->setChecked(m.allowRepeats);
            // Column 2 selects row 3 and so needs a combo of at least four rows; -1 leaves the
            // choice the load made.
            if (m.receiverColumn >= 0 && m.receiverColumn + 1 < right->tab2->receiver_combo->count())
                right->tab2->receiver_combo->setCurrentIndex(m.receiverColumn + 1);
        } else {
            logger().warning(QStringLiteral("작성 내용의 엑셀 머지 파일이 바뀌었거나 없습니다 : ") + m.path);
            show_custom_warning(kWorkbookGone);
        }
    }
    if (d.tab == 0 && !d.phones.isEmpty()) {
        QVector<core::RecipientPair> pairs;
        pairs.reserve(d.phones.size());
        // A names list shorter than the phones gives empty names for the remaining rows.
        for (int i = 0; i < d.phones.size(); ++i)
            pairs.push_back(core::RecipientPair{d.names.value(i), bareMobile(d.phones.at(i))});
        const int n = int(pairs.size());
        right->tab1->add_row_table(pairs, n, n);
    }

    // The editor last: ticking the workbook's columns above wrote placeholders into it.
    left->title_edit->setText(d.title);
    left->content_edit->setPlainText(d.content);
    left->chk_reject->setChecked(d.advertising);
    if (!d.sender.isEmpty()) {
        // findData() returns -1 for a number no longer in the list; that and row 0 leave the
        // current sender in place.
        const int at = left->sender_combo->findData(d.sender);
        if (at > 0)
            left->sender_combo->setCurrentIndex(at);
    }
    left->chk_reserve->setChecked(d.reserve);
    if (!d.reserveDate.isEmpty())
        left->date_edit->setText(d.reserveDate);
    // An hour or minute the combo does not offer is passed over and the present choice stays.
    if (left->hour_combo->findText(d.reserveHour) >= 0)
        left->hour_combo->setCurrentText(d.reserveHour);
    if (left->min_combo->findText(d.reserveMinute) >= 0)
        left->min_combo->setCurrentText(d.reserveMinute);
    left->chk_split->setChecked(d.split);
    left->split_per_min->setText(d.splitMinutes);
    left->split_per_person->setText(d.splitPeople);
    // Unlike value() in capture(), operator[] needs an existing entry, hence the checks against
    // both sizes.
    for (int i = 0; i < 3 && i < left->filename.size() && i < left->image_paths.size(); ++i) {
        left->filename[i] = d.imageNames[size_t(i)];
        left->image_paths[i] = d.imagePaths[size_t(i)];
    }
    right->chk_save_phone->setChecked(d.saveToAddressBook);
    // The names and paths above are plain data that send no signal, so the status is refreshed by
    // hand, once the other fields have their restored values.
    right->update_status_info();
}
