// The service's address book: filter by group and keyword, page through it, hand entries to the
// general list, save the filtered book as a workbook.
#pragma once

#include "core/text/phone.h"

#include <QDialog>
#include <QJsonObject>
#include <QVector>

class AddressBookDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBookDialog)

public:
    explicit AddressBookDialog(const QJsonObject &user_data, QWidget *parent = nullptr);

signals:
    // The accepted entries (name, number as eleven digits; one pair per number), how many of the
    // considered entries had a mobile number, and how many were considered.
    void selectedRows(const QVector<core::RecipientPair> &pairs, int valid, int considered);
};
