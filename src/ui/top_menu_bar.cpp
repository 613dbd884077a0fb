/*
 * Builds the row of menu buttons and turns clicks into page requests. The constructor prepares the
 * image pairs, creates the buttons, hides the message types the account may not see, and then
 * hands out shortcuts, in that order because each step relies on the one before. A click on a page
 * button goes to set_active_button(), which updates the highlighting, emits page_requested and
 * resets the main window's logout timer. The notice button stays outside this path and opens a web
 * page directly.
 */
#include "ui/top_menu_bar.h"

#include "lib/accessibility.h"
#include "lib/btnmake.h"
#include "lib/func.h"
#include "lib/login.h"
#include "ui/main_window.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace {

QString menuImage(int n, bool over)
{
    return QStringLiteral("img/menu/topmenubtn%1%2.png")
        .arg(n)
        .arg(over ? QStringLiteral("over") : QString());
}

QLabel *makeSeparator(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(24, 51);
    const QPixmap bar(resource_path(QStringLiteral("img/menu/bar.png")));
    if (!bar.isNull())
        label->setPixmap(bar.scaled(1, 51));
    label->setContentsMargins(12, 5, 12, 0);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

// What each page's image says, for the screen reader and the tool tip.
QString menuLabel(const QString &key)
{
    static const QMap<QString, QString> labels = {
        {QStringLiteral("sms"), QStringLiteral("단문")},
        {QStringLiteral("lms"), QStringLiteral("장문")},
        {QStringLiteral("mms"), QStringLiteral("멀티")},
        {QStringLiteral("menuBtn4"), QStringLiteral("발송내역")},
        {QStringLiteral("menuBtn5"), QStringLiteral("결제내역")},
        {QStringLiteral("menuBtn6"), QStringLiteral("사용자관리")},
        {QStringLiteral("menuBtn7"), QStringLiteral("내정보")},
        {QStringLiteral("menuBtn8"), QStringLiteral("공지사항")},
    };
    return labels.value(key);
}

// Alt+1 ... Alt+9 go to the shown pages in the menu's order; the tool tip tells which.
void giveMenuShortcuts(const QList<QPushButton *> &inOrder)
{
    int n = 0;
    for (QPushButton *button : inOrder) {
        // The label is looked up by object name, so a button's name has to be one of the keys in
        // menuLabel(); any other name yields an empty label.
        const QString label = menuLabel(button->objectName());
        // A hidden button uses up no number, so later ones move up: with lms hidden, sms gets
        // Alt+1, mms Alt+2 and menuBtn4 Alt+3. isHidden() is the right test here because
        // isVisible() is false for every button until the bar itself is shown.
        if (button->isHidden() || n >= 9) {
            a11y::setAccessible(button, label);
            continue;
        }
        ++n;
        // The digit key codes are consecutive, so n = 3 gives Key_3 and thus Alt+3; the limit of 9
        // above keeps the sum within the digits.
        const QKeySequence keys(Qt::ALT | (Qt::Key_0 + n));
        button->setShortcut(keys);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(label, keys.toString(QKeySequence::NativeText)));
        a11y::setAccessible(button, label,
                            button->objectName() == QLatin1String("menuBtn8")
                                ? QStringLiteral("브라우저에서 엽니다")
                                : QString());
    }
}

} // namespace

QString TopMenuBar::page_path(const QString &key)
{
    static const QMap<QString, QString> paths = {
        {QStringLiteral("menuBtn4"), QStringLiteral("/appweb2/msglist.html")},
        {QStringLiteral("menuBtn5"), QStringLiteral("/appweb2/orderlist.html")},
        {QStringLiteral("menuBtn6"), QStringLiteral("/appweb2/myuser.html")},
        {QStringLiteral("menuBtn7"), QStringLiteral("/appweb2/myinfo.html")},
    };
    // Gives an empty string for a key without a service page, such as sms or menuBtn8, so callers
    // have to handle that case.
    return paths.value(key);
}

