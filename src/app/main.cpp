// The program: the main window started with the command line.
#include "app/frmZelvarino.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before any window system is needed, so it works anywhere.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zelvar %s\n", ZELVAR_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zelvar/zelvar.png")));

    // The command line, taken whole, is the path of a fax file to archive.
    const QString commandLine = QApplication::arguments().mid(1).join(u' ');

    zelvar::frmZelvarino w;
    if (w.Avvia(commandLine) == zelvar::frmZelvarino::Startup::Terminate)
        return 0;
    return QApplication::exec();
}
