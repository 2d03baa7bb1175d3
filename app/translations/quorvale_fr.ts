<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Exported News files (*.txt)|*.txt|All files|*.*</source>
        <extracomment>The open dialog&apos;s file types: a description, &quot;|&quot;, its patterns, &quot;|&quot;, the next description ... Translate the descriptions only; keep every &quot;|&quot; and pattern as it is.</extracomment>
        <translation>Fichiers de news exportés (*.txt)|*.txt|Tous les fichiers|*.*</translation>
    </message>
    <message>
        <source>Number of Posts</source>
        <extracomment>The caption over the count: at most 97 pixels wide in bold Comic Neue at 12 pixels, about 16 characters.</extracomment>
        <translation>Nombre d’articles</translation>
    </message>
    <message>
        <source>File name</source>
        <extracomment>What a screen reader calls the field that shows the chosen file&apos;s name.</extracomment>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Run</source>
        <extracomment>The button that counts the chosen file: 75 pixels wide in bold Comic Neue at 13 pixels, about 10 characters.</extracomment>
        <translation>Compter</translation>
    </message>
    <message>
        <source>File</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Options</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Options</translation>
    </message>
    <message>
        <source>Help</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Open</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Exit</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Unix Line Ends (LF)</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Fins de ligne Unix (LF)</translation>
    </message>
    <message>
        <source>Ignore Case</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Ignorer la casse</translation>
    </message>
    <message>
        <source>About Quorvale</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>À propos de Quorvale</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <extracomment>A menu caption, without &quot;&amp;&quot;: the window gives each caption the first letter A-Z or digit that no caption before it in the same menu has as its access key.</extracomment>
        <translation>Ouvrir un dossier</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
</context>
<context>
    <name>quorvale::AboutBox</name>
    <message>
        <source>About Quorvale</source>
        <extracomment>The About box&apos;s title, as Help &gt; About Quorvale names it.</extracomment>
        <translation>À propos de Quorvale</translation>
    </message>
    <message>
        <source>Quorvale %1

Counts the posts in a plain-text export of news articles.

Released under the MIT License.
Copyright (c) 2026 The Quorvale authors.</source>
        <extracomment>The About box&apos;s text in plain text; %1 is the version, &quot;1.1.0.0&quot;.</extracomment>
        <translation>Quorvale %1

Compte les articles d’un export de news en texte brut.

Distribué sous licence MIT.
Copyright (c) 2026 les auteurs de Quorvale.</translation>
    </message>
</context>
<context>
    <name>quorvale::ErrorTexts</name>
    <message>
        <source>File not found</source>
        <translation>Fichier introuvable</translation>
    </message>
    <message>
        <source>Invalid filename</source>
        <translation>Nom de fichier non valide</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Trop de fichiers ouverts</translation>
    </message>
    <message>
        <source>File access denied</source>
        <translation>Accès au fichier refusé</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Mémoire insuffisante</translation>
    </message>
    <message>
        <source>Integer overflow</source>
        <translation>Dépassement de capacité d’un entier</translation>
    </message>
    <message>
        <source>Application Error</source>
        <translation>Erreur de l’application</translation>
    </message>
    <message>
        <source>Exception %s in module %s at %p.
%s%s</source>
        <extracomment>The last-resort box&apos;s text: an error&apos;s class, the module and the address it was raised at, then on a line of its own the error&apos;s text and a full stop when it has none. Keep the five placeholders in this order.</extracomment>
        <translation>Exception %s dans le module %s à l’adresse %p.
