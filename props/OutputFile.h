#pragma once

#include <QByteArray>
#include <QString>

// The files the program writes for the operator (exports, protocols, the JSON of a
// verification) are records: each is written whole or left as it was.
//
// - A new file, or an existing regular file (also through a link): the bytes go to a temporary
//   file beside it, unbuffered so that every failed write is seen, flushed to the disk, and only
//   then take the name. On any failure the temporary file goes and an earlier file keeps its
//   bytes.
// - An existing character device or FIFO (/dev/null, a terminal, a pipe a script reads): written
//   to as such, never replaced by a regular file. A FIFO that no program reads is refused rather
//   than waited for.
// - A folder, a block device (a disk) or a socket at the name is refused, and so is a file the
//   program keeps its own records in: the settings file and every file given to
//   ProtectFromOutput (the history of verifications and its journal files).
//
// Messages are English, for logs and the CLI, and name the file.

// Marks path, and its journal files ("-wal", "-shm", "-journal"), as no output's target for the
// rest of the process.
void ProtectFromOutput(const QString& path);

// Whether path can take an output now (before the work that makes it): false with the reason.
// Nothing is left behind, and a FIFO is not opened (its reader would see the end).
bool CheckOutputFile(const QString& path, QString& error);

// Writes bytes to path as above; false with the reason.
bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& error);
