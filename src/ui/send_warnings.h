// The confirmation's warning lines for the editor's fields as they stand now.
#pragma once

#include <QDateTime>
#include <QStringList>

class MessagePanelLeft;

QStringList sendWarnings(const MessagePanelLeft *left_panel, qint64 recipients,
                         const QDateTime &now = QDateTime::currentDateTimeUtc());
