// SPDX-License-Identifier: MIT
#include "Escaping.h"

using namespace Qt::StringLiterals;

namespace Escaping {

// Rewrites text from outside character by character for the place that will show it, keeping no
// state between calls.
QString printable(QString text)
{
    for (QChar &character : text) {
        if (character.category() == QChar::Other_Control)
            character = QChar::ReplacementCharacter;
    }
    return text;
}

QString csvText(const QString &text)
{
    QString field = printable(text);
    if (!field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front()))
        field.prepend(u'\'');
    return field;
}

// One pass over the source, so the "&" of an entity just written is not escaped again: "a<b"
// becomes "a&lt;b". Quotes stay as they are.
QString markup(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (character == u'&')
            result += u"&amp;"_s;
        else if (character == u'<')
            result += u"&lt;"_s;
        else if (character == u'>')
            result += u"&gt;"_s;
        else
            result += character;
    }
    return result;
}

} // namespace Escaping
