// SPDX-License-Identifier: MIT
// The window's languages: which translation the user's settings choose, the
// German and French texts as the window shows them with Qt's own beside them,
// captions that fit their controls and unique access keys in every language;
// and with no translation, every text exactly as written.
#include "translations.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
#include <QtTest>
#include <cerrno>
#include <exception>

#include "about_box.h"
#include "error_texts.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "quorvale/errors.h"
#include "source_error.h"
#include "test_support.h"

using quorvale::test::Parts;

namespace {

// The captions of one menu level as the window shows them, with their
// access-key markers.
QStringList MarkedCaptions(const QList<QAction*>& items) {
  // Separators have no caption to compare; leaving them out lets the expected lists name the real
  // items only.
  QStringList captions;
  for (const QAction* item : items) {
    if (!item->isSeparator()) captions.append(item->text());
  }
  return captions;
}

// The access key a marked caption has: the character after its one "&"
// that is not part of "&&"; a null character when it has none.
QChar AccessKey(const QString& marked) {
  // Stopping one short of the end keeps the look at the next character in range, so a lone "&" at
  // the very end counts as no key.
  for (qsizetype i = 0; i + 1 < marked.size(); ++i) {
    if (marked.at(i) != QLatin1Char('&')) continue;
    // Upper case makes "&o" and "&O" the same key, as they are on the keyboard: "O&pen Folder"
    // gives P.
    if (marked.at(i + 1) != QLatin1Char('&')) return marked.at(i + 1).toUpper();
    // Steps over the second half of "&&", so that it is not taken for a marker. In "A&&&B" the
    // pair at 1 and 2 is passed, and the "&" at 3 gives B.
    ++i;
  }
  return {};
}

// The patterns of each entry of an open dialog filter.
QStringList FilterDescriptions(const QString& filter) {
  // Takes the label of each parsed entry, the part a translation may change, in the filter's
  // order.
  QStringList descriptions;
  for (const quorvale::NameFilter& entry : quorvale::ParseFilter(filter))
    descriptions.append(entry.description);
  return descriptions;
}

// One list of patterns for each entry, in the filter's order. These must be the same in every
// language, since they decide which files the dialog offers.
QList<QStringList> FilterPatterns(const QString& filter) {
  QList<QStringList> patterns;
  for (const quorvale::NameFilter& entry : quorvale::ParseFilter(filter))
    patterns.append(entry.patterns);
  return patterns;
}

// Tests that need a window first install a language, then build the window, then read its parts.
// The application object outlives them all, so whatever a row installs or builds on it has to be
// undone in cleanup.
class TranslationsTest : public QObject {
  Q_OBJECT

 private:
  // Relies on the main at the end of the file, which creates the application before the test
  // object.
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  // Becomes null by itself when the window is destroyed, so a later row cannot reach a window that
  // has gone.
  QPointer<quorvale::MainWindow> window_;

