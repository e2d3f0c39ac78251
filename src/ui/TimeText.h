// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace TimeText {

// Hours and minutes in the locale's short form, in local time.
QString timeOfDay(const QDateTime &instant, const QLocale &locale = QLocale::system());

// How long ago, in the locale's words: "před 5 minutami", "včera", with named expressions where
// the locale has them and units in full words.
QString ago(qint64 seconds, const QLocale &locale = QLocale::system());

} // namespace TimeText
