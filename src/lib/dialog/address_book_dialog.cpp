/*
 * Runs the address book window: it posts form requests to the service, shows one page of answers
 * in a table and passes chosen entries on through signals. Group lists and single pages are
 * fetched synchronously on the window's own thread, while adding or exporting the whole filtered
 * list goes to an AddressListJob. The job pointer ties those two together: startJob sets it and
 * disables the dialog, endJob clears it and enables the dialog again, and the result slots as well
 * as done() pass through endJob. list_fields builds the request for both routes, so a page and the
 * whole list follow the same filters.
 */
#include "lib/dialog/address_book_dialog.h"

#include "config/cfg.h"
#include "config/kor.h"
#include "config/logger.h"
#include "core/sheet/address_book.h"
#include "core/sheet/sheet.h"
#include "lib/accessibility.h"
#include "core/text/list_pages.h"
#include "core/text/log_text.h"
#include "lib/address_book_answer.h"
#include "lib/address_book_job.h"
#include "lib/btnmake.h"
#include "lib/checkboxheader.h"
#include "lib/func.h"
#include "lib/loading_widget.h"
#include "lib/login.h"
#include "lib/page_list.h"
#include "lib/prompts.h"
#include "lib/thread.h"
#include "platform/env.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kDiary = QStringLiteral("/flatformconn/diary.php");
const QString kGroups = QStringLiteral("/flatformconn/group.php");

// The colour is read as Latin-1 and put into the sheet unchecked, so it has to be a colour Qt
// style sheets understand, such as "#4d4d4d".
QString buttonStyle(const char *background)
{
    return QStringLiteral(
               "QPushButton { padding: 4px 10px; background-color: %1; color: white; font-size: 15px;"
               " border: none; border-radius: 4px; }")
        .arg(QLatin1String(background));
}

// The open list draws its highlighted entry in the box's white: without colours of its own the entry
// under the pointer would be white on white.
QString comboStyle()
{
    // Once the drop-down part is styled, Qt no longer draws its native arrow, so the sheet has to
    // name an image. The path is quoted because an install folder may contain spaces.
    return QStringLiteral(
               "QComboBox { border: 1px solid #CCCCCC; background-color: white; padding: 3px 5px; }"
               "QComboBox QAbstractItemView { selection-background-color: #e3f2fd; selection-color: black; }"
               "QComboBox::drop-down { width: 25px; border-top-right-radius: 3px;"
               " border-bottom-right-radius: 3px; }"
               "QComboBox::down-arrow { image: url(\"%1\"); width: 8px; height: 8px; }")
        .arg(styleSheetPath(QStringLiteral("img/arrow_down.png")));
}

