#include "lib/dialog/address_book_dialog.h"

AddressBookDialog::AddressBookDialog(const QJsonObject &, QWidget *parent)
    : QDialog(parent)
{}
