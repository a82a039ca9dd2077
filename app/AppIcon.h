#pragma once
#include <QIcon>

// The window icon: a database cylinder with a star, drawn at 16 and 32 pixels.
QIcon makeAppIcon();
