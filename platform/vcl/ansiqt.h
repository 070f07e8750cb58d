// Texts between the program's ANSI code page and Qt's strings.
#pragma once
#include <QString>
#include <string>

namespace Vcl {
// An ANSI (Windows-1251) text as a Qt string.
QString FromAnsi(const std::string& text);
// A Qt string in ANSI; characters the code page lacks become '?'.
std::string ToAnsi(const QString& text);
}  // namespace Vcl
