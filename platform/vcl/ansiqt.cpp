/*
 * Converts texts one character at a time, one ANSI byte to one UTF-16 unit and back.
 */
#include "platform/vcl/ansiqt.h"

#include "platform/ansi.h"

namespace Vcl {

QString FromAnsi(const std::string& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char c : text) out.append(QChar(static_cast<char16_t>(AnsiToWideChar(c))));
  return out;
}

std::string ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // Walks UTF-16 units, so a character stored as a surrogate pair yields two bytes.
  for (QChar c : text) {
    bool ok = false;
    const unsigned char a = WideToAnsiChar(static_cast<WCHAR>(c.unicode()), &ok);
    out.push_back(ok ? static_cast<char>(a) : '?');
  }
  return out;
}

}  // namespace Vcl