// Turning autoDefault off matters inside a QDialog, where push buttons have it on by default: a
// focused button would otherwise take over Enter from the search button. The parent owns the
// button.
QPushButton *makeButton(const QString &text, const char *background, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setStyleSheet(buttonStyle(background));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

// The answer's body, after the transport's own status: anything but 200 is a failed request.
const std::string &okBody(const plat::http::Response &response)
{
    // The throw ends up in the calling loader's own catch, so a bad status is handled like a
    // broken answer.
    if (response.status != 200)
        throw std::runtime_error("HTTP 상태 " + std::to_string(response.status));
    // This is a reference into the response, so callers keep the response in a named variable
    // while they parse.
    return response.body;
}

// Reads what() as UTF-8, so the Korean messages thrown in this file must reach it as UTF-8 bytes.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The request as the debug line shows it. The usercode names the account to the service on its
// own, so only its start is written.
QString payloadText(const plat::http::FormFields &fields)
{
    // Fields keep their request order, giving text such as {'mode': 'list', 'page': '1'}. A field
    // without a value is written as an empty string.
    QStringList parts;
    for (const plat::http::FormField &f : fields) {
        QString value = QString::fromStdString(f.value.value_or(std::string()));
        if (f.name == "usercode")
            value = core::logtext::maskedUsercode(value);
        // The two-argument arg() fills both places in one pass, so a keyword that itself contains
        // %1 or %2 is logged as typed.
        parts << QStringLiteral("'%1': '%2'").arg(QString::fromStdString(f.name), value);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The item has no owner until setItem hands it to the table, so each result must go straight
// there.
QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(int(alignment));
    return item;
}

} // namespace

// Builds the widgets, connects them and only then asks for the main groups. That request is
// synchronous, so the constructor returns after it has been answered or has failed; a failure is
// logged and the dialog still opens.
AddressBookDialog::AddressBookDialog(const QJsonObject &user_data_, QWidget *parent)
    : QDialog(parent)
    , session(make_session())
    , user_data(user_data_)
    , usercode(jsonText(user_data_.value(QStringLiteral("usercode"))))
{
    setWindowTitle(QStringLiteral("Plumora 주소록"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setObjectName(QStringLiteral("AddressBookDialog"));
    // The selector names this one object, so the white background does not spread to the child
    // widgets.
    setStyleSheet(QStringLiteral("#AddressBookDialog { background-color: white; }"));
    resize(900, 600);

    // 1. The filters.
    main_category = new QComboBox(this);
    main_category->setStyleSheet(comboStyle());
    sub_category = new QComboBox(this);
    sub_category->setStyleSheet(comboStyle());
    sub_category->setMinimumWidth(100);
    // The heading entry carries empty data. list_fields sends that as the group, and
    // load_sub_categories takes an empty code as nothing to look up.
    sub_category->addItem(QStringLiteral("중분류"), QString());
    radio_name = new QRadioButton(QStringLiteral("이름"), this);
    // Radio buttons under one parent exclude each other, so one checked button is enough here, and
    // list_fields needs to look at radio_phone alone.
    radio_name->setChecked(true);
    radio_phone = new QRadioButton(QStringLiteral("연락처"), this);
    search_input = new KoreanLineEdit(this);
    search_input->setPlaceholderText(QStringLiteral("검색어 입력"));
    search_input->setFixedSize(250, 30);
    // Scoped to the box: a bare declaration list would also style its context menu.
    search_input->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CCCCCC; padding: 3px 5px; }"));
    btn_search = makeButton(QStringLiteral("검색하기"), "#4d4d4d", this);
    btn_search->setDefault(true); // Enter in the search box searches
    a11y::setAccessible(main_category, QStringLiteral("대분류"));
    a11y::setAccessible(sub_category, QStringLiteral("중분류"));
    a11y::setAccessible(radio_name, QStringLiteral("이름으로 검색"));
    a11y::setAccessible(radio_phone, QStringLiteral("연락처로 검색"));
    a11y::setAccessible(search_input, QStringLiteral("검색어"));
    a11y::setAccessible(btn_search, QStringLiteral("검색하기"));

    auto *filters = new QHBoxLayout;
    filters->addStretch();
    filters->addWidget(main_category);
    filters->addWidget(sub_category);
    filters->addWidget(radio_name);
    filters->addWidget(radio_phone);
    filters->addWidget(search_input);
    filters->addWidget(btn_search);
    filters->addStretch();

    // 2. The table.
    table = new QTableWidget(0, 8, this);
    header = new CheckBoxHeader(Qt::Horizontal, table);
    // The header gets its sections from the table's model when it is installed. The labels and the
    // per-section sizes below address sections by index and must therefore come after this.
    table->setHorizontalHeader(header);
    table->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("번호"), QStringLiteral("대분류"), QStringLiteral("중분류"),
         QStringLiteral("이름"), QStringLiteral("연락처"), QStringLiteral("메모1"), QStringLiteral("메모2")});
    table->verticalHeader()->setVisible(false);
    header->setMinimumSectionSize(20); // the style's own minimum is wider than the box column
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    header->resizeSection(0, 30);
    header->resizeSection(1, 60);
    header->resizeSection(5, 120);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background-color: white; font-size: 13px; gridline-color: #e0e0e0; }"
        "QHeaderView::section { background-color: #f0f0f0; padding: 5px; font-size: 14px; font-weight: bold;"
        " border: 1px solid #e0e0e0; }"
        "QTableWidget::item:selected { background-color: #e3f2fd; color: black; }"));

    // 3. The actions and the pages.
    btn_select_add = makeButton(QStringLiteral("선택추가"), "#4d4d4d", this);
    btn_all_add = makeButton(QStringLiteral("목록전체추가"), "#4d4d4d", this);
    btn_excel = makeButton(QStringLiteral("엑셀저장"), "#00baba", this);
    btn_clear = makeButton(QStringLiteral("초기화"), "#ff8000", this);
    page_combo = new QComboBox(this);
    page_combo->setStyleSheet(comboStyle());
    page_combo->setFixedWidth(60);
    // The page list is filled and set to its first entry before its signal is connected, so
    // building the dialog does not start a search.
    makePageList(page_combo, QString());
    set_page_count(1);
    page_combo->setCurrentIndex(0);
    total_label = new QLabel(QStringLiteral("전체 1"), this);
    a11y::setAccessible(table, QStringLiteral("주소록 목록"));
    table->setTabKeyNavigation(false); // arrows move in the list; Tab leaves it
    a11y::setAccessible(btn_select_add, QStringLiteral("선택추가"));
    a11y::setAccessible(btn_all_add, QStringLiteral("목록전체추가"));
    a11y::setAccessible(btn_excel, QStringLiteral("엑셀저장"));
    a11y::setAccessible(btn_clear, QStringLiteral("초기화"));
    a11y::setAccessible(page_combo, QStringLiteral("페이지"));
    // Reading order: the header's box that ticks every row, then the rows.
    setTabOrder(header, table);

    auto *actions = new QHBoxLayout;
    actions->addWidget(btn_select_add);
    actions->addWidget(btn_all_add);
    actions->addWidget(new QLabel(QString(11, QLatin1Char(' ')), this));
    actions->addWidget(btn_excel);
    actions->addWidget(btn_clear);
    actions->addStretch();
    actions->addWidget(page_combo);
    actions->addWidget(new QLabel(QStringLiteral(" / "), this));
    actions->addWidget(total_label);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table);
    layout->addLayout(actions);

    // Connected before load_main_categories runs below: the first entry added there changes the
    // index and calls load_sub_categories, which finds an empty code and returns without a
    // request.
    connect(main_category, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AddressBookDialog::load_sub_categories);
    connect(btn_search, &QPushButton::clicked, this, &AddressBookDialog::search_address_book);
    connect(page_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AddressBookDialog::on_page_changed);
    connect(header, &CheckBoxHeader::stateChanged, this, &AddressBookDialog::toggle_all_checkboxes);
    connect(btn_select_add, &QPushButton::clicked, this, &AddressBookDialog::on_select_add_clicked);
    connect(btn_all_add, &QPushButton::clicked, this, &AddressBookDialog::on_all_add_clicked);
    connect(btn_clear, &QPushButton::clicked, this, &AddressBookDialog::clear_table);
    connect(btn_excel, &QPushButton::clicked, this, &AddressBookDialog::export_excel);

    load_main_categories();
    // The overlay and then the percentage label are created after the other widgets, which stacks
    // them above those. Neither is in a layout; export_excel places the label itself.
    loading = new LoadingOverlay(this);
    progress_label = new QLabel(this);
    progress_label->setAlignment(Qt::AlignCenter);
    progress_label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #316bbc;"));
    progress_label->hide();
}