  // Installs the language's translations from the build, as the program
  // would from its data folder; "" installs none.
  void UseLanguage(const QString& language) {
    // InstallTranslations returns false for an empty language, so without this return the check
    // below would fail every English row.
    if (language.isEmpty()) return;
    QVERIFY(quorvale::InstallTranslations(language, QStringLiteral(QUORVALE_QM_DIR),
                                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  }

  // Builds the window, which takes its texts as it is built.
  void BuildWindow() {
    window_ = quorvale::test::CreateMainWindow();
    // QVERIFY leaves only this helper, not the calling test. With a null window, the first look-up
    // through Parts then stops the run with qFatal.
    QVERIFY(window_ != nullptr);
  }

 private slots:
  // QtTest calls this after each row, passed or failed, so that the next one starts in English.
  // The translators are found as the application's children; one with another parent would stay
  // installed and change the texts of later rows.
  void cleanup() {
    app().ApplicationShutdown();
    // A translator removes itself from the application when it goes.
    qDeleteAll(app().findChildren<QTranslator*>());
  }

  // The line under an error box is in the window's language, the file's
  // name as it is; in English it is the counter's and the system's words.
  void causesInTheWindowsLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("causes");
    // The order is that of the list built in the test, so a new cause has to be added at the same
    // place in both and in each language's row.
    const QStringList english{"/d/a.xz: corrupt xz data",
                              "/d/a.gz: truncated gzip data",
                              "/d/a.zip: encrypted zip member 'a.txt'",
                              "/d/gone.txt: No such file or directory",
                              "/d/spool: Is a folder",
                              "/d/a.tar: damaged tar header in member 2"};
    // The null string is empty, so UseLanguage installs nothing.
    QTest::newRow("English") << QString() << english;
    // Only the words change: the path and the member name 'a.txt' stand as they were given.
    QTest::newRow("German") << "de"
                            << QStringList{"/d/a.xz: beschädigte xz-Daten",
                                           "/d/a.gz: abgeschnittene gzip-Daten",
                                           "/d/a.zip: verschlüsseltes ZIP-Element 'a.txt'",
                                           "/d/gone.txt: Datei oder Ordner nicht gefunden",
                                           "/d/spool: Ist ein Ordner",
                                           // A rarer form keeps the counter's words.
                                           "/d/a.tar: damaged tar header in member 2"};
    QTest::newRow("French") << "fr"
                            << QStringList{"/d/a.xz: données xz corrompues",
                                           "/d/a.gz: données gzip tronquées",
                                           "/d/a.zip: membre zip chiffré 'a.txt'",
                                           "/d/gone.txt: Aucun fichier ou dossier de ce nom",
                                           "/d/spool: Est un dossier",
                                           "/d/a.tar: damaged tar header in member 2"};
  }
  void causesInTheWindowsLanguage() {
    QFETCH(QString, language);
    QFETCH(QStringList, causes);
    UseLanguage(language);
    // The error is taken by value as an EInOutError, the type that make_exception_ptr then stores,
    // so nothing of it is cut off on the way into the wrapper.
    const auto detail = [](quorvale::EInOutError error, const char* path) {
      return quorvale::SourceErrorDetail(
          quorvale::ESourceError(std::make_exception_ptr(error), path));
    };
    // The same number as quorvale::kDataError, as the "I/O error 23." texts show. Causes with this
    // code have errno 0 and are told by their words; the other two have no words and are told by
    // their errno.
    constexpr quorvale::IoCode kData = 23;
    // Building all the details first lets one comparison cover the row and report the first index
    // that differs.
    const QStringList got{
        detail(quorvale::EInOutError(kData, 0, "corrupt xz data"), "/d/a.xz"),
        detail(quorvale::EInOutError(kData, 0, "truncated gzip data"), "/d/a.gz"),
        detail(quorvale::EInOutError(kData, 0, "encrypted zip member 'a.txt'"), "/d/a.zip"),
        detail(quorvale::EInOutError(2, ENOENT), "/d/gone.txt"),
        detail(quorvale::EInOutError(5, EISDIR), "/d/spool"),
        detail(quorvale::EInOutError(kData, 0, "damaged tar header in member 2"), "/d/a.tar")};
    QCOMPARE(got, causes);
  }

  // An empty expected value means that no translation is chosen. The settings are passed in as
  // plain values, so no row depends on the environment the test runs in.
  void chooseLanguage_data() {
    QTest::addColumn<QString>("messagesLocale");
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("expected");
    // The lists as QLocale::system().uiLanguages() gives them for LANG and
    // LANGUAGE.
    QTest::newRow("German") << "de_DE.UTF-8" << QStringList{"de-DE", "de-Latn-DE", "de"} << "de";
    // The list has no bare "de", so the match has to come from the language part of "de-AT".
    QTest::newRow("Austrian German") << "de_AT.UTF-8" << QStringList{"de-AT", "de-Latn-AT"} << "de";
    QTest::newRow("Canadian French") << "fr_CA.UTF-8" << QStringList{"fr-CA", "fr-Latn-CA"} << "fr";
    // The modifier shows only in the locale's name; the list is the same as in the German row.
    QTest::newRow("modifier") << "de_DE@euro" << QStringList{"de-DE", "de-Latn-DE", "de"} << "de";
    // English is the language the texts are written in, so it needs no translation and gives the
    // empty string.
    QTest::newRow("English") << "en_US.UTF-8" << QStringList{"en-US", "en-Latn-US"} << "";
    QTest::newRow("British English") << "en_GB.UTF-8" << QStringList{"en-GB", "en-Latn-GB"} << "";
    QTest::newRow("C") << "C" << QStringList{"C"} << "";
    QTest::newRow("C.UTF-8") << "C.UTF-8" << QStringList{"C"} << "";
    QTest::newRow("POSIX") << "POSIX" << QStringList{"C"} << "";
    // An unset locale behaves as C does.
    QTest::newRow("nothing set") << "" << QStringList{"C"} << "";
    // gettext reads no LANGUAGE under the C locale; Qt's list does.
    QTest::newRow("C.UTF-8 with LANGUAGE=de")
        << "C.UTF-8" << QStringList{"de", "de-Latn-DE", "de-DE"} << "";
    // The list outranks the locale: German stands first in it, although the locale is English.
    QTest::newRow("English locale, LANGUAGE=de:en")
        << "en_US.UTF-8" << QStringList{"de", "de-Latn-DE", "de-DE", "en", "en-Latn-US", "en-US"}
        << "de";
    // English ends the search although it has no translation. Passing over it as over an unknown
    // language would reach "de" and show German to a user who asked for English first.
    QTest::newRow("German locale, LANGUAGE=en:de")
        << "de_DE.UTF-8" << QStringList{"en", "en-Latn-US", "en-US", "de", "de-Latn-DE", "de-DE"}
        << "";
    // The first translated language wins, here "fr-FR", even though the locale and the rest of the
    // list are German.
    QTest::newRow("German locale, LANGUAGE=fr_FR:de")
        << "de_DE.UTF-8" << QStringList{"fr-FR", "fr-Latn-FR", "fr", "de", "de-Latn-DE", "de-DE"}
        << "fr";
    // A language without a translation stays English, Qt's texts too.
    QTest::newRow("Spanish") << "es_ES.UTF-8" << QStringList{"es-ES", "es-Latn-ES"} << "";
    // Unlike English, an untranslated language is passed over: the three Spanish entries are
    // skipped and "fr-FR" or its like gives French.
    QTest::newRow("Spanish, then French")
        << "es_ES.UTF-8" << QStringList{"es-ES", "es-Latn-ES", "es", "fr", "fr-Latn-FR", "fr-FR"}
        << "fr";
  }

  void chooseLanguage() {
    QFETCH(QString, messagesLocale);
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, expected);
    // Uses the program's real list of languages. The rows need German and French in it and Spanish
    // absent, so adding a Spanish translation means changing the Spanish rows here and the "es"
    // row further down.
    QCOMPARE(quorvale::ChooseLanguage(messagesLocale, uiLanguages, quorvale::TranslatedLanguages()),
             expected);
  }

