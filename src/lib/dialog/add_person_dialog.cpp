/*
 * Asks for a name and a phone number in a small dialog. The constructor builds the fields and
 * buttons, and the buttons do nothing but end the dialog as accepted or rejected. The caller then
 * reads the entries through get_data, which works the same after either result, so the caller must
 * check the result first.
 */
#include "lib/dialog/add_person_dialog.h"

#include "config/kor.h"
#include "lib/accessibility.h"
#include "lib/func.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AddPersonDialog::AddPersonDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plumora 전화번호 추가"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    const QString fieldLook = QStringLiteral(
        "QLineEdit { padding: 2px 5px; font-size: 16px; border: 1px solid #ccc; border-radius: 4px; }");
    name_input = new KoreanLineEdit(this);
    phone_input = new KoreanLineEdit(this);
    name_input->setStyleSheet(fieldLook);
    phone_input->setStyleSheet(fieldLook);
    // setValidator does not take ownership; the field is made the parent so that the validator is
    // deleted with it.
    phone_input->setValidator(new QIntValidator(phone_input));
    a11y::setAccessible(name_input, QStringLiteral("이름"));
    a11y::setAccessible(phone_input, QStringLiteral("전화번호"), QStringLiteral("숫자만, Enter: 확인"));

    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("이름:"), this));
    fields->addWidget(name_input);
    fields->addWidget(new QLabel(QStringLiteral("전화번호:"), this));
    fields->addWidget(phone_input);

    // Push buttons in a dialog are auto-default, and the dialog picks the first one in tab order
    // for Enter. Creating this one before btn_cancel makes Enter confirm.
    btn_ok = new QPushButton(QStringLiteral("확인"), this);
    btn_cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the pair centred.
    buttons->addStretch();
    for (QPushButton *b : {btn_ok, btn_cancel}) {
        b->setFixedSize(80, 30);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 5px; background-color: black; color: white;"
                                        " font-size: 16px; border: 1px solid #ccc; border-radius: 4px; }"));
        buttons->addWidget(b);
    }
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    a11y::setAccessible(btn_ok, QStringLiteral("확인"));
    a11y::setAccessible(btn_cancel, QStringLiteral("취소"));
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QPair<QString, QString> AddPersonDialog::get_data() const
{
    // The name is returned as typed; the number passes through format_phone_number, so it can
    // differ from the field's text.
    return {name_input->text(), format_phone_number(phone_input->text())};
}
