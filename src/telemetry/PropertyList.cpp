// SPDX-License-Identifier: MIT
#include "PropertyList.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace PropertyList {

// Walks the dictionary's children in one forward pass, holding a key until the next element: a
// string is stored under it, any other value drops it. A repeated key keeps its last string.
std::optional<QHash<QString, QString>> readStrings(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != u"dict")
        return std::nullopt;

    QHash<QString, QString> strings;
    QString key;
    bool haveKey = false;
    // readNextStartElement() returns false both at the dictionary's end and on a parse error;
    // hasError() below tells them apart.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"key") {
            key = xml.readElementText();
            haveKey = true;
        } else if (haveKey && xml.name() == u"string") {
            strings.insert(key, xml.readElementText());
            haveKey = false;
        } else {
            xml.skipCurrentElement();
            haveKey = false;
        }
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return std::nullopt;
    if (xml.hasError())
        return std::nullopt;
    return strings;
}

} // namespace PropertyList