  // Without a translation the texts are exactly those the window has always
  // shown.
  void englishAsWritten() {
    // No language is installed first, so the window takes the texts as they stand in the source.
    BuildWindow();
    QCOMPARE(MarkedCaptions(Parts(window_).mainMenu()->actions()),
             (QStringList{"&File", "&Options", "&Help"}));
    // The markers are part of the comparison: the keys are O, P and E, the second caption giving
    // way to the first over O.
    QCOMPARE(MarkedCaptions(Parts(window_).fileMenu()->actions()),
             (QStringList{"&Open", "O&pen Folder", "&Exit"}));
    QCOMPARE(MarkedCaptions(Parts(window_).optionsMenu()->actions()),
             (QStringList{"&Unix Line Ends (LF)", "&Ignore Case"}));
    QCOMPARE(MarkedCaptions(Parts(window_).helpMenu()->actions()), QStringList{"&About Quorvale"});
    QCOMPARE(Parts(window_).countLabel()->text(), QStringLiteral("Number of Posts"));
    QCOMPARE(Parts(window_).runButton()->text(), QStringLiteral("Run"));
    QCOMPARE(Parts(window_).runButton()->toolTip(),
             QStringLiteral("Count the posts of the chosen file (F5 or Ctrl+R)"));
    QCOMPARE(Parts(window_).fileNameField()->accessibleName(), QStringLiteral("File name"));
    QCOMPARE(Parts(window_).progressBar()->accessibleName(), QStringLiteral("Count progress"));
    // The "(*.txt)" here belongs to the description the user reads; the pattern itself is checked
    // separately below.
    QCOMPARE(FilterDescriptions(Parts(window_).openDialog()->Filter),
             (QStringList{"Exported News files (*.txt)", "Mail and news archives", "All files"}));
    // The archive patterns come from the function that lists them, so a new archive type needs no
    // change in this test.
    QCOMPARE(FilterPatterns(Parts(window_).openDialog()->Filter),
             (QList<QStringList>{{"*.txt"}, quorvale::MailAndNewsArchivePatterns(), {"*"}}));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Quorvale"));
    QCOMPARE(quorvale::AboutCaption(), QStringLiteral("About Quorvale"));
    // Only the beginning is fixed, but that includes the version, which has to be changed here
    // with each release.
    QVERIFY(quorvale::AboutText().startsWith(
        QStringLiteral("Quorvale 1.1.0.0\n\nCounts the posts in a plain-text export")));
    QCOMPARE(quorvale::ApplicationErrorCaption(), QStringLiteral("Application Error"));
    // Each error's text is the counting library's own, to the byte.
    for (const int code : {2, 3, 4, 5, 6, 23, 1117, -1}) {
      // Built from the code alone, without errno or words, so the message can depend on nothing
      // else.
      const quorvale::EInOutError error(code);
      QCOMPARE(quorvale::ErrorMessage(error), QString::fromStdString(error.ErrorText()));
    }
    // ErrorMessage gives these without a full stop, unlike ReportErrorText, whose texts below end
    // in one.
    QCOMPARE(quorvale::ErrorMessage(quorvale::EOutOfMemory()), QStringLiteral("Out of memory"));
    QCOMPARE(quorvale::ErrorMessage(quorvale::EIntOverflow()), QStringLiteral("Integer overflow"));
  }

