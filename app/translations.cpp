// SPDX-License-Identifier: MIT
// Choosing the window's language and loading its translation with Qt's own.
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace quorvale {

namespace {

// The language of a locale or language tag: "de" of "de_DE.UTF-8", "de-AT"
// and "de"; "C" of "C.UTF-8".
QString LanguageOf(const QString& name) {
  qsizetype end = 0;
  while (end < name.size() && name.at(end) != QLatin1Char('_') &&
         name.at(end) != QLatin1Char('-') && name.at(end) != QLatin1Char('.') &&
         name.at(end) != QLatin1Char('@')) {
    ++end;
  }
  return name.left(end).toLower();
}

bool IsCLocale(const QString& messagesLocale) {
  const QString language = LanguageOf(messagesLocale);
  return language.isEmpty() || language == QLatin1String("c") || language == QLatin1String("posix");
}

}  // namespace

QStringList TranslatedLanguages() { return {QStringLiteral("de"), QStringLiteral("fr")}; }

QString MessagesLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) return value;
  }
  return {};
}

QString ChooseLanguage(const QString& messagesLocale, const QStringList& uiLanguages,
                       const QStringList& translated) {
  if (IsCLocale(messagesLocale)) return {};
  for (const QString& tag : uiLanguages) {
    const QString language = LanguageOf(tag);
    if (language == QLatin1String("en")) return {};
    if (translated.contains(language)) return language;
  }
  return {};
}

QString TranslationsFolder() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                         QStringLiteral(QUORVALE_TRANSLATIONS_FROM_BIN));
}

bool InstallTranslations(const QString& language, const QString& ownFolder,
                         const QString& qtFolder) {
  if (language.isEmpty()) return false;
  QCoreApplication* const application = QCoreApplication::instance();
  auto own = std::make_unique<QTranslator>();
  if (!own->load(QStringLiteral("quorvale_") + language, ownFolder)) return false;
  // Qt's first: the translator installed last is asked first, so the
  // window's own words win wherever both have a text.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(QStringLiteral("qtbase_") + language, qtFolder)) {
    qt->setParent(application);
    QCoreApplication::installTranslator(qt.release());
  }
  own->setParent(application);
  QCoreApplication::installTranslator(own.release());
  return true;
}

void InstallSystemTranslations() {
  const QString language =
      ChooseLanguage(MessagesLocale(), QLocale::system().uiLanguages(), TranslatedLanguages());
  InstallTranslations(language, TranslationsFolder(),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace quorvale
