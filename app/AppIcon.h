#pragma once
#include <QIcon>
#include <QImage>

// The window icon: a database cylinder with a star, drawn at 16 and 32 pixels.
QIcon makeAppIcon();
// The same picture at any size (the installed icon files are drawn from it).
QImage drawAppIcon(int size);
