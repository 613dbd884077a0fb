// The rows an import did not add, as the workers and the address book hand them to the list.
#pragma once

#include <memory>

#include <QMetaType>
#include <QString>

namespace core::sheet {
struct ImportRejects;
struct RecipientBatch;
} // namespace core::sheet

// Handed to the list before the batch itself.
using ImportRejectsPtr = std::shared_ptr<core::sheet::ImportRejects>;
Q_DECLARE_METATYPE(ImportRejectsPtr)

// The rejected rows and the pairs' rows out of a batch, named by their source.
ImportRejectsPtr takeRejects(core::sheet::RecipientBatch &batch, const QString &source);