  // Each row must stream thirteen values in the order of these columns. Several neighbours have
  // the same type, so two swapped values would still compile and show up only as a failed
  // comparison.
  void translatedTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("menuBar");
    QTest::addColumn<QStringList>("fileMenu");
    QTest::addColumn<QStringList>("optionsMenu");
    QTest::addColumn<QStringList>("helpMenu");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("runTip");
    QTest::addColumn<QString>("about");
    QTest::addColumn<QString>("fileNotFound");
    QTest::addColumn<QString>("ioError");
    // Qt's own, from its translation: one language in every box.
    QTest::addColumn<QString>("qtCancel");
    // Descriptions only; the patterns are no column, because they are the same for every language.
    QTest::addColumn<QStringList>("fileTypes");
    // Where a caption begins with an umlaut, the marker stands before a plain letter instead:
    // "Ö&ffnen" gives F and "Ü&ber Quorvale" gives B.
    QTest::newRow("German") << "de" << QStringList{"&Datei", "&Optionen", "&Hilfe"}
                            << QStringList{"Ö&ffnen", "&Ordner öffnen", "&Beenden"}
                            << QStringList{"&Unix-Zeilenenden (LF)",
                                           "&Groß-/Kleinschreibung ignorieren"}
                            << QStringList{"Ü&ber Quorvale"} << "Zahl der Beiträge"
                            << "Zählen"
                            << "Die Beiträge der gewählten Datei zählen (F5 oder Strg+R)"
                            << "Über Quorvale"
                            << "Datei nicht gefunden."
                            << "E/A-Fehler 23."
                            << "Abbrechen"
                            << QStringList{"Exportierte News-Dateien (*.txt)",
                                           "Mail- und News-Archive", "Alle Dateien"};
    // The apostrophes are typographic ones (’), and the comparison is exact, so a straight one in
    // the translation would fail.
    QTest::newRow("French") << "fr" << QStringList{"&Fichier", "&Options", "&Aide"}
                            << QStringList{"&Ouvrir", "O&uvrir un dossier", "&Quitter"}
                            << QStringList{"&Fins de ligne Unix (LF)", "&Ignorer la casse"}
                            << QStringList{"À &propos de Quorvale"} << "Nombre d’articles"
                            << "Compter"
                            << "Compter les articles du fichier choisi (F5 ou Ctrl+R)"
                            << "À propos de Quorvale"
                            << "Fichier introuvable."
                            << "Erreur d’E/S 23."
                            << "Annuler"
                            << QStringList{"Fichiers de news exportés (*.txt)",
                                           "Archives de courrier et de news", "Tous les fichiers"};
  }