// Covers a dialog deleted without being closed through done(). endJob still uses the overlay and
// the label, which is fine at this point because QObject deletes children only after this body has
// run.
AddressBookDialog::~AddressBookDialog()
{
    endJob();
}

// Reads the filter widgets at the moment of the call, so it belongs on the window's thread; a job
// receives the finished fields and has no need of the widgets. Page 2 with 15 rows sends page=2
// and scale=15, and the whole list is asked for as page 1 with 1000000 rows.
plat::http::FormFields AddressBookDialog::list_fields(int page, int rows) const
{
    return form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                        {QStringLiteral("usercode"), usercode},
                        {QStringLiteral("toptree"), main_category->currentData().toString()},
                        {QStringLiteral("midtree"), sub_category->currentData().toString()},
                        {QStringLiteral("keyword"), search_input->text()},
                        {QStringLiteral("field"),
                         radio_phone->isChecked() ? QStringLiteral("phone") : QStringLiteral("name")},
                        {QStringLiteral("page"), QString::number(page)},
                        {QStringLiteral("scale"), QString::number(rows)}});
}

// Appends to whatever the list already holds, so callers clear it and add the heading entry first.
// A name VIP with count "12" and code "7" becomes the entry "VIP(12)" with "7" as its data. An
// empty info array adds nothing.
void AddressBookDialog::add_group_rows(QComboBox *list, const QJsonObject &answer)
{
    const QJsonValue info = answer.value(QStringLiteral("info"));
    if (!info.isArray())
        throw std::runtime_error("응답에 info 가 없습니다");
    for (const QJsonValue &v : info.toArray()) {
        const QJsonObject g = v.toObject();
        const QJsonValue name = g.value(QStringLiteral("groupname")),
                         count = g.value(QStringLiteral("usercount")),
                         code = g.value(QStringLiteral("groupcode"));
        // toObject() turns a non-object into an empty object, so the type is checked on v itself.
        // Text and numbers are both accepted for the three values. A bad entry throws, leaving the
        // entries before it in the list.
        if (!v.isObject() || !(name.isString() || name.isDouble()) || !(code.isString() || code.isDouble()) ||
            !(count.isString() || count.isDouble()))
            throw std::runtime_error("그룹 항목에 groupname, usercount, groupcode 가 없습니다");
        list->addItem(jsonText(name) + QLatin1Char('(') + jsonText(count) + QLatin1Char(')'), jsonText(code));
    }
}