TopMenuBar::TopMenuBar(MainWindow *main_window_)
    : QWidget(main_window_)
    , main_window(main_window_)
{
    setObjectName(QStringLiteral("TopMenuBar"));
    setFixedHeight(65);
    // A child widget does not fill its own background by default; without this the Window colour
    // set below would not appear.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#262d40")));
    setPalette(pal);

    // The position in this list picks the image number: sms at index 0 gets image 1 and menuBtn4
    // at index 3 gets image 4. Reordering the list would swap the pictures.
    const QStringList keys = {QStringLiteral("sms"),      QStringLiteral("lms"),
                              QStringLiteral("mms"),      QStringLiteral("menuBtn4"),
                              QStringLiteral("menuBtn5"), QStringLiteral("menuBtn6"),
                              QStringLiteral("menuBtn7"), QStringLiteral("menuBtn8")};
    for (int i = 0; i < keys.size(); ++i)
        menu_images.insert(keys[i], {menuImage(i + 1, false), menuImage(i + 1, true)});

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(35);
    layout->setContentsMargins(40, 5, 25, 5);
    auto addImageButton = [&](const QString &key) {
        // menu_images must already hold the key: operator[] would otherwise insert an empty pair
        // and the button would get empty image paths.
        auto *button = new MakeButton(key, menu_images[key].first, menu_images[key].second, this);
        buttons.insert(key, button);
        layout->addWidget(button);
        // The key is captured by value because the click comes long after the constructor's locals
        // are gone.
        connect(button, &QPushButton::clicked, this, [this, key] { set_active_button(key); });
    };
    addImageButton(QStringLiteral("sms"));
    addImageButton(QStringLiteral("lms"));
    addImageButton(QStringLiteral("mms"));
    layout->addWidget(makeSeparator(this));
    addImageButton(QStringLiteral("menuBtn4"));
    addImageButton(QStringLiteral("menuBtn5"));
    addImageButton(QStringLiteral("menuBtn6"));
    layout->addWidget(makeSeparator(this));
    addImageButton(QStringLiteral("menuBtn7"));

    // Kept out of the buttons map, so set_active_button() never marks it, and its click emits no
    // page_requested and does not touch the logout timer.
    menu_btn8 = new QPushButton(this);
    menu_btn8->setObjectName(QStringLiteral("menuBtn8"));
    menu_btn8->setFixedSize(50, 50);
    menu_btn8->setCursor(Qt::PointingHandCursor);
    menu_btn8->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: none; background-color: transparent; background-image: url(\"%1\");"
            " background-repeat: no-repeat; background-position: center; }"
            "QPushButton:hover { background-image: url(\"%2\"); }")
            .arg(styleSheetPath(menu_images[QStringLiteral("menuBtn8")].first),
                 styleSheetPath(menu_images[QStringLiteral("menuBtn8")].second)));
    connect(menu_btn8, &QPushButton::clicked, this,
            [] { open_webpage(QStringLiteral("/rboard/rboard.html?db=notice")); });
    layout->addWidget(menu_btn8);
    layout->addStretch();

    // Without a main window an empty object stands in, so the lookups below still work and the
    // start page falls back to sms.
    const QJsonObject user_data = main_window ? main_window->user_data : QJsonObject();
    for (const QString &type : {QStringLiteral("sms"), QStringLiteral("lms"), QStringLiteral("mms")}) {
        if (!messageTypeVisible(user_data, type))
            buttons[type]->hide();
    }
    // Has to follow the hide() calls above, since the numbering skips hidden buttons. The list
    // repeats the layout order, which the map cannot supply because it sorts by key.
    giveMenuShortcuts({buttons[QStringLiteral("sms")], buttons[QStringLiteral("lms")],
                       buttons[QStringLiteral("mms")], buttons[QStringLiteral("menuBtn4")],
                       buttons[QStringLiteral("menuBtn5")], buttons[QStringLiteral("menuBtn6")],
                       buttons[QStringLiteral("menuBtn7")], menu_btn8});
    // A missing or non-string defaultmenu selects sms. Nothing outside can be connected to
    // page_requested yet, so this first emission goes unheard and the owner must ask for the first
    // page itself. reset_logout_timer() is also called here, so the main window must be ready for
    // it before the bar is built.
    set_active_button(user_data.value(QStringLiteral("defaultmenu")).toString(QStringLiteral("sms")));
}

void TopMenuBar::set_active_button(const QString &key)
{
    // Goes through all the buttons, which leaves at most one active; a key that is not in the map
    // turns every one of them off.
    for (auto it = buttons.begin(); it != buttons.end(); ++it)
        it.value()->set_active(it.key() == key);
    // Sent even if the key was already active, so a second click on the same button requests its
    // page again.
    emit page_requested(key);
    if (main_window)
        main_window->reset_logout_timer();
}