%s%s</translation>
    </message>
    <message>
        <source>I/O error %1</source>
        <extracomment>An I/O error without a text of its own; %1 is its code, &quot;23&quot;.</extracomment>
        <translation>Erreur d’E/S %1</translation>
    </message>
    <message>
        <source>Is a folder</source>
        <extracomment>What is wrong with a folder chosen where a file is counted.</extracomment>
        <translation>Est un dossier</translation>
    </message>
    <message>
        <source>Standard input</source>
        <extracomment>The source of a Run without a file, as an error box names it.</extracomment>
        <translation>Entrée standard</translation>
    </message>
    <message>
        <source>corrupt %1 data</source>
        <extracomment>What is wrong with a compressed file: %1 is the format, &quot;xz&quot;, &quot;gzip&quot;.</extracomment>
        <translation>données %1 corrompues</translation>
    </message>
    <message>
        <source>truncated %1 data</source>
        <extracomment>What is wrong with a compressed file cut short: %1 is the format.</extracomment>
        <translation>données %1 tronquées</translation>
    </message>
    <message>
        <source>encrypted zip member %1</source>
        <extracomment>A zip member that needs a password: %1 is its name in quotes.</extracomment>
        <translation>membre zip chiffré %1</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <extracomment>The cause of an error box: as the system says ENOENT.</extracomment>
        <translation>Aucun fichier ou dossier de ce nom</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <extracomment>The cause of an error box: as the system says EACCES.</extracomment>
        <translation>Permission non accordée</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <extracomment>The cause of an error box: as the system says EPERM.</extracomment>
        <translation>Opération non permise</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <extracomment>The cause of an error box: a name on the path is a file, not a folder.</extracomment>
        <translation>N’est pas un dossier</translation>
    </message>
    <message>
        <source>File name too long</source>
        <extracomment>The cause of an error box: as the system says ENAMETOOLONG.</extracomment>
        <translation>Nom de fichier trop long</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <extracomment>The cause of an error box: as the system says ELOOP.</extracomment>
        <translation>Trop de niveaux de liens symboliques</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <extracomment>The cause of an error box: as the system says EIO.</extracomment>
        <translation>Erreur d’entrée/sortie</translation>
    </message>