  void translatedTexts() {
    QFETCH(QString, language);
    QFETCH(QStringList, menuBar);
    QFETCH(QStringList, fileMenu);
    QFETCH(QStringList, optionsMenu);
    QFETCH(QStringList, helpMenu);
    QFETCH(QString, label);
    QFETCH(QString, run);
    QFETCH(QString, runTip);
    QFETCH(QString, about);
    QFETCH(QString, fileNotFound);
    QFETCH(QString, ioError);
    QFETCH(QString, qtCancel);
    QFETCH(QStringList, fileTypes);
    // Has to come before BuildWindow: a window built first would already have taken its captions
    // in English.
    UseLanguage(language);
    BuildWindow();
    QCOMPARE(MarkedCaptions(Parts(window_).mainMenu()->actions()), menuBar);
    QCOMPARE(MarkedCaptions(Parts(window_).fileMenu()->actions()), fileMenu);
    QCOMPARE(MarkedCaptions(Parts(window_).optionsMenu()->actions()), optionsMenu);
    QCOMPARE(MarkedCaptions(Parts(window_).helpMenu()->actions()), helpMenu);
    QCOMPARE(Parts(window_).countLabel()->text(), label);
    QCOMPARE(Parts(window_).runButton()->text(), run);
    QCOMPARE(Parts(window_).runButton()->toolTip(), runTip);
    QCOMPARE(quorvale::AboutCaption(), about);
    // A missing text turns into an empty string, which cannot equal the expected one, so it fails
    // the row without throwing.
    QCOMPARE(quorvale::ReportErrorText(quorvale::EInOutError(2)).value_or(QString()), fileNotFound);
    QCOMPARE(
        quorvale::ReportErrorText(quorvale::EInOutError(quorvale::kDataError)).value_or(QString()),
        ioError);
    // This text is in Qt's context, not the window's, so it is translated only if Qt's own
    // translation was installed along with the program's.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);
    // The product's name is no text to translate.
    QCOMPARE(window_->windowTitle(), QStringLiteral("Quorvale"));
    // The translated file types keep their patterns.
    QCOMPARE(FilterDescriptions(Parts(window_).openDialog()->Filter), fileTypes);
    // Same expected value as in the English test, so a translation that altered a pattern along
    // with its description would fail here.
    QCOMPARE(FilterPatterns(Parts(window_).openDialog()->Filter),
             (QList<QStringList>{{"*.txt"}, quorvale::MailAndNewsArchivePatterns(), {"*"}}));
    // The last-resort box keeps its placeholders' order.
    QVERIFY(
        QString::fromStdString(quorvale::StartupErrorText("EInOutError", "quorvale", 0x1A2F0, "x"))
            .contains(QRegularExpression("EInOutError.*quorvale.*0001A2F0.*\nx\\.$")));
  }

  // In every language each caption of a menu level gets an access key of
  // its own.
  void accessKeysUniqueInEachMenu_data() {
    // This table also serves captionsFitTheirControls, so a language added here is checked for its
    // widths too.
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "";
    QTest::newRow("German") << "de";
    QTest::newRow("French") << "fr";
  }

  void accessKeysUniqueInEachMenu() {
    QFETCH(QString, language);
    UseLanguage(language);
    BuildWindow();
    // Each level is checked by itself, since a key has to be unique only among the captions shown
    // together. In German, O serves both "&Optionen" in the bar and "&Ordner öffnen" in the File
    // menu.
    for (const QList<QAction*>& level :
         {Parts(window_).mainMenu()->actions(), Parts(window_).fileMenu()->actions(),
          Parts(window_).optionsMenu()->actions(), Parts(window_).helpMenu()->actions()}) {
      const QStringList captions = MarkedCaptions(level);
      // The keys met so far in this level; starting it anew for each level keeps the menus apart.
      QString keys;
      for (const QString& caption : captions) {
        const QChar key = AccessKey(caption);
        // Comes before the search for duplicates, so that a caption without a marker is reported
        // by its own name and not as a clash of null characters.
        QVERIFY2(!key.isNull(), qPrintable(caption));
        // A clash prints the whole level, because the caption at hand is only one of the two
        // involved.
        QVERIFY2(!keys.contains(key), qPrintable(captions.join(QLatin1Char('|'))));
        keys.append(key);
      }
    }
  }

