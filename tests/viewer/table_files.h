// Reading and writing a table file whole, as the viewer tests check what a
// save left on disk.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace viewer_test {

// The file's bytes; empty when it cannot be read.
inline QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file with `bytes`; false when it cannot be written whole.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace viewer_test
