// SPDX-License-Identifier: MIT
#include "ShellWords.h"

using namespace Qt::StringLiterals;

namespace ShellWords {

// Each inner quote closes the string, adds an escaped quote and reopens: it's becomes 'it'\''s'.
QString quoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

} // namespace ShellWords
