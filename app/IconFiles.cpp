// Writes the application icon as PNG files for the icon theme (build step).
//   dbgen-icon-files FOLDER SIZE...
#include "app/AppIcon.h"

#include <QGuiApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        const int size = std::stoi(argv[i]);
        const std::string path = std::string(argv[1]) + "/dbgeneration-" + argv[i] + ".png";
        if (!drawAppIcon(size).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
