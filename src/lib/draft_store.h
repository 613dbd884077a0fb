// Where an account's draft and its unsure-send marks live, and the one worker that writes them.
// Writes are coalesced (only the latest state of a file is written) and run in the order they
// were asked for; a read waits for the writes before it.
#pragma once

#include "core/draft/draft.h"
#include "core/draft/send_fingerprint.h"

#include <optional>

#include <QString>

namespace drafts {

// The data folder's "drafts" folder (made owner-only) and the account's files in it. The file
// names come from a digest of the account code, which may hold any character.
QString draftPath(const QString &usercode);
QString marksPath(const QString &usercode);

// Hands the draft to the worker (its `extraRow` is called there). An empty draft removes the file
// instead. A write that fails (a full disk) leaves the previous file and logs one line.
void saveDraft(const QString &path, core::draft::Draft draft);
// Removes the draft file, after the writes already asked for.
void removeDraft(const QString &path);
// Blocks until every write and removal asked for so far is done.
void waitForWrites();

// The account's draft, after the pending writes. Nothing when there is none; a file that is no
// plain file, is damaged, cut short, of another program version or of another account is set
// aside (renamed with a ".bad" suffix) with one log line, and nothing is returned.
std::optional<core::draft::Draft> loadDraft(const QString &path, const QString &usercode);

// The live unsure-send marks of the account, and adding one (kept a day).
QVector<core::draft::SendFingerprint> loadMarks(const QString &usercode);
void addMark(const QString &usercode, const core::draft::SendFingerprint &mark);

} // namespace drafts