</context>
<context>
    <name>quorvale::MainWindow</name>
    <message>
        <source>Count the posts of the chosen file (%1 or %2)</source>
        <extracomment>Run&apos;s tooltip: what it does and its keys, F5 (%1) and Ctrl+R (%2).</extracomment>
        <translation>Compter les articles du fichier choisi (%1 ou %2)</translation>
    </message>
    <message>
        <source>Count progress</source>
        <extracomment>The progress bar&apos;s name to assistive technology.</extracomment>
        <translation>Progression du comptage</translation>
    </message>
    <message>
        <source>Number of Posts: %1</source>
        <extracomment>The count field&apos;s name to assistive technology while it shows a count (%1), so that a screen reader hears the number when it comes; begins with the caption over the count.</extracomment>
        <translation>Nombre d’articles&#xa0;: %1</translation>
    </message>
    <message>
        <source>No post was counted: this file has Unix (LF) line ends. A post is counted only where &quot;Message-ID:&quot; begins a line, and only CR or CR LF ends a line.</source>
        <extracomment>Why a file of posts counted none. &quot;Message-ID:&quot; is the marker itself and stays as it is; a word joiner (U+2060) after its hyphen keeps the box from breaking the line there.</extracomment>
        <translation>Aucun article n’a été compté&#xa0;: ce fichier a des fins de ligne Unix (LF). Un article n’est compté que là où une ligne commence par «&#xa0;Message-⁠ID:&#xa0;», et seuls CR ou CR LF terminent une ligne.</translation>
    </message>
    <message>
        <source>Count With Unix Line Ends</source>
        <extracomment>The box&apos;s button that counts the same file again with Unix line ends; it takes its first free letter as its access key.</extracomment>
        <translation>Compter avec les fins de ligne Unix</translation>
    </message>
    <message>
        <source>Cancel</source>
        <extracomment>Run&apos;s caption while a count shows its progress: 75 pixels wide in bold Comic Neue at 13 pixels, about 10 characters.</extracomment>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Stop the count (%1)</source>
        <extracomment>Run&apos;s tooltip meanwhile, with its key, Escape (%1).</extracomment>
        <translation>Arrêter le comptage (%1)</translation>
    </message>
    <message>
        <source>Unix line ends and Ignore Case together would count %1 more (%2 in all).</source>
        <extracomment>A note under the count: both rules of the Options menu together would count %1 more posts, %2 in all.</extracomment>
        <translation>Les fins de ligne Unix et Ignorer la casse ensemble en compteraient %1 de plus (%2 en tout).</translation>
    </message>
    <message>
        <source>Unix (LF) line ends would count %1 more (%2 in all).</source>
        <extracomment>A note under the count: Options &gt; Unix Line Ends (LF) would count %1 more posts, %2 in all.</extracomment>
        <translation>Les fins de ligne Unix (LF) en compteraient %1 de plus (%2 en tout).</translation>
    </message>
    <message>
        <source>Ignore Case would count %1 more (%2 in all).</source>
        <extracomment>A note under the count: Options &gt; Ignore Case would count %1 more posts (&quot;Message-Id:&quot; and other cases), %2 in all.</extracomment>
        <translation>Ignorer la casse en compterait %1 de plus (%2 en tout).</translation>
    </message>
    <message>
        <source>Count With &amp;Both</source>
        <extracomment>The button that counts again with both rules of the Options menu. Its access key (after &quot;&amp;&quot;) must differ from the other buttons&apos; and OK&apos;s.</extracomment>
        <translation>Compter avec les &amp;deux</translation>
    </message>
    <message>
        <source>Count With &amp;Ignore Case</source>
        <extracomment>The button that counts again with Options &gt; Ignore Case. Its access key (after &quot;&amp;&quot;) must differ from the other buttons&apos; and OK&apos;s.</extracomment>
        <translation>Compter en &amp;ignorant la casse</translation>
    </message>
    <message>
        <source>No post was counted: this file spells the marker in another case, such as &quot;Message-Id:&quot;. A post is counted only where &quot;Message-ID:&quot; begins a line in exactly this case.</source>
        <extracomment>Why a file of posts counted none: its markers are spelt in another case. &quot;Message-ID:&quot; is the marker itself and stays as it is.</extracomment>
        <translation>Aucun article n’a été compté : ce fichier écrit le marqueur dans une autre casse, comme « Message-⁠Id: ». Un article n’est compté que là où « Message-⁠ID: » commence une ligne exactement dans cette casse.</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <extracomment>The title of the dialog of File &gt; Open Folder.</extracomment>
        <translation>Ouvrir un dossier</translation>
    </message>
    <message>
        <source>%1 files</source>
        <extracomment>The file-name field when several files are chosen at once; %1 is how many, 2 or more.</extracomment>
        <translation>%1 fichiers</translation>
    </message>
    <message>
        <source>Standard input was cut short by Cancel: what is left of it is not the whole input, so it is not counted. Start the program again with the input to count it.</source>
        <translation>L’entrée standard a été interrompue par Annuler : ce qui en reste n’est pas l’entrée entière et n’est donc pas compté. Relancez le programme avec l’entrée pour la compter.</translation>
    </message>
    <message>
        <source>Standard input has been read to its end by an earlier Run: nothing is left to count. Start the program again with the input to count it again.</source>
        <translation>L’entrée standard a été lue jusqu’au bout par un comptage précédent : il ne reste rien à compter. Relancez le programme avec l’entrée pour la compter à nouveau.</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first few files that could not be counted: how many more.</extracomment>
        <translation>... et %1 de plus</translation>
    </message>
    <message>
        <source>Files that could not be counted: %1. The count, %2, is the total of the other files.</source>
        <extracomment>The box after a count of a folder or several files when some could not be counted: %1 is how many, %2 the total of the others, which the count field shows.</extracomment>
        <translation>Fichiers qui n’ont pas pu être comptés : %1. Le nombre %2 est le total des autres fichiers.</translation>
    </message>
    <message>
        <source>Turn on Options &gt; Unix Line Ends (LF) to count such posts.</source>
        <extracomment>The way to count such posts, for a source the box cannot count again; names the item Options &gt; Unix Line Ends (LF) as the menu shows it.</extracomment>
        <translation>Activez Options &gt; Fins de ligne Unix (LF) pour compter ces articles.</translation>
    </message>
    <message>
        <source>Turn on Options &gt; Ignore Case to count such posts.</source>
        <extracomment>The way to count such posts, for a source the box cannot count again; names the item Options &gt; Ignore Case as the menu shows it.</extracomment>
        <translation>Activez Options &gt; Ignorer la casse pour compter ces articles.</translation>
    </message>
</context>
<context>
    <name>quorvale::OpenDialogSettings</name>
    <message>
        <source>Mail and news archives</source>
        <extracomment>The open dialog&apos;s entry for mbox, eml and news files, compressed files and archives, between the exports and all files.</extracomment>
        <translation>Archives de courrier et de news</translation>
    </message>
</context>
</TS>
