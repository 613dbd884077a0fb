// The remembered login id and the small rules of the account record that the login and the account
// bar apply to the service's answers.
#pragma once

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The login id kept in the per-user settings store (HKCU\Software\<organisation>\<application>).
class Save_ID
{
public:
    explicit Save_ID(const QString &organization = QStringLiteral("Plumora"),
                     const QString &application = QStringLiteral("PC"));

    QString load_id() const; // the empty text when nothing is stored
    void save_id(const QString &id);
    void remove_id();
    // Stores the id when the box is ticked (an empty id too), forgets it when it is not.
    void handle_login(const QString &id, bool remember);

private:
    QString m_organization;
    QString m_application;
};

// The message type shown first: the first of sms, lms, mms whose view flag is not "N"; sms when all
// three are hidden.
QString chooseDefaultMenu(const QJsonObject &dealerinfo);

// True unless the dealer's view flag of that message type is exactly "N".
bool messageTypeVisible(const QJsonObject &user_data, const QString &panel_type);

// The account record: every key of `myinfo`, then `dealerinfo` and `defaultmenu`.
QJsonObject buildUserData(const QJsonObject &myinfo, const QJsonObject &dealerinfo);

// A text field of a record as text: strings as they are, numbers in decimal, anything else empty.
QString jsonText(const QJsonValue &value);

// A refusal's `msg` as shown (every CR LF, CR or LF as "<br />") and as logged (breaks removed).
QString refusalHtml(const QString &msg);
QString refusalLogText(const QString &msg);

// A balance ("money": a number or decimal text) cut towards zero and written with "," every three
// digits. No value when it is not a finite number.
std::optional<QString> formatWon(const QJsonValue &money);

// "{company}님의 잔액 : {amount} 원", "회원명" and "0" standing in for missing keys. No value when
// the balance is not a number.
std::optional<QString> balanceText(const QJsonObject &record);