void AddressBookDialog::load_main_categories()
{
    try {
        const plat::http::Response response =
            service_post(session.get(), kGroups,
                         form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                      {QStringLiteral("type"), QStringLiteral("1")},
                                      {QStringLiteral("usercode"), usercode}}),
                         plat::http::Timeouts::standard());
        const QJsonObject answer = parse_json_object(okBody(response));
        // The list is emptied only after the answer has been parsed, so a failed request leaves
        // its entries alone.
        main_category->clear();
        main_category->addItem(QStringLiteral("대분류"), QString());
        add_group_rows(main_category, answer);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("load_main_categories 에러 : ") + errorText(e));
    } catch (...) {
        logger().error(QStringLiteral("load_main_categories 에러 : 알 수 없는 오류"));
    }
}

// Runs on each change of the main group, including the one caused by filling that list.
void AddressBookDialog::load_sub_categories()
{
    try {
        // Cleared before the request, unlike the main list: the old subgroups belong to another
        // main group and must not be sent together with the new one, even if this request fails.
        sub_category->clear();
        sub_category->addItem(QStringLiteral("중분류"), QString());
        const QString code = main_category->currentData().toString();
        // The heading entry and the code "nogroup" have no subgroups to ask for, so the list stays
        // at its heading.
        if (code.isEmpty() || code == QLatin1String("nogroup"))
            return;
        const plat::http::Response response =
            service_post(session.get(), kGroups,
                         form_fields({{QStringLiteral("mode"), QStringLiteral("list")},
                                      {QStringLiteral("type"), QStringLiteral("2")},
                                      {QStringLiteral("usercode"), usercode},
                                      {QStringLiteral("groupcode"), code}}),
                         plat::http::Timeouts::standard());
        add_group_rows(sub_category, parse_json_object(okBody(response)));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("load_sub_categories 에러 : ") + errorText(e));
    } catch (...) {
        logger().error(QStringLiteral("load_sub_categories 에러 : 알 수 없는 오류"));
    }
}

// Serves both the search button and a page change, and always asks for current_page. The window
// waits for the answer.
void AddressBookDialog::search_address_book()
{
    try {
        const plat::http::Response response = service_post(
            session.get(), kDiary, list_fields(current_page, scale), plat::http::Timeouts::standard());
        // Parsing finishes before the table is touched. A bad answer therefore throws past
        // populate_table and the rows on screen survive.
        const AddressListPage answer = parseAddressList(okBody(response), scale);
        // The parser hands back the requested rows and counts the surplus apart. With 15 rows kept
        // and an excess of 5, the log speaks of 20 rows, 15 of them shown.
        if (answer.excess > 0)
            logger().warning(QStringLiteral("search_address_book 응답의 %1행 중 요청한 %2행만 표시합니다")
                                 .arg(answer.rows.size() + answer.excess)
                                 .arg(scale));
        populate_table(answer);
        return;
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("search_address_book 에러 : ") + errorText(e));
    } catch (...) {
        logger().error(QStringLiteral("search_address_book 에러 : 알 수 없는 오류"));
    }
    // The table keeps what it showed.
    show_custom_warning(QStringLiteral("주소록 검색 실패. 관리자에게 문의하세요."));
}

