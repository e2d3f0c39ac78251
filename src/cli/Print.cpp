// SPDX-License-Identifier: MIT
#include "Print.h"

namespace Print {

// `fwrite` counts the encoded bytes, not the QString's length: `š` is one character but two bytes.
void text(FILE *stream, const QString &text, Flush flush)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    if (flush == Flush::now)
        std::fflush(stream);
}

} // namespace Print