  // Fonts and places are fixed: every caption fits the control it is shown
  // in, and the controls stay inside the stored client area (232 x 55), so
  // that no scroll bar shows.
  void captionsFitTheirControls_data() { accessKeysUniqueInEachMenu_data(); }

  void captionsFitTheirControls() {
    QFETCH(QString, language);
    UseLanguage(language);
    BuildWindow();
    const QLabel* label = Parts(window_).countLabel();
    const QLineEdit* count = Parts(window_).countField();
    // The count field's right edge is the limit for the label, so a longer translation may widen
    // the label only that far.
    QVERIFY2(label->geometry().right() <= count->geometry().right(),
             qPrintable(QStringLiteral("%1 wide").arg(label->width())));
    // The extent is measured after the translated captions are in place, so it includes whatever a
    // language has made larger.
    QVERIFY(window_->ControlsExtent().width() <= 232);
    QVERIFY(window_->ControlsExtent().height() <= 55);
    const QPushButton* run = Parts(window_).runButton();
    const QStyle* style = run->style();
    // The width the button itself takes: its margin once and its frame on the left and the right.
    // With a margin of 6 and a frame of 2, this would be 6 + 2 * 2 = 10 pixels.
    const int frame = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, run) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, run);
    // The button has to hold either caption at the same width. It shows only the first now, so the
    // other is looked up in the window's own translation context.
    for (const QString& caption :
         {run->text(), QCoreApplication::translate("quorvale::MainWindow", "Cancel")}) {
      // Measured in the button's own font, since another font would give another width for the
      // same caption.
      const int needed = QFontMetrics(run->font()).horizontalAdvance(caption) + frame;
      QVERIFY2(needed <= run->width(),
               qPrintable(QStringLiteral("%1 needs %2").arg(caption).arg(needed)));
    }
  }

  // Without the window's own translation nothing is installed, Qt's
  // neither: the window speaks one language.
  void withoutOwnTranslationAllStaysEnglish_data() {
    // The flag picks the folder searched for the program's translation: true for an empty one,
    // false for the build's real one.
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("ownFolderEmpty");
    // German is a supported language, so only the missing file can make this row fail to install.
    QTest::newRow("no .qm in the folder") << "de" << true;
    QTest::newRow("language not translated") << "es" << false;
    // The result for an empty language is the reason why UseLanguage returns early.
    QTest::newRow("no language") << "" << false;
  }

  void withoutOwnTranslationAllStaysEnglish() {
    QFETCH(QString, language);
    QFETCH(bool, ownFolderEmpty);
    const quorvale::test::TempFolder empty("quorvale-translations-test");
    // The scratch folder exists in every row, though only the first one searches it, and it lasts
    // until the function ends.
    const QString ownFolder = ownFolderEmpty ? QString::fromStdString(empty.Path().string())
                                             : QStringLiteral(QUORVALE_QM_DIR);
    // Qt's folder is the real one even in the first row, so a German translation of Qt's texts may
    // well be found there and must still not be installed.
    QVERIFY(!quorvale::InstallTranslations(language, ownFolder,
                                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // The return value alone would not show a translator left behind by a half-finished
    // installation; its presence among the application's children would.
    QVERIFY(app().findChildren<QTranslator*>().isEmpty());
    // Checks the effect as the user would meet it: one of Qt's texts here, and one of the
    // program's just below.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QCOMPARE(quorvale::ReportErrorText(quorvale::EInOutError(2)).value_or(QString()),
             QStringLiteral("File not found."));
  }
};

}  // namespace

// Unlike a test without a GUI, this one needs the program's own application object, through which
// the window is created and which cleanup shuts down after each row.
QUORVALE_TEST_MAIN(TranslationsTest)
#include "translations_test.moc"