void AddressBookDialog::set_page_count(int pages)
{
    setPageCount(page_combo, pages);
}

// Expects the answer for current_page: both the selected page and the row numbers are worked out
// from it.
void AddressBookDialog::populate_table(const AddressListPage &answer)
{
    // A negative total is taken as zero, so neither the page count nor the numbering starts below
    // it.
    const qint64 total = std::max<qint64>(answer.total, 0);
    total_pages = core::listPageCount(total, scale);
    total_label->setText(QStringLiteral("전체 ") + QString::number(total_pages));

    // Rebuilding the list and selecting a page would otherwise fire on_page_changed, which
    // searches and comes back here. Lifting the block afterwards also ends the silence that
    // clear_table leaves behind.
    page_combo->blockSignals(true);
    set_page_count(total_pages);
    // The list index is one below the page number. Page 5 of 4 has no entry, so nothing is
    // selected: 4 < 4 fails and -1 is set.
    page_combo->setCurrentIndex(current_page - 1 < total_pages ? current_page - 1 : -1);
    page_combo->blockSignals(false);

    // Going through zero rows removes the old check boxes along with their rows, so no tick
    // carries over to the new entries.
    table->setRowCount(0);
    table->setRowCount(answer.rows.size());
    // Numbers run downwards over the whole result, the first entry having the highest. With a
    // total of 47 and 15 rows a page, page 2 starts at 47 - 15 = 32 and ends at 18.
    qint64 number = total - qint64(current_page - 1) * scale;
    const Qt::Alignment centred = Qt::AlignCenter, left = Qt::AlignLeft | Qt::AlignVCenter;
    for (int r = 0; r < answer.rows.size(); ++r, --number) {
        const core::sheet::AddressRow &row = answer.rows[r];
        auto *holder = new QWidget;
        // Only the holder: a style sheet reaching the box would take its frame away.
        holder->setObjectName(QStringLiteral("checkCell"));
        holder->setStyleSheet(QStringLiteral("#checkCell { background-color: transparent; }"));
        // A cell widget fills its whole cell, so the box sits in a holder whose layout centres it.
        // row_check_box depends on this nesting.
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        auto *rowBox = new QCheckBox(holder);
        a11y::setAccessible(rowBox, QStringLiteral("%1 선택").arg(
                                        row.name.isEmpty() ? format_phone_number(row.phone) : row.name));
        holderLayout->addWidget(rowBox, 0, Qt::AlignCenter);
        table->setCellWidget(r, 0, holder);
        table->setItem(r, 1, cell(QString::number(number), centred));
        table->setItem(r, 2, cell(row.parentname, centred));
        table->setItem(r, 3, cell(row.midname, centred));
        table->setItem(r, 4, cell(row.name, centred));
        table->setItem(r, 5, cell(format_phone_number(row.phone), centred));
        table->setItem(r, 6, cell(row.memo1, left));
        table->setItem(r, 7, cell(row.memo2, left));
    }
}

void AddressBookDialog::on_page_changed(int index)
{
    try {
        const QVariant page = page_combo->itemData(index);
        // An index of -1, meaning no selection, has no data and must not start a search.
        if (!page.isValid())
            return;
        // Stored before the search, since the request and the row numbering both read
        // current_page.
        current_page = page.toInt();
        search_address_book();
    } catch (...) {
        logger().error(QStringLiteral("on_page_changed 에러 : 알 수 없는 오류"));
    }
}

QCheckBox *AddressBookDialog::row_check_box(int row) const
{
    QWidget *holder = table->cellWidget(row, 0);
    return holder ? holder->findChild<QCheckBox *>() : nullptr;
}

// Reaches only the rows now in the table, which is one page of the result.
void AddressBookDialog::toggle_all_checkboxes(bool checked)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (QCheckBox *box = row_check_box(r))
            box->setChecked(checked);
}

