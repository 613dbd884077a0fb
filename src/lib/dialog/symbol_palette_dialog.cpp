#include "lib/dialog/symbol_palette_dialog.h"

#include "config/logger.h"
#include "core/text/euckr.h"
#include "lib/accessibility.h"

#include <exception>

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>

const QStringList &SpecialCharDialog::palette()
{
    static const QStringList symbols = [] {
        // Row by row; ⇔ ∴ ∵ ∇ appear twice on purpose, each copy a button of its own.
        static const char16_t codes[] = {
            0x2605, 0x2606, 0x25CF, 0x25CB, 0x25A0, 0x25A1, 0x25B2, 0x25B3, 0x25BC, 0x25BD, //
            0x25C6, 0x25C7, 0x2660, 0x2663, 0x2665, 0x2666, 0x266C, 0x266A, 0x203B, 0x3012, //
            0x2020, 0x2021, 0x2194, 0x2195, 0x2192, 0x2190, 0x2191, 0x2193, 0x3013, 0x2669, //
            0x261E, 0x261C, 0x261B, 0x261A, 0x2600, 0x2601, 0x260E, 0x260F, 0x2312, 0x21D4, //
            0x212B, 0x339C, 0x339D, 0x339E, 0x33A1, 0x33C4, 0x338D, 0x338E, 0x338F, 0x33CA, //
            0x321C, 0x2116, 0x327F, 0x33C7, 0x2121, 0x2122, 0x00A9, 0x00AE, 0x2211, 0x220F, //
            0x221E, 0x2234, 0x2235, 0x222B, 0x222C, 0x221A, 0x2207, 0x2260, 0x2248, 0x2261, //
            0x2264, 0x2265, 0x2282, 0x2283, 0x2286, 0x2287, 0x222A, 0x2229, 0x2208, 0x220B, //
            0x2205, 0x2200, 0x2203, 0x2220, 0x22A5, 0x2225, 0x2227, 0x2228, 0x00AC, 0x21D2, //
            0x21D4, 0x2202, 0x2207, 0x226A, 0x226B, 0x221D, 0x2235, 0x2234, 0x22BF, 0x221F, //
        };
        QStringList list;
        for (const char16_t c : codes)
            list << QString(QChar(c));
        return list;
    }();
    return symbols;
}

SpecialCharDialog::SpecialCharDialog(QPlainTextEdit *editor_, QWidget *parent)
    : QDialog(parent)
    , editor(editor_)
    , special_chars(palette())
{
    setWindowTitle(QStringLiteral("Plumora 특수문자 입력"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setFixedSize(400, 400);
    setObjectName(QStringLiteral("SpecialCharDialog"));
    setStyleSheet(QStringLiteral("#SpecialCharDialog { background-color: white; color: black; }"
                                 "QPushButton { font-size: 16px; border: 1px solid #CCCCCC;"
                                 " background-color: white; color: black; }"));

    auto *grid = new QGridLayout(this);
    grid->setSpacing(5);
    for (int i = 0; i < special_chars.size(); ++i) {
        const QString symbol = special_chars.at(i);
        auto *button = new QPushButton(symbol, this);
        button->setFixedSize(30, 30);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        if (core::euckr::charLength(symbol.at(0).unicode()) == 0) {
            // Still inserted: the editor's marker then says where it stands.
            button->setToolTip(
                QStringLiteral("%1 은(는) EUC-KR에 없는 글자라 문자로 보낼 수 없습니다").arg(symbol));
            button->setStyleSheet(QStringLiteral("QPushButton { color: #b0b0b0; }"));
            button->setProperty("unsendable", true);
        }
        // A symbol that cannot be sent says so to a reader as it does in its tool tip.
        a11y::setAccessible(button, symbol,
                            button->property("unsendable").toBool() ? button->toolTip()
                                                                     : QStringLiteral("특수문자 입력"));
        button->setAutoDefault(true); // Enter inserts the symbol that has the keyboard, as Space does
        connect(button, &QPushButton::clicked, this, [this, symbol] { insert_char(symbol); });
        grid->addWidget(button, i / 10, i % 10);
    }
}

void SpecialCharDialog::insert_char(const QString &symbol)
{
    try {
        if (editor) {
            editor->insertPlainText(symbol); // the editor's own change handling runs as for typing
            // Typing goes on where the symbol went: without this the window gives the focus back
            // to the button that opened the palette.
            editor->setFocus(Qt::OtherFocusReason);
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("특수문자 입력 에러 : ") + QString::fromUtf8(e.what()));
    }
    accept();
}
