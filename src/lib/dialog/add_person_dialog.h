// One recipient typed by hand: a name and a number of digits.
#pragma once

#include <QDialog>
#include <QPair>
#include <QString>

class KoreanLineEdit;
class QPushButton;

class AddPersonDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddPersonDialog)

public:
    explicit AddPersonDialog(QWidget *parent = nullptr);

    // The name as typed and the number as format_phone_number writes it.
    QPair<QString, QString> get_data() const;

    KoreanLineEdit *name_input = nullptr;
    KoreanLineEdit *phone_input = nullptr; // digits only, optionally one leading sign
    QPushButton *btn_ok = nullptr;         // "확인"
    QPushButton *btn_cancel = nullptr;     // "취소"
};
