/*
 * Keeps the remembered login id in QSettings and turns account data from the service into display
 * text and menu choices. buildUserData joins the two account objects, and messageTypeVisible later
 * reads the nested dealerinfo from the result. balanceText builds on jsonText and formatWon.
 */
#include "lib/login.h"

#include <cmath>

#include <QRegularExpression>
#include <QSettings>

Save_ID::Save_ID(const QString &organization, const QString &application)
    : m_organization(organization)
    , m_application(application)
{}

QString Save_ID::load_id() const
{
    const QSettings settings(m_organization, m_application);
    return settings.value(QStringLiteral("saved_id"), QString()).toString();
}

void Save_ID::save_id(const QString &id)
{
    QSettings settings(m_organization, m_application);
    settings.setValue(QStringLiteral("saved_id"), id);
}

void Save_ID::remove_id()
{
    QSettings settings(m_organization, m_application);
    settings.remove(QStringLiteral("saved_id"));
}

// Logging in without `remember` also erases an id saved earlier.
void Save_ID::handle_login(const QString &id, bool remember)
{
    if (remember)
        save_id(id);
    else
        remove_id();
}

namespace {

bool flagHides(const QJsonObject &dealerinfo, const QString &type)
{
    // Only the exact text "N" hides a type; a missing flag, "n" or a number leaves it visible.
    return dealerinfo.value(QStringLiteral("view_") + type).toString() == QLatin1String("N") &&
           dealerinfo.value(QStringLiteral("view_") + type).isString();
}

} // namespace

QString chooseDefaultMenu(const QJsonObject &dealerinfo)
{
    for (const QString &type : {QStringLiteral("sms"), QStringLiteral("lms"), QStringLiteral("mms")}) {
        // With sms hidden the choice is lms. If all three are hidden, sms is still returned, so
        // there is always a menu.
        if (!flagHides(dealerinfo, type))
            return type;
    }
    return QStringLiteral("sms");
}

bool messageTypeVisible(const QJsonObject &user_data, const QString &panel_type)
{
    return !flagHides(user_data.value(QStringLiteral("dealerinfo")).toObject(), panel_type);
}

QJsonObject buildUserData(const QJsonObject &myinfo, const QJsonObject &dealerinfo)
{
    QJsonObject user_data = myinfo;
    // Both inserts replace keys of the same name that came with `myinfo`.
    user_data.insert(QStringLiteral("dealerinfo"), dealerinfo);
    user_data.insert(QStringLiteral("defaultmenu"), chooseDefaultMenu(dealerinfo));
    return user_data;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 42.0 becomes "42". The bound lies just under 2^53, so whole numbers below it convert
        // exactly; others, such as 1.5, take the general form below.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    return QString();
}

QString refusalHtml(const QString &msg)
{
    // "\r\n" comes first in the pattern, so a Windows line break becomes one <br /> and not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return QString(msg).replace(breaks, QStringLiteral("<br />"));
}

QString refusalLogText(const QString &msg)
{
    static const QRegularExpression breaks(QStringLiteral("[\r\n]"));
    return QString(msg).remove(breaks);
}

std::optional<QString> formatWon(const QJsonValue &money)
{
    double amount = 0;
    if (money.isDouble()) {
        amount = money.toDouble();
    } else if (money.isString()) {
        // Decimal text only: no group separators, hex or words such as "inf".
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
        const QString text = money.toString().trimmed();
        bool ok = false;
        // "1e3" passes and "1,000" does not. `ok` stays false without a match, so both kinds of
        // failure end in the same return.
        if (decimal.match(text).hasMatch())
            amount = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(amount))
        return std::nullopt;
    QString digits = QString::number(std::trunc(amount), 'f', 0);
    QString sign;
    // The sign is taken off before grouping; otherwise "-123" would become "-,123".
    if (digits.startsWith(QLatin1Char('-'))) {
        digits.remove(0, 1);
        if (digits != QLatin1String("0")) // -0.5 cuts to 0, not "-0"
            sign = QStringLiteral("-");
    }
    // Works from the right, so inserted commas do not shift later positions: 1234567 gets commas
    // at 4 and then 1, giving "1,234,567".
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return sign + digits;
}

std::optional<QString> balanceText(const QJsonObject &record)
{
    const QJsonValue company = record.value(QStringLiteral("company"));
    const QString name =
        company.isUndefined() || company.isNull() ? QStringLiteral("회원명") : jsonText(company);
    // A missing `money` counts as "0", but one present as null is passed on, and formatWon refuses
    // it, so no balance text results.
    const QJsonValue money = record.contains(QStringLiteral("money")) ? record.value(QStringLiteral("money"))
                                                                      : QJsonValue(QStringLiteral("0"));
    const std::optional<QString> amount = formatWon(money);
    if (!amount)
        return std::nullopt;
    return name + QStringLiteral("님의 잔액 : ") + *amount + QStringLiteral(" 원");
}
