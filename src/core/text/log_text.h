// Texts as the log may hold them: app.log is kept for a month and read by whoever helps the user,
// so what names the account to the service goes in only in part, and an answer the service sent
// goes in only as far as a reader needs.
#pragma once

#include <QString>

namespace core::logtext {

// An account code as log lines write it: its first 4 characters and its length ("ab12…(10)"); a
// code of 4 characters or fewer as it is.
QString maskedUsercode(const QString &usercode);

// `text` with the value of every "usercode=" in it (the query of a page address) masked as above;
// everything else unchanged.
QString maskUsercodeInQueries(const QString &text);

// `text` cut to at most `limit` characters, the last of them a "…" when anything was cut; a
// surrogate pair is never split.
QString cutForLog(const QString &text, int limit = 200);

} // namespace core::logtext