// Works from the cell texts of the page on screen, without a request. Nothing ticked and nothing
// usable among the ticked rows each get their own message.
void AddressBookDialog::on_select_add_clicked()
{
    try {
        // isMobile and get_unique_numbers as the whole-list add applies them, which also keeps the
        // entries it does not hand over, each by the number the table shows beside it.
        core::sheet::BookRecipients entries;
        for (int r = 0; r < table->rowCount(); ++r) {
            const QCheckBox *box = row_check_box(r);
            if (!box || !box->isChecked())
                continue;
            const QTableWidgetItem *name = table->item(r, 4), *number = table->item(r, 5),
                                   *shown = table->item(r, 1);
            // The UTF-8 copies are named variables because the string views passed to add() point
            // into them and must stay valid during the call.
            const QByteArray nameText = name ? name->text().toUtf8() : QByteArray(),
                             numberText = number ? number->text().toUtf8() : QByteArray();
            entries.add(std::string_view(nameText.constData(), size_t(nameText.size())), !name,
                        std::string_view(numberText.constData(), size_t(numberText.size())),
                        shown ? shown->text().toUInt() : 0);
        }
        // The pairs and both counts are read out before takeRejects is given the batch. Two ticked
        // mobile numbers and one landline make three considered and two valid.
        core::sheet::RecipientBatch batch = entries.take();
        const QVector<core::RecipientPair> pairs = batch.pairs;
        const int considered = batch.total, valid = batch.valid;
        if (considered > 0)
            emit rejectedRows(takeRejects(batch, QStringLiteral("주소록")));
        if (considered > 0 && valid > 0)
            emit selectedRows(pairs, valid, considered);
        else if (considered > 0)
            show_custom_warning(QStringLiteral("추가할 정상적인 휴대전화번호가 없습니다."));
        else
            show_custom_warning(QStringLiteral("추가하실 항목을 체크해주세요."));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("선택추가 실패 : ") + errorText(e));
    } catch (...) {
        logger().error(QStringLiteral("선택추가 실패 : 알 수 없는 오류"));
    }
}

// Asks again for everything that matches the filters as they stand now, regardless of ticks or the
// page shown.
void AddressBookDialog::on_all_add_clicked()
{
    if (job)
        return;
    try {
        // One page of a million rows stands for the whole list. The job also gets a byte limit,
        // 512 << 20 = 536870912.
        const plat::http::FormFields fields = list_fields(1, 1000000);
        logger().debug(QStringLiteral("payload: ") + payloadText(fields));
        auto *added =
            new AddressListJob(AddressListJob::Kind::Add, session, kDiary, fields, kWholeListMaxBytes);
        // The queued connections bring the job's signals to the dialog's thread, where the slots
        // may touch widgets and let the job go.
        connect(added, &AddressListJob::added, this, &AddressBookDialog::on_all_add_done,
                Qt::QueuedConnection);
        connect(added, &AddressListJob::failed, this, &AddressBookDialog::on_all_add_failed,
                Qt::QueuedConnection);
        startJob(added);
    } catch (const std::exception &e) {
        on_all_add_failed(errorText(e));
    } catch (...) {
        on_all_add_failed(QStringLiteral("알 수 없는 오류"));
    }
}

// Call it only while job is null, since the pointer is overwritten, and connect the job's signals
// beforehand. The dialog is already covered and disabled when the worker starts.
void AddressBookDialog::startJob(AddressListJob *started)
{
    job = started;
    loading->showLoading();
    setEnabled(false);
    job->start();
}

// Can be called at any time and more than once: without a job it just restores the window. The job
// is told to stop before it is handed to releaseWorkerThread, and the pointer is cleared so the
// next click can start another.
void AddressBookDialog::endJob()
{
    if (job) {
        job->stop();
        releaseWorkerThread(job, this);
        job = nullptr;
    }
    progress_label->hide();
    loading->hideLoading();
    setEnabled(true);
}

void AddressBookDialog::done(int result)
{
    endJob();
    QDialog::done(result);
}

// The queued call carries its own copy of the result, so it remains valid after endJob has let the
// job go.
void AddressBookDialog::on_all_add_done(const WholeListAdd &result)
{
    // Comes first so that the window is usable again before receivers run or a message appears.
    endJob();
    try {
        if (result.considered > 0 && result.rejects)
            emit rejectedRows(result.rejects);
        if (result.considered > 0 && result.valid > 0)
            emit selectedRows(result.pairs, result.valid, result.considered);
        else if (result.considered > 0)
            show_custom_warning(QStringLiteral("추가할 정상적인 휴대전화번호가 없습니다."));
        else
            show_custom_warning(QStringLiteral("검색된 항목이 없습니다."));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("주소록 전체 등록 실패 : ") + errorText(e));
    } catch (...) {
        logger().error(QStringLiteral("주소록 전체 등록 실패 : 알 수 없는 오류"));
    }
    // The batch's texts are freed away from the window once the list has let go of them.
    releaseLater(result.pairs);
}

