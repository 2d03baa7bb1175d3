// SPDX-License-Identifier: MIT
// The window's language: which of its translations the user's settings ask
// for, and loading it with Qt's own translation beside it.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvale {

/// The languages the window is translated into, as ISO 639 codes.
QStringList TranslatedLanguages();

/// The locale the user's messages are in, as the environment names it: the
/// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("" when
/// none is).
QString MessagesLocale();

/// The language of `translated` the window speaks, chosen as gettext would:
/// none (the texts as written, in English) when `messagesLocale` is empty, C
/// or POSIX (with or without a codeset, "C.UTF-8"), whatever else is set;
/// otherwise the first of `uiLanguages` (the user's languages by preference,
/// as QLocale::uiLanguages gives them: "de-DE", "fr", "en-US") that is English,
/// which means none, or one of `translated`. A language the window lacks is
/// passed over ("es:fr" gives French). Empty for none.
QString ChooseLanguage(const QString& messagesLocale, const QStringList& uiLanguages,
                       const QStringList& translated);

/// Where the installed program finds its translations: share/quorvale/
/// translations beside its bin folder, which the build tree mirrors, so that
/// a program run from the build finds those built with it.
QString TranslationsFolder();

/// Installs the window's translation into `language` (quorvale_<language>.qm
/// in `ownFolder`) and, with it, Qt's own (qtbase_<language>.qm in
/// `qtFolder`), so that Qt's buttons and dialogs speak the same language.
/// When the window's own cannot be loaded nothing is installed, Qt's
/// neither, and every text stays English; when only Qt's is missing the
/// window's own still is. The translators belong to the application object.
/// Returns whether the window's translation was installed.
bool InstallTranslations(const QString& language, const QString& ownFolder,
                         const QString& qtFolder);

/// Installs the translation that the user's settings ask for (ChooseLanguage
/// on the environment and QLocale::system()), from TranslationsFolder() and
/// Qt's translations folder. Call once the application object exists and
/// before any window is built.
void InstallSystemTranslations();

}  // namespace quorvale