// Reached from the job's signal and also straight from on_all_add_clicked when starting fails,
// possibly with no job yet; endJob copes with both.
void AddressBookDialog::on_all_add_failed(const QString &why)
{
    endJob();
    logger().error(QStringLiteral("주소록 전체 등록 실패 : ") + why);
    show_custom_warning(QStringLiteral("주소록 전체 등록 실패. 관리자에게 문의하세요."));
}

// Empties the view only; the filters and the group lists stay as they are.
void AddressBookDialog::clear_table()
{
    table->setRowCount(0);
    total_label->setText(QStringLiteral("전체 1"));
    // Silent until the next fill: picking "1" now asks for nothing.
    page_combo->blockSignals(true);
    set_page_count(1);
    page_combo->setCurrentIndex(0);
}

void AddressBookDialog::export_excel()
{
    if (job)
        return;
    try {
        const QString documents = QString::fromStdString(plat::pathToUtf8(plat::documentsDirectory()));
        const QString initial =
            QDir(documents).filePath(QStringLiteral("플루모라_주소록_%1.xlsx")
                                         .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        QString path = prompts::getSaveFileName(nullptr, QStringLiteral("주소록 엑셀 저장"), initial,
                                                QStringLiteral("Excel Files (*.xlsx)"));
        if (path.isEmpty())
            return;
        // The test ignores case: "list.XLSX" is kept, while "list" becomes "list.xlsx".
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
            path += QLatin1String(".xlsx");
        auto *exporting = new AddressListJob(AddressListJob::Kind::Export, session, kDiary,
                                             list_fields(1, 1000000), kWholeListMaxBytes, path);
        connect(exporting, &AddressListJob::exported, this, &AddressBookDialog::on_export_done,
                Qt::QueuedConnection);
        connect(exporting, &AddressListJob::failed, this, &AddressBookDialog::on_export_failed,
                Qt::QueuedConnection);
        // Naming the dialog as context runs the lambda on its thread and drops the connection when
        // the dialog is destroyed.
        connect(
            exporting, &AddressListJob::progress, this,
            [this](int percent) {
                progress_label->setText(QStringLiteral("%1%").arg(percent));
                progress_label->raise();
            },
            Qt::QueuedConnection);
        // The overlay has to be up before the label is raised over it. Progress is queued and
        // cannot arrive until this method has returned, so the "0%" below never replaces a later
        // figure.
        startJob(exporting);
        // Just under the turning overlay.
        progress_label->setText(QStringLiteral("0%"));
        // The label is placed by hand across the full width: at a height of 600 its top lies at
        // 600 / 2 + 100 = 400.
        progress_label->setGeometry(0, height() / 2 + 100, width(), 30);
        progress_label->show();
        progress_label->raise();
    } catch (const std::exception &e) {
        on_export_failed(errorText(e));
    } catch (...) {
        on_export_failed(QStringLiteral("알 수 없는 오류"));
    }
}

// Shortened values do not make the export fail; their number goes to the log. 32,767 characters is
// the most an Excel cell can hold.
void AddressBookDialog::on_export_done(int cutCells)
{
    endJob();
    if (cutCells > 0)
        logger().warning(
            QStringLiteral("export_excel 셀에 다 들어가지 않는 긴 값 %1개를 32,767자로 잘라 저장했습니다")
                .arg(cutCells));
    show_custom_warning(QStringLiteral("엑셀 저장이 완료되었습니다."));
}

// Like on_all_add_failed, it serves both the job's signal and an exception raised while the export
// was being set up.
void AddressBookDialog::on_export_failed(const QString &why)
{
    endJob();
    logger().error(QStringLiteral("[error] export_excel 엑셀 저장 실패: ") + why);
    show_custom_warning(QStringLiteral("엑셀 저장 실패 관리자에게 문의하세요."));
}
